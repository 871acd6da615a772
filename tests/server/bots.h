#pragma once

// Bots for the load benchmark and the hostile soak. An honest bot plays as
// a real client does: it walks where the server has it, shoots, now and then
// builds a block and says something. A hostile bot floods chat, shots, tool
// and team changes, sends malformed or oversized messages, or comes and goes.
// Nothing here blocks once the bots have joined, so one thread can drive
// them all and a slow bot never makes another one miss its snapshots.

#include "protocol/timer.h"
#include "support/test_client.h"
#include "world/tool.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <random>
#include <string>

namespace test_support {

enum class Behaviour {
    HONEST,
    // Chat lines, shots, tool and team changes as fast as it can.
    FLOOD,
    // Random bytes, cut-off messages, values out of range.
    MALFORMED,
    // Messages far above the largest a client may send.
    OVERSIZED,
    // Connects, joins, leaves (now and then without a word), again.
    CHURN,
};

class Bot {
public:
    Bot(int number, Behaviour behaviour, size_t oversize_bytes = 1 << 20)
        : number(number), behaviour(behaviour), oversize_bytes(oversize_bytes),
          random(unsigned(number) * 7919u + 1u) {}

    bool is_honest() const { return behaviour == Behaviour::HONEST; }

    // Connects and joins, waiting for it: only before the clock starts.
    bool join(uint16_t port, double timeout = 5.0) {
        this->port = port;
        if (!client.connect(port) || !client.join("bot" + std::to_string(number), timeout))
            return false;
        joined = true;
        after_join();
        return true;
    }

    void act(double now) {
        client.service();
        read_messages(now);
        if (!is_honest() && !keep_connected(now))
            return;
        switch (behaviour) {
        case Behaviour::HONEST:
            play(now);
            break;
        case Behaviour::FLOOD:
            flood();
            break;
        case Behaviour::MALFORMED:
            for (int i = 0; i < 4; i++)
                send_malformed();
            break;
        case Behaviour::OVERSIZED:
            send_oversized(now);
            break;
        case Behaviour::CHURN:
            churn(now);
            break;
        }
    }

    // Counting starts afresh; gaps are measured from `now`.
    void start_measuring(double now) {
        snapshots = 0;
        worst_gap = 0.0;
        last_snapshot = now;
        measuring = true;
    }

    // The gap still open at `now` counts too: a bot that hears nothing at
    // the end has a gap up to now.
    void finish_measuring(double now) {
        worst_gap = std::max(worst_gap, now - last_snapshot);
        measuring = false;
    }

    bool lost() const { return !client.connected; }

    TestClient client;
    int number;
    Behaviour behaviour;
    long snapshots = 0;
    double worst_gap = 0.0;
    // Times a hostile bot got back in after losing its connection.
    int reconnects = 0;

private:
    void after_join() {
        ClientSetTeam team;
        team.team = uint8_t(number % 2 + 1);
        client.send(team);
        set_tool(World::TOOL_HANDGUN);
    }

    void read_messages(double now) {
        for (auto& entry : client.received) {
            if (entry.packet->type != PACKET_WORLD)
                continue;
            if (measuring) {
                snapshots++;
                worst_gap = std::max(worst_gap, now - last_snapshot);
                last_snapshot = now;
            }
            auto* world = static_cast<WorldPacket*>(entry.packet.get());
            for (const PlayerData& player : world->players) {
                if (player.id == client.id) {
                    position = player.position;
                    placed = true;
                }
            }
        }
        client.clear();
    }

    // A hostile bot that lost its connection comes back a second later,
    // as a determined attacker would. False while it is not in.
    bool keep_connected(double now) {
        if (client.connected) {
            if (!joined) {
                ConnectionInfo info;
                info.name = "hostile" + std::to_string(number);
                client.send(info);
                joined = true;
                joined_at = now;
                after_join();
            }
            return true;
        }
        if (client.peer != nullptr)
            return false; // on its way in
        if (retry_at == 0.0) {
            retry_at = now + 1.0;
            return false;
        }
        if (now < retry_at)
            return false;
        retry_at = 0.0;
        joined = false;
        client.disconnected = false;
        ENetAddress address;
        enet_address_set_host(&address, "127.0.0.1");
        address.port = port;
        client.peer = enet_host_connect(client.host, &address, NETWORK_CHANNELS, PROTOCOL_VERSION);
        if (client.peer != nullptr)
            reconnects++;
        return false;
    }

    void set_tool(World::ToolType tool) {
        ClientSetTool packet;
        packet.tool = uint8_t(tool);
        client.send(packet);
    }

