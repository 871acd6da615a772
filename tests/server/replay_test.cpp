// A scripted game on the shipped "republic" map, replayed against figures
// recorded from an earlier build of the server: the same inputs must still
// give the same bodies, the same removals and the same messages to every
// player. Work that only makes the server cheaper keeps these figures; a
// change to the game's rules or data means recording them afresh (a failure
// prints the new ones).

#include "server/peer.h"
#include "server/rules.h"
#include "server/server.h"
#include "stub_script.h"
#include "support/replay_hash.h"
#include "support/test_client.h"
#include "world/entity.h"
#include "world/voxel.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <glm/geometric.hpp>
#include <gtest/gtest.h>
#include <memory>
#include <physfs.h>
#include <string>
#include <vector>

using test_support::Hash;
using test_support::Sequence;
using test_support::TestClient;

namespace {

constexpr float REPLAY_STEP = 1.0f / 60.0f;

void hash_world(ServerHost& host, Hash& hash) {
    const std::vector<World::WorldObject*>& objects = host.world->objects;
    hash.add(objects.size());
    for (World::WorldObject* object : objects) {
        hash.add(object->type);
        hash.add(object->destroyed);
        hash.add(object->get_center(false));
        hash.add(object->get_center(true));
        hash.add(object->get_rotation(false));
        hash.add(object->get_velocity());
        hash.add(object->get_angular_velocity());
        if (object->type == World::OBJECT_CHARACTER) {
            auto* character = static_cast<Character*>(object);
            hash.add(character->dead);
            hash.add(character->hp);
        } else if (object->type == World::OBJECT_BLOCK) {
            hash.add(static_cast<World::BlockObject*>(object)->damage);
        } else if (object->type == World::OBJECT_ENTITY) {
            hash.add(static_cast<World::Entity*>(object)->get_health());
        }
    }
}

// What a player received, channel by channel, with the two values that
// depend on the clock (round-trip times and the map time) left out.
void hash_messages(TestClient& client, std::vector<Hash>& channels) {
    for (test_support::Received& entry : client.received) {
        Packet& packet = *entry.packet;
        if (packet.type == PACKET_WORLD) {
            for (PlayerData& player : static_cast<WorldPacket&>(packet).players)
                player.ping = 0;
        } else if (packet.type == PACKET_TIMER) {
            static_cast<TimerPacket&>(packet).time = 0.0f;
        }
        DataStream stream;
        write_packet(packet, stream);
        Hash& hash = channels[entry.channel % channels.size()];
        hash.add(entry.reliable);
        hash.add(stream.data, stream.size);
    }
    client.clear();
}

struct ReplayFigures {
    std::vector<uint64_t> world;    // every 300 ticks
    std::vector<uint64_t> messages; // per player, per channel, at the end
    int removed = 0;                // block removals heard by a player
    int kills = 0;
    int shots = 0;
};

class Replay {
public:
    Replay() {
        std::srand(1);
        PHYSFS_init(nullptr);
        const char* source = std::getenv("ZK_SOURCE_DIR");
        config.start_map = "republic";
        config.max_crates = 3;
        config.crate_spawn_time = 2.0f;
        host.reset(new ServerHost(
            0,
            [this](ServerHost* server) {
                script = new StubScript(server, config);
                return script;
            },
            source != nullptr ? source : "."));
        script->on_update = [this](float) { drive_train(); };
    }

    ~Replay() {
        clients.clear();
        host.reset();
    }

    bool join(int players) {
        // Walls of blocks across the players' ways, before anyone joins, so
        // that the newcomers' worlds carry them too.
        for (int i = 0; i < 120; i++) {
            float side = i % 2 == 0 ? -1.0f : 1.0f;
            glm::vec3 cell(side * 704.0f + 16.0f, float(i / 2 % 20) * 32.0f - 304.0f,
                           16.0f + float(i / 40) * 32.0f);
            new BlockObject(host.get(), cell, RGBColor(uint8_t(i), uint8_t(80), uint8_t(80)));
        }
        for (int i = 0; i < players; i++) {
            clients.emplace_back(new TestClient([this] { host->update(0); }));
            TestClient& client = *clients.back();
            if (!client.connect(host->host->address.port) ||
                !client.join("player" + std::to_string(i), 30.0))
                return false;
            ServerPeer* peer = host->get_peer(client.id);
            if (peer == nullptr)
                return false;
            // Snapshots go out unthrottled, so a slow machine loses none.
            enet_peer_throttle_configure(peer->peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, 0, 0);
            peers.push_back(peer);
        }
        return deliver();
    }

