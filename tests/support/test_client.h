#pragma once

// A bot client on the project's own protocol code, for tests that talk to a
// server over real ENet: the server tests, the script tests, load tests and
// the client's end-to-end tests. Header-only so that any test folder can
// include it ("support/test_client.h").
//
// It keeps every message it receives, decoded, in arrival order, with the
// channel and delivery it came on. Waiting is deadline-driven: wait() pumps
// the client (and, through `pump`, an in-process server) until a condition
// holds or the deadline passes.

#include "protocol/network.h"
#include "protocol/packet.h"

#include <chrono>
#include <cstdint>
#include <enet/enet.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace test_support {

// A UDP port nobody listens on right now, for a server the test starts.
inline uint16_t free_port() {
    enet_initialize();
    ENetAddress address;
    address.host = ENET_HOST_ANY;
    address.port = 0;
    ENetHost* probe = enet_host_create(&address, 1, 1, 0, 0);
    uint16_t port = probe != nullptr ? probe->address.port : 0;
    if (probe != nullptr)
        enet_host_destroy(probe);
    enet_deinitialize();
    return port;
}

struct Received {
    std::unique_ptr<Packet> packet;
    uint8_t channel = 0;
    bool reliable = false;
    bool unsequenced = false;
};

class TestClient {
public:
    // `pump` runs once per polling round, e.g. [&] { server.update(0); } for
    // a server in the same process; leave it empty for a server process.
    explicit TestClient(std::function<void()> pump = {}) : pump(std::move(pump)) {
        enet_initialize();
        host = enet_host_create(nullptr, 1, NETWORK_CHANNELS, 0, 0);
        if (host != nullptr)
            enet_host_compress_with_range_coder(host);
    }
    ~TestClient() {
        if (peer != nullptr)
            enet_peer_reset(peer);
        if (host != nullptr)
            enet_host_destroy(host);
        enet_deinitialize();
    }
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    // Connects to 127.0.0.1:port with `version` as connect data; true once
    // the connection is established.
    bool connect(uint16_t port, enet_uint32 version = PROTOCOL_VERSION, double timeout = 5.0) {
        if (host == nullptr)
            return false;
        ENetAddress address;
        enet_address_set_host(&address, "127.0.0.1");
        address.port = port;
        peer = enet_host_connect(host, &address, NETWORK_CHANNELS, version);
        if (peer == nullptr)
            return false;
        return wait([this] { return connected || disconnected; }, timeout) && connected;
    }

    // Sends ConnectionInfo and waits for the end of the newcomer's world
    // (its TimerPacket). `id` is then the player id the server gave.
    bool join(const std::string& name, double timeout = 5.0) {
        size_t start = received.size();
        ConnectionInfo info;
        info.name = name;
        send(info);
        bool done = wait(
            [&] {
                for (size_t i = start; i < received.size(); i++) {
                    if (received[i].packet->type == PACKET_TIMER)
                        return true;
                }
                return false;
            },
            timeout);
        if (!done)
            return false;
        // The newcomer's own spawn is the first after its ServerInfo.
        bool info_seen = false;
        for (size_t i = start; i < received.size(); i++) {
            int type = received[i].packet->type;
            if (type == PACKET_SERVER_INFO)
                info_seen = true;
            else if (type == PACKET_SPAWN && info_seen) {
                auto* spawn = static_cast<SpawnPacket*>(received[i].packet.get());
                id = spawn->id;
                name_given = spawn->name;
                break;
            }
        }
        return true;
    }

    void send(Packet& packet) {
        DataStream stream;
        write_packet(packet, stream);
        send_bytes(std::string(stream.data, stream.size), packet.flags, packet.channel);
    }

    // Any bytes at all, for messages no honest client would send.
    void send_bytes(const std::string& bytes, int flags = ENET_PACKET_FLAG_RELIABLE,
                    uint8_t channel = 0) {
        if (peer == nullptr)
            return;
        ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), enet_uint32(flags));
        if (enet_peer_send(peer, channel, packet) != 0)
            enet_packet_destroy(packet);
        enet_host_flush(host);
    }

    // One polling round: the pump, then every event waiting for the client.
    void service(unsigned timeout_ms = 0) {
        if (pump)
            pump();
        if (host == nullptr)
            return;
        ENetEvent event;
        while (enet_host_service(host, &event, timeout_ms) > 0) {
            timeout_ms = 0;
            switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT:
                connected = true;
                break;
            case ENET_EVENT_TYPE_DISCONNECT:
                disconnected = true;
                connected = false;
                disconnect_data = event.data;
                peer = nullptr;
                break;
            case ENET_EVENT_TYPE_RECEIVE: {
                Received entry;
                entry.packet.reset(read_server_packet(reinterpret_cast<char*>(event.packet->data),
                                                      unsigned(event.packet->dataLength)));
                entry.channel = event.channelID;
                entry.reliable = (event.packet->flags & ENET_PACKET_FLAG_RELIABLE) != 0;
                entry.unsequenced = (event.packet->flags & ENET_PACKET_FLAG_UNSEQUENCED) != 0;
                enet_packet_destroy(event.packet);
                if (entry.packet)
                    received.push_back(std::move(entry));
                else
                    undecodable++;
                break;
            }
            case ENET_EVENT_TYPE_NONE:
                break;
            }
        }
    }

    // Polls until `done` holds; false when the deadline passed first.
    bool wait(const std::function<bool()>& done, double timeout = 5.0) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            service(1);
        }
        return true;
    }

    // Polls for `rounds` rounds without a condition: for checking that
    // something does not arrive (each round lets ENet deliver what is sent).
    void settle(int rounds = 20) {
        for (int i = 0; i < rounds; i++)
            service(1);
    }

    // The first message of type T at or after `from` that `match` accepts,
    // waiting for it; null after the deadline.
    template <class T>
    T* wait_for(std::function<bool(const T&)> match = {}, size_t from = 0, double timeout = 5.0) {
        T* found = nullptr;
        wait(
            [&] {
                found = find<T>(match, from);
                return found != nullptr;
            },
            timeout);
        return found;
    }

    template <class T> T* find(std::function<bool(const T&)> match = {}, size_t from = 0) {
        int type = T().type;
        for (size_t i = from; i < received.size(); i++) {
            if (received[i].packet->type != type)
                continue;
            T* packet = static_cast<T*>(received[i].packet.get());
            if (!match || match(*packet))
                return packet;
        }
        return nullptr;
    }

    template <class T> std::vector<T*> all(size_t from = 0) {
        int type = T().type;
        std::vector<T*> out;
        for (size_t i = from; i < received.size(); i++) {
            if (received[i].packet->type == type)
                out.push_back(static_cast<T*>(received[i].packet.get()));
        }
        return out;
    }

    template <class T> size_t count(size_t from = 0) { return all<T>(from).size(); }

    // The types of the messages from `from` on, in arrival order.
    std::vector<int> types(size_t from = 0) const {
        std::vector<int> out;
        for (size_t i = from; i < received.size(); i++)
            out.push_back(received[i].packet->type);
        return out;
    }

    // Where the next message will go, to look only at what comes after.
    size_t mark() const { return received.size(); }
    void clear() { received.clear(); }

    void disconnect() {
        if (peer == nullptr)
            return;
        enet_peer_disconnect(peer, 0);
        wait([this] { return disconnected; }, 2.0);
    }

    std::function<void()> pump;
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    bool connected = false;
    bool disconnected = false;
    enet_uint32 disconnect_data = 0;
    int undecodable = 0;
    uint8_t id = 255;
    std::string name_given;
    std::vector<Received> received;
};

} // namespace test_support