    void play(double now) {
        if (!placed)
            return;
        if (now >= next_move) {
            next_move = now + 0.1;
            angle += 20.0f;
            MovementPacket move;
            move.position = position;
            move.walking = true;
            move.walk_angle = angle;
            move.look_angle = angle;
            move.jump = random() % 30 == 0;
            client.send(move);
        }
        if (now >= next_shot) {
            next_shot = now + 0.25;
            float a = glm::radians(angle);
            ClientShootPacket shot;
            shot.direction = glm::normalize(glm::vec3(std::cos(a), std::sin(a), -0.05f));
            client.send(shot);
        }
        if (now >= next_build) {
            next_build = now + 2.0;
            set_tool(World::TOOL_BLOCK);
            BuildBlock block;
            glm::vec3 ahead = position + glm::vec3(64.0f, 0.0f, 16.0f);
            block.position = glm::round(ahead / 32.0f) * 32.0f;
            block.color = RGBColor(200, 40, 40);
            client.send(block);
            set_tool(World::TOOL_HANDGUN);
        }
        if (now >= next_chat) {
            next_chat = now + 5.0;
            ClientChatPacket chat;
            chat.chat_type = number % 3 == 0 ? CHAT_TEAM : CHAT_ALL;
            chat.text = "gg from bot" + std::to_string(number);
            client.send(chat);
        }
    }

    void flood() {
        for (int i = 0; i < 4; i++) {
            ClientChatPacket chat;
            chat.chat_type = CHAT_ALL;
            chat.text = std::string(200, char('a' + random() % 26));
            client.send(chat);
            ClientShootPacket shot;
            shot.direction = glm::vec3(1.0f, 0.0f, 0.0f);
            client.send(shot);
            set_tool(World::ToolType(random() % World::TOOL_COUNT));
        }
        ClientSetTeam team;
        team.team = uint8_t(1 + random() % 2);
        client.send(team);
    }

    void send_malformed() {
        std::string bytes;
        switch (random() % 6) {
        case 0: {
            // Never empty: ENet's range coder faults compressing an empty
            // packet, on the sending side.
            size_t n = 1 + random() % 64;
            for (size_t i = 0; i < n; i++)
                bytes += char(random());
            break;
        }
        case 1:
            bytes = std::string(1, char(random() % 7));
            break;
        case 2: {
            float nan = std::nanf("");
            MovementPacket move;
            move.position = glm::vec3(nan, 1e30f, -nan);
            move.walking = true;
            move.walk_angle = nan;
            encode(move, bytes);
            break;
        }
        case 3:
            bytes = std::string("\x04") + char(random());
            break;
        case 4:
            bytes = std::string(1, char(7 + random() % 249));
            break;
        default:
            bytes = std::string("\x06") + char(random());
            break;
        }
        int flags = random() % 2 ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED;
        client.send_bytes(bytes, flags, uint8_t(random() % NETWORK_CHANNELS));
    }

    // One huge chat line at a time, and a few just above the limit between.
    void send_oversized(double now) {
        if (now >= next_big && client.peer != nullptr &&
            enet_list_empty(&client.peer->outgoingCommands)) {
            next_big = now + 2.0;
            std::string big("\x03\x00", 2);
            big.resize(oversize_bytes, 'x');
            client.send_bytes(big, ENET_PACKET_FLAG_RELIABLE, 0);
            // Given up on soon when the server will not take it.
            enet_peer_timeout(client.peer, 8, 1000, 4000);
        }
        if (now >= next_small) {
            next_small = now + 0.05;
            std::string over("\x03\x00", 2);
            over.resize(5000, 'y');
            client.send_bytes(over, ENET_PACKET_FLAG_UNSEQUENCED, 1);
        }
    }

    void churn(double now) {
        if (joined_at == 0.0)
            joined_at = now;
        if (now - joined_at < 0.7)
            return;
        joined_at = 0.0;
        if (++cycles % 4 == 0) {
            // Gone without a word: the server finds out by its timeout.
            enet_peer_reset(client.peer);
            client.peer = nullptr;
            client.connected = false;
        } else {
            enet_peer_disconnect(client.peer, 0);
        }
    }

    static void encode(Packet& packet, std::string& out) {
        DataStream stream;
        write_packet(packet, stream);
        out.assign(stream.data, stream.size);
    }

    uint16_t port = 0;
    size_t oversize_bytes;
    std::minstd_rand random;
    bool joined = false;
    bool measuring = false;
    double last_snapshot = 0.0;
    glm::vec3 position = glm::vec3(0.0f);
    bool placed = false;
    float angle = 0.0f;
    double next_move = 0.0, next_shot = 0.0, next_build = 0.0, next_chat = 0.0;
    double next_big = 0.0, next_small = 0.0;
    double retry_at = 0.0, joined_at = 0.0;
    int cycles = 0;
};

} // namespace test_support