    ReplayFigures run(int ticks) {
        ReplayFigures figures;
        std::vector<std::vector<Hash>> messages(clients.size(),
                                                std::vector<Hash>(NETWORK_CHANNELS));
        Sequence dice(2024);
        for (size_t i = 0; i < peers.size(); i++) {
            ClientSetTeam team;
            team.team = uint8_t(1 + i % 2);
            peers[i]->on_packet(team);
        }
        for (int tick = 0; tick < ticks; tick++) {
            for (size_t i = 0; i < peers.size(); i++)
                play(int(i), tick, dice, figures);
            host->update_world(REPLAY_STEP);
            host->update_snapshots(REPLAY_STEP);
            EXPECT_TRUE(deliver()) << "tick " << tick;
            for (test_support::Received& entry : clients.front()->received) {
                figures.removed += entry.packet->type == PACKET_REMOVE_BLOCKS;
                figures.kills += entry.packet->type == PACKET_KILL;
            }
            for (size_t i = 0; i < clients.size(); i++)
                hash_messages(*clients[i], messages[i]);
            if ((tick + 1) % 300 == 0) {
                Hash hash;
                hash_world(*host, hash);
                figures.world.push_back(hash.value);
            }
        }
        for (std::vector<Hash>& channels : messages) {
            for (Hash& channel : channels)
                figures.messages.push_back(channel.value);
        }
        return figures;
    }

private:
    // The map's train between its two stations, as the game's script does.
    void drive_train() {
        World::WorldObject* train = host->get_named_object("train1");
        World::WorldObject* node = host->get_named_object(train_target ? "node2" : "node1");
        if (train == nullptr || node == nullptr)
            return;
        if (!static_cast<World::Entity*>(train)->set_node(node, false))
            train_target = !train_target;
    }

    void play(int i, int tick, Sequence& dice, ReplayFigures& figures) {
        ServerPeer* peer = peers[i];
        Character* character = peer->character;
        if (character == nullptr || character->dead)
            return;
        glm::vec3 position = character->get_position(true);
        int phase = (tick + i * 7) % 90;
        if (phase % 6 == 0) {
            MovementPacket move;
            // Mostly towards the middle, where the train and the barrels are.
            float angle = glm::degrees(std::atan2(-position.y, -position.x));
            angle += (dice.unit() - 0.5f) * 160.0f;
            move.position = position + glm::vec3(dice.unit() * 4.0f - 2.0f, 0.0f, 0.0f);
            move.walking = dice.below(5) != 0;
            move.walk_angle = angle;
            move.look_angle = angle + (dice.unit() - 0.5f) * 60.0f;
            move.jump = dice.below(12) == 0;
            peer->on_packet(move);
        }
        float look = glm::radians(character->look_angle);
        glm::vec3 aim(std::cos(look), std::sin(look), -0.05f - dice.unit() * 0.2f);
        // Every other player aims at the nearest living enemy.
        Character* enemy = i % 2 == 0 ? nearest_enemy(character) : nullptr;
        if (enemy != nullptr) {
            glm::vec3 muzzle;
            character->get_gun_pos(muzzle);
            glm::vec3 target = enemy->get_position(true) + glm::vec3(0.0f, 0.0f, 30.0f);
            aim = target - muzzle + glm::vec3(dice.unit() * 40.0f - 20.0f, 0.0f, 0.0f);
        }
        if (phase == 10 || phase == 40) {
            ClientSetTool tool;
            static const World::ToolType cycle[] = {World::TOOL_HANDGUN, World::TOOL_LAZER,
                                                    World::TOOL_RPG, World::TOOL_PICKAXE,
                                                    World::TOOL_HANDGUN};
            tool.tool = uint8_t(cycle[(tick / 90 + i) % 5]);
            peer->on_packet(tool);
        }
        if (phase > 10 && phase < 70 && phase % 4 == 0) {
            ClientShootPacket shot;
            shot.direction = aim;
            peer->on_packet(shot);
            figures.shots++;
        }
        if (phase == 75) {
            ClientSetTool tool;
            tool.tool = World::TOOL_BLOCK;
            peer->on_packet(tool);
            BuildBlock block;
            glm::vec3 ahead = position + glm::vec3(aim.x, aim.y, 0.0f) * 64.0f;
            block.position = glm::floor(ahead / 32.0f) * 32.0f + glm::vec3(16.0f);
            block.color = RGBColor(uint8_t(200), uint8_t(i * 30), uint8_t(40));
            peer->on_packet(block);
        }
        if (phase == 80 && dice.below(4) == 0) {
            ClientChatPacket chat;
            chat.chat_type = dice.below(2) == 0 ? CHAT_ALL : CHAT_TEAM;
            chat.text = "tick " + std::to_string(tick);
            peer->on_packet(chat);
        }
        if (tick == 900 + i * 60 && i % 3 == 0) {
            ClientSetTeam team;
            team.team = uint8_t(character->team == 1 ? 2 : 1);
            peer->on_packet(team);
        }
    }

    Character* nearest_enemy(Character* character) {
        Character* best = nullptr;
        float best_distance = 1500.0f;
        for (ServerPeer* peer : peers) {
            Character* other = peer->character;
            if (other == nullptr || other->dead || other->team == character->team)
                continue;
            float distance =
                glm::distance(other->get_position(true), character->get_position(true));
            if (distance < best_distance) {
                best = other;
                best_distance = distance;
            }
        }
        return best;
    }

    // Sends what the tick queued and waits until every player has it all.
    bool deliver() {
        for (int round = 0; round < 2000; round++) {
            host->flush();
            for (auto& client : clients)
                client->service();
            bool done = true;
            for (ServerPeer* peer : peers) {
                ENetPeer* enet = peer->peer;
                if (!enet_list_empty(&enet->outgoingCommands) ||
                    !enet_list_empty(&enet->sentReliableCommands))
                    done = false;
            }
            if (done) {
                for (auto& client : clients)
                    client->service();
                return true;
            }
        }
        return false;
    }

public:
    StubConfig config;
    StubScript* script = nullptr;
    std::unique_ptr<ServerHost> host;
    std::vector<std::unique_ptr<TestClient>> clients;
    std::vector<ServerPeer*> peers;
    bool train_target = true;
};

std::string hex(uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llxull", (unsigned long long)value);
    return text;
}

} // namespace

TEST(ServerReplay, AScriptedGamePlaysAsItAlwaysHas) {
    Replay replay;
    // Models stay cached for the whole process: the figures hold only for
    // the shipped train (CTest runs every test in a process of its own).
    VoxelFile shipped("data/gfx/train.vox");
    VoxelFile* train = World::Train::get_voxel();
    if (train == nullptr || train->x_size != shipped.x_size || train->y_size != shipped.y_size ||
        train->z_size != shipped.z_size)
        GTEST_SKIP() << "another test's train model is cached in this process";
    ASSERT_TRUE(replay.join(6));
    ReplayFigures figures = replay.run(1800);

    // Recorded once the broadphase filed static bodies among the resting
    // ones at once: Bullet meets the same contacts in another order.
    const std::vector<uint64_t> world = {
        0xbb36124685d8cbdfull, 0x9fed8df085f72adfull, 0xf3ca6c1d84b3a76full,
        0x4ffd3f488cc4fb32ull, 0x2b463f26369ff9fdull, 0x3d4c09ef9ec984b2ull,
    };
    // Per player: channels 0 to 3.
    const std::vector<uint64_t> messages = {
        0xe347c9ff6526a079ull, 0x14650fb0739d0383ull, 0x35c47e1603c54f15ull, 0x9cfe57debb676567ull,
        0xaa8fd17aec37d810ull, 0x14650fb0739d0383ull, 0x35c47e1603c54f15ull, 0x70a06810c0b05a0cull,
        0x1d811cfed7979c5aull, 0x14650fb0739d0383ull, 0x35c47e1603c54f15ull, 0x35137261e8602af4ull,
        0x6544faa09b4b8b71ull, 0x14650fb0739d0383ull, 0x35c47e1603c54f15ull, 0x66d4fb51bc3b3616ull,
        0x2aa8efb0e256e500ull, 0x14650fb0739d0383ull, 0x35c47e1603c54f15ull, 0x4b8d4e51af99c970ull,
        0xb4b1ac69f24ffe7dull, 0x14650fb0739d0383ull, 0x35c47e1603c54f15ull, 0xb066208b22186f1cull,
    };
    std::string recorded = "world:";
    for (uint64_t value : figures.world)
        recorded += " " + hex(value) + ",";
    recorded += "\nmessages:";
    for (uint64_t value : figures.messages)
        recorded += " " + hex(value) + ",";
    EXPECT_EQ(figures.world, world) << recorded;
    EXPECT_EQ(figures.messages, messages) << recorded;
    // The game did what it was meant to.
    EXPECT_GT(figures.removed, 5);
    EXPECT_GT(figures.shots, 500);
    EXPECT_GT(figures.kills, 0);
}
