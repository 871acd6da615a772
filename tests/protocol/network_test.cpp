/*
 * Exercises NetworkHost and NetworkPeer over real ENet connections on the loopback interface.
 * TestHost and TestPeer record every creation, refusal, connect, packet, disconnect and
 * destruction in a PeerLog held by shared_ptr, so the counts stay readable after a host and its
 * peers are gone. poll services the hosts until a condition holds or a deadline passes. RawHost
 * and LossyClient are plain ENet hosts, used where a test must see exactly what crosses the wire
 * or lose chosen datagrams. The tests cover version checks, channels and flags, peer drops and
 * slot reuse, timeouts, service budgets, broadcasts, held outgoing messages, and bringing the
 * unsequenced group counters of different peers into step.
 */
#include "protocol/compressor.h"
#include "protocol/network.h"
#include "server/open_throttle.h"
#include "wire_helpers.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <thread>

using Clock = std::chrono::steady_clock;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// Shared by a host and all its peers; reasons and received grow by one entry per disconnect and
// per decoded packet, in order of arrival.
struct PeerLog {
    int created = 0, refused = 0, connects = 0, disconnects = 0, destroyed = 0;
    std::vector<unsigned> reasons;
    std::vector<std::string> received;
};

class TestPeer;
using Handler = std::function<void(TestPeer&, Packet&)>;

class TestPeer : public NetworkPeer {
public:
    TestPeer(NetworkHost* host, ENetPeer* peer, std::shared_ptr<PeerLog> log, Handler handler)
        : NetworkPeer(host, peer), log_owner(std::move(log)), handler(std::move(handler)) {}
    // Counting destruction lets tests tell exactly when the host has freed a peer object.
    ~TestPeer() override { log.destroyed++; }

    bool on_connect() override {
        log.connects++;
        return true;
    }
    void on_packet(Packet& packet) override {
        // Stores the packet re-encoded, so tests compare it with encode() of what was sent rather
        // than with the raw datagram.
        log.received.push_back(encode(packet));
        if (handler)
            handler(*this, packet);
    }
    void on_disconnect(unsigned reason) override {
        log.disconnects++;
        log.reasons.push_back(reason);
    }

    // Peers outlive the members of a host being destroyed.
    std::shared_ptr<PeerLog> log_owner;
    // Members are initialized in declaration order, so log_owner is already set when log binds to
    // the PeerLog it owns.
    PeerLog& log = *log_owner;
    Handler handler;
};

// Refuses other protocol versions the way the server does.
class TestHost : public NetworkHost {
public:
    TestHost(int port, PacketDecoder decoder) : NetworkHost(port, decoder) {}
    // Outlives the host, for tests that destroy it.
    std::shared_ptr<PeerLog> log_owner = std::make_shared<PeerLog>();
    // As in TestPeer, log_owner is declared first so that log binds to an object that already
    // exists.
    PeerLog& log = *log_owner;

    // Incoming connections whose connect data names another protocol version are disconnected with
    // the refusal reason and get no object. Every other connection gets a TestPeer that shares
    // this host's log and handler, and last points at the newest one.
    NetworkPeer* create_peer(ENetPeer* peer, bool outgoing) override {
        if (!outgoing) {
            // version_refusal gives 0 for the expected version; the test below sees reason 1 for
            // version 40 and reason 2 for version 42.
            if (enet_uint32 reason = version_refusal(peer->eventData)) {
                enet_peer_disconnect(peer, reason);
                log.refused++;
                return nullptr;
            }
        }
        log.created++;
        return last = new TestPeer(this, peer, log_owner, handler);
    }
    int port() const { return host->address.port; }

    Handler handler;
    TestPeer* last = nullptr;
};

// Servers decode client messages and report the port they bound through port(); clients decode
// server messages.
std::unique_ptr<TestHost> make_server() {
    return std::make_unique<TestHost>(0, read_client_packet);
}
std::unique_ptr<TestHost> make_client() {
    return std::make_unique<TestHost>(-1, read_server_packet);
}

// Services the hosts until done() holds or the deadline passes.
template <class Done>
bool poll(std::vector<NetworkHost*> hosts, Done done, double seconds = 5.0, unsigned wait = 1) {
    // Converts the deadline in seconds to the clock's own duration type.
    Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                    std::chrono::duration<double>(seconds));
    // done is checked before each round, so a condition that already holds returns without
    // servicing anything. The deadline is checked only between rounds, so one slow round can run
    // past it.
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        for (NetworkHost* host : hosts)
            host->update(wait);
    }
    return true;
}

// A bare ENet host, to see exactly what goes over the wire.
struct RawHost {
    explicit RawHost(bool server) {
        enet_initialize();
        ENetAddress any;
        any.host = ENET_HOST_ANY;
        any.port = 0;
        // A server listens on any address at a free port with room for 4 peers; a client has no
        // address and one peer slot. Range-coder compression lets the host read datagrams that
        // peers send compressed.
        host = enet_host_create(server ? &any : nullptr, server ? 4 : 1, NETWORK_CHANNELS, 0, 0);
        enet_host_compress_with_range_coder(host);
    }
    ~RawHost() { enet_host_destroy(host); }
    int port() const { return host->address.port; }

    ENetHost* host;
};

ENetAddress loopback(int port) {
    ENetAddress address;
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = enet_uint16(port);
    return address;
}

// A loopback port with nothing behind it.
int unused_port() {
    RawHost probe(true);
    return probe.port();
}

struct Pair {
    std::unique_ptr<TestHost> server = make_server();
    std::unique_ptr<TestHost> client = make_client();
    NetworkPeer* outgoing = nullptr;

    // Returns true only once both sides have counted exactly one connect; outgoing is the client's
    // object for the connection.
    bool connect() {
        outgoing = client->connect("127.0.0.1", server->port());
        return outgoing != nullptr && poll(hosts(), [&] {
                   return server->log.connects == 1 && client->log.connects == 1;
               });
    }
    std::vector<NetworkHost*> hosts() { return {server.get(), client.get()}; }
};

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

} // namespace

TEST(Network, ConnectsWithProtocolVersion41) {
    Pair pair;
    EXPECT_EQ(pair.server->host->peerCount, SERVER_PEER_COUNT);
    EXPECT_EQ(pair.client->host->peerCount, 1u);
    ASSERT_TRUE(pair.connect());
    EXPECT_EQ(pair.server->peers.size(), 1u);
    // eventData on the server's peer holds the connect data the client sent, which is the protocol
    // version.
    EXPECT_EQ(pair.server->peers[0]->peer->eventData, PROTOCOL_VERSION);
    // The outgoing object is the host's, but not one of its incoming peers.
    EXPECT_EQ(pair.outgoing, pair.client->last);
    EXPECT_TRUE(pair.client->peers.empty());
    EXPECT_EQ(pair.client->log.created, 1);
}

TEST(Network, RefusesOtherProtocolVersions) {
    // Each refused version maps to its own disconnect reason: 40 gets 1 and 42 gets 2.
    for (auto [version, reason] : {std::pair<enet_uint32, unsigned>{40, 1}, {42, 2}}) {
        SCOPED_TRACE(version);
        auto server = make_server();
        RawHost client(false);
        ENetAddress address = loopback(server->port());
        // A raw ENet client sends the chosen version as connect data, which the server's
        // create_peer inspects.
        ASSERT_TRUE(enet_host_connect(client.host, &address, NETWORK_CHANNELS, version));
        bool ended = false;
        // data starts at 99, so a reason of 0 would still show up as a change.
        enet_uint32 data = 99;
        ASSERT_TRUE(poll({server.get()}, [&] {
            ENetEvent event;
            // Drains every pending client event without blocking, stopping once the disconnect is
            // seen.
            while (!ended && enet_host_service(client.host, &event, 0) > 0) {
                if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
                    ended = true;
                    data = event.data;
                }
            }
            return ended;
        }));
        EXPECT_EQ(data, reason);
        EXPECT_EQ(server->log.refused, 1);
        EXPECT_EQ(server->log.created, 0);
        EXPECT_EQ(server->log.connects, 0);
        EXPECT_TRUE(server->peers.empty());
    }
}

TEST(Network, ExchangesEveryMessageBothWays) {
    Pair pair;
    ASSERT_TRUE(pair.connect());
    std::vector<std::string> to_server, to_client;
    // Messages in both directions go at once, and messages to the master are skipped. Arrival
    // order is not compared: the logs are sorted, because messages on different channels can
    // overtake one another.
    for (const GoldenMessage& golden : golden_messages()) {
        std::unique_ptr<Packet> packet = golden.make();
        if (golden.direction == TO_SERVER) {
            pair.outgoing->send_packet(*packet);
            to_server.push_back(encode(*packet));
        } else if (golden.direction == TO_CLIENT) {
            pair.server->peers[0]->send_packet(*packet);
            to_client.push_back(encode(*packet));
        }
    }
    ASSERT_TRUE(poll(pair.hosts(), [&] {
        return pair.server->log.received.size() == to_server.size() &&
               pair.client->log.received.size() == to_client.size();
    }));
    EXPECT_EQ(sorted(pair.server->log.received), sorted(to_server));
    EXPECT_EQ(sorted(pair.client->log.received), sorted(to_client));
}

TEST(Network, SendsEachMessageOnItsChannelWithItsFlags) {
    // A raw ENet server shows each datagram's channel and flags exactly as NetworkPeer sent them.
    RawHost server(true);
    auto client = make_client();
    NetworkPeer* peer = client->connect("127.0.0.1", server.port());
    ASSERT_TRUE(peer);
    struct Received {
        int channel;
        enet_uint32 flags;
    };
    std::multimap<std::string, Received> received;
    enet_uint32 connect_data = 0;
    auto service_raw = [&] {
        ENetEvent event;
        while (enet_host_service(server.host, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_CONNECT)
                connect_data = event.data;
            if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                // Keyed by payload bytes, so identical messages can appear more than once, and
                // find() returns any one of them.
                received.emplace(std::string((char*)event.packet->data, event.packet->dataLength),
                                 Received{event.channelID, event.packet->flags});
                enet_packet_destroy(event.packet);
            }
        }
    };
    ASSERT_TRUE(poll({client.get()}, [&] {
        service_raw();
        // connect_data != 0 also waits for the raw side's own connect event, which carries the
        // client's version.
        return client->log.connects == 1 && connect_data != 0;
    }));
    EXPECT_EQ(connect_data, PROTOCOL_VERSION);

    const auto& table = golden_messages();
    // Every golden message, whatever its direction, is sent to the raw server; it only records
    // bytes and never decodes them.
    for (const GoldenMessage& golden : table)
        peer->send_packet(*golden.make());
    ASSERT_TRUE(poll({client.get()}, [&] {
        service_raw();
        return received.size() == table.size();
    }));
    for (const GoldenMessage& golden : table) {
        SCOPED_TRACE(golden.name);
        std::unique_ptr<Packet> packet = golden.make();
        auto it = received.find(hex_bytes(golden.hex));
        ASSERT_NE(it, received.end());
        EXPECT_EQ(it->second.channel, packet->channel);
        // Each message must be exactly one of reliable or unsequenced: never both, never neither.
        bool reliable = packet->flags & ENET_PACKET_FLAG_RELIABLE;
        EXPECT_EQ(bool(it->second.flags & ENET_PACKET_FLAG_RELIABLE), reliable);
        EXPECT_EQ(bool(it->second.flags & ENET_PACKET_FLAG_UNSEQUENCED), !reliable);
    }

    // A snapshot larger than one datagram still travels unreliably.
    WorldPacket big;
    // 255 walking players take well over 1400 bytes, so ENet must split the snapshot into
    // fragments.
    big.players.resize(255);
    for (PlayerData& p : big.players)
        p.walking = true;
    std::string bytes = encode(big);
    ASSERT_GT(bytes.size(), 1400u);
    received.clear();
    Clock::time_point next_send = Clock::now();
    ASSERT_TRUE(poll({client.get()}, [&] {
        // Resends every 100 ms: an unreliable fragmented message is lost whole when any one
        // fragment is lost, so a single send might never arrive.
        if (Clock::now() >= next_send) {
            peer->send_packet(big);
            next_send = Clock::now() + std::chrono::milliseconds(100);
        }
        service_raw();
        return received.count(bytes) > 0;
    }));
    auto it = received.find(bytes);
    EXPECT_EQ(it->second.channel, 2);
    EXPECT_FALSE(it->second.flags & ENET_PACKET_FLAG_RELIABLE);
}

TEST(Network, BadMessagesAreDroppedAndTheConnectionStays) {
    Pair pair;
    ASSERT_TRUE(pair.connect());
    // 07 is a type only servers send, so the server's client decoder rejects it and prints the
    // error.
    ENetPacket* packet = enet_packet_create("\x07\x01", 2, ENET_PACKET_FLAG_RELIABLE);
    EXPECT_TRUE(pair.outgoing->send_raw(packet, 0));
    release_enet_packet(packet);
    // An empty packet is never queued: ENet's range coder would crash on it.
    packet = enet_packet_create(nullptr, 0, ENET_PACKET_FLAG_RELIABLE);
    EXPECT_FALSE(pair.outgoing->send_raw(packet, 0));
    release_enet_packet(packet);
    ClientSetTeam team;
    team.team = 1;
    // The only message the server should log; the bad one is dropped before on_packet and the
    // empty one never left.
    pair.outgoing->send_packet(team);
    CaptureStdout();
    bool arrived = poll(pair.hosts(), [&] { return pair.server->log.received.size() == 1; });
    std::string printed = GetCapturedStdout();
    ASSERT_TRUE(arrived);
    EXPECT_EQ(printed, "Packet: Invalid packet type: 7\n");
    EXPECT_EQ(pair.server->log.received[0], encode(team));
    EXPECT_EQ(pair.server->log.disconnects, 0);
    EXPECT_EQ(pair.server->peers.size(), 1u);
}

// A peer that decodes for itself hears why a message was refused; nothing
// is printed.
TEST(Network, RefusedMessagesReachThePeer) {
    struct ReportingPeer : TestPeer {
        using TestPeer::TestPeer;
        // errors keeps the refusals in arrival order for the checks below.
        void on_rejected(const PacketError& error) override { errors.push_back(error); }
        std::vector<PacketError> errors;
    };
    struct ReportingHost : TestHost {
        using TestHost::TestHost;
        // Makes every peer a ReportingPeer, skipping TestHost's version check.
        NetworkPeer* create_peer(ENetPeer* peer, bool) override {
            return last = new ReportingPeer(this, peer, log_owner, handler);
        }
    };
    ReportingHost server(0, read_client_packet);
    auto client = make_client();
    NetworkPeer* outgoing = client->connect("127.0.0.1", server.port());
    ASSERT_TRUE(poll({&server, client.get()}, [&] { return server.last != nullptr; }));
    // A lone 09 is not a client type; a lone 04 is ClientSetTeam without its team byte, so it is
    // incomplete.
    for (const std::string& bytes : {std::string("\x09"), std::string("\x04")}) {
        ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), 0);
        outgoing->send_raw(packet, 0);
        release_enet_packet(packet);
    }
    // The only peer the server has, recorded when it connected.
    auto* peer = static_cast<ReportingPeer*>(server.last);
    CaptureStdout();
    bool arrived = poll({&server, client.get()}, [&] { return peer->errors.size() == 2; });
    EXPECT_EQ(GetCapturedStdout(), "");
    ASSERT_TRUE(arrived);
    EXPECT_EQ(peer->errors[0].kind, PACKET_INVALID_TYPE);
    EXPECT_EQ(peer->errors[0].type, 9);
    EXPECT_EQ(peer->errors[1].kind, PACKET_INCOMPLETE);
    EXPECT_EQ(describe_packet_error(peer->errors[1]), "Packet: Incomplete packet type: 4");
}

// With an incoming limit, ENet refuses larger messages before it gathers
// their fragments; what the host itself sends is not limited.
TEST(Network, IncomingLimitRefusesLargeMessagesBeforeReassembly) {
    Pair pair;
    // The first argument caps the size of one incoming message; the second bounds the data a peer
    // may hold waiting, checked below against totalWaitingData.
    pair.server->limit_incoming(MAX_CLIENT_PACKET_SIZE, 64 * 1024);
    ASSERT_TRUE(pair.connect());
    // A chat line of `size` bytes on the wire.
    auto chat = [](size_t size) {
        ClientChatPacket line;
        // Fills the text so the whole encoding is exactly size bytes, subtracting what an empty
        // line already takes.
        line.text.assign(size - encode(line).size(), 'x');
        return line;
    };
    // One byte over the limit, 4 MiB, and exactly at the limit.
    ClientChatPacket too_big = chat(MAX_CLIENT_PACKET_SIZE + 1), huge = chat(4 << 20);
    ClientChatPacket largest = chat(MAX_CLIENT_PACKET_SIZE);
    pair.outgoing->send_packet(too_big);
    pair.outgoing->send_packet(huge);
    ClientSetTeam team;
    // Queued behind the refused messages, so it is never delivered either.
    pair.outgoing->send_packet(team);
    ASSERT_EQ(encode(largest).size(), MAX_CLIENT_PACKET_SIZE);
    // Unsequenced on another channel: the refused reliable ones are never
    // acknowledged and hold up their own channel only.
    ENetPacket* packet = make_enet_packet(largest);
    // UNRELIABLE_FRAGMENT lets this unsequenced message be split without its fragments becoming
    // reliable sends.
    packet->flags = ENET_PACKET_FLAG_UNSEQUENCED | ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT;
    pair.outgoing->send_raw(packet, 1);
    release_enet_packet(packet);
    ASSERT_TRUE(poll(pair.hosts(), [&] { return pair.server->log.received.size() == 1; }));
    EXPECT_EQ(pair.server->log.received[0], encode(largest));
    // Nothing else arrives; in particular not the 4 MiB line.
    poll(
        pair.hosts(), [] { return false; }, 0.5);
    EXPECT_EQ(pair.server->log.received.size(), 1u);
    EXPECT_LT(pair.server->peers[0]->peer->totalWaitingData, 64u * 1024);

    ServerChatPacket big_answer;
    big_answer.text.assign(100000, 'y');
    // The client host has no incoming limit, so this 100000-byte reply must arrive whole.
    pair.server->peers[0]->send_packet(big_answer);
    ASSERT_TRUE(poll(pair.hosts(), [&] { return pair.client->log.received.size() == 1; }));
    EXPECT_EQ(pair.client->log.received[0], encode(big_answer));
}

TEST(Network, DisconnectsEitherWay) {
    struct Case {
        const char* name;
        bool from_client;
        bool now;
    };
    for (Case c : {Case{"client, graceful", true, false}, Case{"server, graceful", false, false},
                   Case{"client, at once", true, true}, Case{"server, at once", false, true}}) {
        SCOPED_TRACE(c.name);
        Pair pair;
        ASSERT_TRUE(pair.connect());
        TestHost& local = c.from_client ? *pair.client : *pair.server;
        TestHost& remote = c.from_client ? *pair.server : *pair.client;
        NetworkPeer* peer = c.from_client ? pair.outgoing : pair.server->peers[0];
        // Graceful (false) waits for the other side's answer; at once (true) marks the peer
        // dropped immediately.
        peer->disconnect(c.now);
        if (c.now) {
            // Dropped, not yet freed: the caller may still be using it.
            EXPECT_TRUE(peer->is_dropped());
            EXPECT_EQ(local.log.destroyed, 0);
            ClientSetTeam ignored;
            // Sending on a dropped peer is still a valid call on an object that is not yet freed.
            peer->send_packet(ignored);
        }
        ASSERT_TRUE(poll(pair.hosts(),
                         [&] { return remote.log.disconnects == 1 && local.log.destroyed == 1; }));
        EXPECT_EQ(remote.log.reasons[0], 0u);
        EXPECT_EQ(remote.log.destroyed, 1);
        // A graceful end calls on_disconnect on both sides; one made at once skips it locally, and
        // the remote side hears reason 0 either way.
        EXPECT_EQ(local.log.disconnects, c.now ? 0 : 1);
        EXPECT_TRUE(pair.server->peers.empty());
    }
}

TEST(Network, DroppingDuringDispatchAndReusingTheSlot) {
    auto server = make_server();
    // The handler drops its own peer mid-dispatch, keeps using the object, and drops it again; the
    // second call must do no harm.
    server->handler = [](TestPeer& self, Packet&) {
        self.disconnect(true);
        // Still ours until the event is done.
        self.log.received.push_back("after drop");
        self.disconnect(true);
    };
    auto first = make_client();
    NetworkPeer* peer = first->connect("127.0.0.1", server->port());
    ASSERT_TRUE(poll({server.get(), first.get()},
                     [&] { return first->log.connects == 1 && server->log.connects == 1; }));
    // The ENet slot is remembered so the test can check below that it is reused.
    ENetPeer* slot = server->peers[0]->peer;
    ConnectionInfo hello;
    peer->send_packet(hello);
    ASSERT_TRUE(poll({server.get(), first.get()},
                     [&] { return server->log.destroyed == 1 && first->log.disconnects == 1; }));
    EXPECT_EQ(server->log.received.back(), "after drop");
    EXPECT_TRUE(server->peers.empty());

    // ENet hands the same slot to the next connection, which must get a
    // fresh object of its own.
    auto second = make_client();
    second->connect("127.0.0.1", server->port());
    ASSERT_TRUE(poll({server.get(), second.get()},
                     [&] { return second->log.connects == 1 && server->log.connects == 2; }));
    EXPECT_EQ(server->log.created, 2);
    EXPECT_EQ(server->log.connects, 2);
    ASSERT_EQ(server->peers.size(), 1u);
    EXPECT_EQ(server->peers[0]->peer, slot);
    // The slot's data points at the new object, so events for the slot reach it and not the freed
    // one.
    EXPECT_EQ(server->peers[0]->peer->data, server->peers[0]);
}

TEST(Network, TimeoutEndsThePeerWithinOneUpdate) {
    Pair pair;
    ASSERT_TRUE(pair.connect());
    // enet_peer_timeout with a limit of 32, a minimum of 100 ms and a maximum of 300 ms keeps the
    // wait for a silent peer short.
    enet_peer_timeout(pair.server->peers[0]->peer, 32, 100, 300);
    // Destroying a host frees its objects and calls no handler.
    std::shared_ptr<PeerLog> client_log = pair.client->log_owner;
    pair.client.reset();
    EXPECT_EQ(client_log->destroyed, 1);
    EXPECT_EQ(client_log->disconnects, 0);
    HPPacket ping;
    // Traffic for the vanished client that will go unanswered.
    pair.server->peers[0]->send_packet(ping);
    bool consistent = true;
    // consistent is sampled at the poll where on_disconnect has just been seen: by then the object
    // must be freed and out of peers, within that same update.
    ASSERT_TRUE(poll({pair.server.get()}, [&] {
        if (pair.server->log.disconnects == 1)
            consistent = pair.server->log.destroyed == 1 && pair.server->peers.empty();
        return pair.server->log.disconnects == 1;
    }));
    EXPECT_TRUE(consistent);
    EXPECT_EQ(pair.server->log.reasons[0], 0u);
}

TEST(Network, FailedAttemptsEndInOnDisconnect) {
    auto client = make_client();
    // Nobody listens there.
    NetworkPeer* peer = client->connect("127.0.0.1", unused_port());
    ASSERT_TRUE(peer);
    enet_peer_timeout(peer->peer, 32, 100, 300);
    // One slot, already taken by the attempt.
    EXPECT_EQ(client->connect("127.0.0.1", unused_port()), nullptr);
    ASSERT_TRUE(poll({client.get()}, [&] { return client->log.disconnects == 1; }));
    EXPECT_EQ(client->log.reasons[0], 0u);
    EXPECT_EQ(client->log.destroyed, 1);
    EXPECT_EQ(client->log.connects, 0);

    // A name that cannot be resolved (refused locally, without a lookup).
    peer = client->connect("no..such..host", 7777);
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->peer, nullptr);
    EXPECT_EQ(client->log.disconnects, 1);
    client->update(0);
    EXPECT_EQ(client->log.disconnects, 2);
    EXPECT_EQ(client->log.destroyed, 2);

    // ENet drops an attempt abandoned before it is established without an
    // event of its own.
    peer = client->connect("127.0.0.1", unused_port());
    ASSERT_TRUE(peer);
    // A graceful disconnect of an attempt that never connected: the host reports it itself at the
    // next update.
    peer->disconnect(false);
    client->update(0);
    EXPECT_EQ(client->log.disconnects, 3);
    EXPECT_EQ(client->log.destroyed, 3);
}

TEST(Network, HostThatCannotBeCreatedIsHarmless) {
    auto first = make_server();
    CaptureStderr();
    // The first server holds that port, so creating this host fails. After the printed error every
    // call must return an empty result and create no peer.
    TestHost second(first->port(), read_client_packet);
    EXPECT_EQ(GetCapturedStderr(), "Could not initialize host\n");
    EXPECT_FALSE(second.is_valid());
    EXPECT_EQ(second.connect("127.0.0.1", first->port()), nullptr);
    second.update(0);
    second.flush();
    HPPacket hp;
    EXPECT_EQ(second.broadcast(hp, [](NetworkPeer*) { return true; }), 0u);
    EXPECT_EQ(second.log.created, 0);
}

TEST(Network, FloodingCannotHoldUpdate) {
    Pair pair;
    // With a 1 ms budget and a handler that busy-waits 3 ms, the first message dispatched already
    // uses up the budget.
    pair.server->service_budget_ms = 1;
    pair.server->handler = [](TestPeer&, Packet&) {
        Clock::time_point until = Clock::now() + std::chrono::milliseconds(3);
        while (Clock::now() < until) {
        }
    };
    ASSERT_TRUE(pair.connect());
    const size_t count = 20;
    for (size_t i = 0; i < count; i++) {
        ClientSetTool tool;
        pair.outgoing->send_packet(tool);
    }
    // Puts all 20 on the wire at once, so the server has many messages waiting on each update.
    pair.client->flush();
    size_t most = 0;
    // The server is updated by hand here, and most records the largest number of messages any one
    // update(0) dispatched.
    ASSERT_TRUE(poll({pair.client.get()}, [&] {
        size_t before = pair.server->log.received.size();
        pair.server->update(0);
        most = std::max(most, pair.server->log.received.size() - before);
        return pair.server->log.received.size() == count;
    }));
    EXPECT_LE(most, 1u);
}

TEST(Network, WaitServesEachMessageAsItComesAndLastsItsTime) {
    Pair pair;
    std::vector<Clock::time_point> heard;
    pair.server->handler = [&](TestPeer&, Packet&) { heard.push_back(Clock::now()); };
    ASSERT_TRUE(pair.connect());
    // The client speaks while the server waits: three messages in order,
    // a moment into the wait.
    std::thread client([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (int tool = 1; tool <= 3; tool++) {
            ClientSetTool packet;
            packet.tool = uint8_t(tool);
            pair.outgoing->send_packet(packet);
        }
        pair.client->flush();
    });
    // wait(1.0) blocks for the full second and dispatches messages as they arrive.
    Clock::time_point start = Clock::now();
    pair.server->wait(1.0);
    Clock::time_point end = Clock::now();
    client.join();
    EXPECT_GE(end - start, std::chrono::milliseconds(1000));
    ASSERT_EQ(heard.size(), 3u);
    // Handled as they came, not when the wait was over.
    EXPECT_LT(heard.back(), end);
    // The first message is handled no earlier than the client's 100 ms sleep.
    EXPECT_GE(heard.front() - start, std::chrono::milliseconds(100));
    std::vector<std::string> expected;
    for (int tool = 1; tool <= 3; tool++) {
        ClientSetTool packet;
        packet.tool = uint8_t(tool);
        expected.push_back(encode(packet));
    }
    EXPECT_EQ(pair.server->log.received, expected);
}

TEST(Network, AHandlerCanEndTheWait) {
    Pair pair;
    // Any message ends the wait from inside dispatch.
    pair.server->handler = [&](TestPeer&, Packet&) { pair.server->end_wait(); };
    ASSERT_TRUE(pair.connect());
    ClientSetTool packet;
    pair.outgoing->send_packet(packet);
    pair.client->flush();
    // Long enough that only the handler can have ended it.
    Clock::time_point start = Clock::now();
    pair.server->wait(30.0);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(pair.server->log.received.size(), 1u);
}

TEST(Network, FloodingCannotHoldWait) {
    Pair pair;
    pair.server->service_budget_ms = 1;
    pair.server->handler = [](TestPeer&, Packet&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    };
    ASSERT_TRUE(pair.connect());
    for (int i = 0; i < 200; i++) {
        ClientSetTool tool;
        pair.outgoing->send_packet(tool);
    }
    pair.client->flush();
    // 600 ms of work arrives; a wait of 50 ms ends at its time all the same,
    // give or take one message and a loaded machine.
    Clock::time_point start = Clock::now();
    pair.server->wait(0.05);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(400));
    EXPECT_GT(pair.server->log.received.size(), 0u);
    // Fewer than 200 shows the wait ended while messages were still waiting.
    EXPECT_LT(pair.server->log.received.size(), 200u);
}

TEST(Network, ServerTakes32PeersAndNoMore) {
    auto server = make_server();
    std::vector<std::unique_ptr<TestHost>> clients;
    std::vector<NetworkHost*> hosts = {server.get()};
    // <= makes one more client than the server has slots.
    for (size_t i = 0; i <= SERVER_PEER_COUNT; i++) {
        clients.push_back(make_client());
        NetworkPeer* peer = clients.back()->connect("127.0.0.1", server->port());
        ASSERT_TRUE(peer);
        // A short timeout so the client left without a slot gives up soon.
        enet_peer_timeout(peer->peer, 32, 500, 1000);
        hosts.push_back(clients.back().get());
    }
    // Sums one PeerLog counter, chosen by a pointer to member, over all clients.
    auto count = [&](int PeerLog::*field) {
        int n = 0;
        for (auto& c : clients)
            n += c->log.*field;
        return n;
    };
    ASSERT_TRUE(poll(
        hosts,
        [&] {
            // Exactly one client ends with a disconnect: the one that found no free slot.
            return count(&PeerLog::connects) == int(SERVER_PEER_COUNT) &&
                   count(&PeerLog::disconnects) == 1;
        },
        10.0, 0));
    EXPECT_EQ(server->log.created, int(SERVER_PEER_COUNT));
    EXPECT_EQ(server->peers.size(), SERVER_PEER_COUNT);
}

TEST(Network, BroadcastSharesOnePacket) {
    auto server = make_server();
    auto a = make_client();
    auto b = make_client();
    a->connect("127.0.0.1", server->port());
    b->connect("127.0.0.1", server->port());
    std::vector<NetworkHost*> hosts = {server.get(), a.get(), b.get()};
    ASSERT_TRUE(poll(hosts, [&] { return server->log.connects == 2; }));
    ServerInfo info;
    info.map = "republic";
    // broadcast returns the number of peers the predicate accepted.
    EXPECT_EQ(server->broadcast(info, [](NetworkPeer*) { return true; }), 2u);
    // Nobody takes it: freed unsent (LeakSanitizer watches).
    EXPECT_EQ(server->broadcast(info, [](NetworkPeer*) { return false; }), 0u);
    NetworkPeer* first = server->peers[0];
    // Only the first peer; together with the first broadcast, three copies reach the clients.
    EXPECT_EQ(server->broadcast(info, [&](NetworkPeer* p) { return p == first; }), 1u);
    ASSERT_TRUE(poll(hosts, [&] { return a->log.received.size() + b->log.received.size() == 3; }));
    // a's copies are checked byte for byte; b is covered by the total of three.
    for (const std::string& got : a->log.received)
        EXPECT_EQ(got, encode(info));
    // A peer dropped at once takes no more.
    first->disconnect(true);
    // Of the two peers only the one still connected is counted.
    EXPECT_EQ(server->broadcast(info, [](NetworkPeer*) { return true; }), 1u);
}

TEST(Network, HeldMessagesLeaveInOrderInOneDatagramAtTheFlush) {
    Pair pair;
    ASSERT_TRUE(pair.connect());
    NetworkPeer* to_client = pair.server->peers[0];
    // While holding, messages are kept by the host instead of being queued on the ENet peer.
    pair.server->hold_outgoing(true);
    std::vector<std::string> sent;
    for (int i = 0; i < 5; i++) {
        ServerChatPacket line;
        line.text = "line " + std::to_string(i);
        to_client->send_packet(line);
        sent.push_back(encode(line));
        // Whatever ENet sends meanwhile (acknowledgements, pings) goes
        // without them.
        pair.server->update(0);
        pair.client->update(0);
    }
    // No commands have reached the ENet peer: all five lines wait in the host.
    EXPECT_TRUE(enet_list_empty(&to_client->peer->outgoingCommands));
    EXPECT_TRUE(pair.client->log.received.empty());
    enet_uint32 before = pair.server->host->totalSentPackets;
    pair.server->flush();
    // The flush sends all five in one datagram, so the host's sent-datagram count rises by exactly
    // one.
    EXPECT_EQ(pair.server->host->totalSentPackets, before + 1);
    ASSERT_TRUE(poll(pair.hosts(), [&] { return pair.client->log.received.size() == 5; }));
    EXPECT_EQ(pair.client->log.received, sent);

    // Unsequenced messages promise no order and go to ENet at once.
    WorldPacket snapshot;
    to_client->send_packet(snapshot);
    EXPECT_FALSE(enet_list_empty(&to_client->peer->outgoingCommands));
    // Holding ends: what waits goes to ENet.
    ServerChatPacket last;
    last.text = "last";
    to_client->send_packet(last);
    // Ending the hold hands the waiting line to ENet without an explicit flush.
    pair.server->hold_outgoing(false);
    ASSERT_TRUE(poll(pair.hosts(), [&] { return pair.client->log.received.size() == 7; }));
    EXPECT_EQ(pair.client->log.received.back(), encode(last));
}

TEST(Network, HeldMessagesGoWithTheirPeer) {
    // ENet drops what is queued for a peer that is disconnected, either
    // way, and so are held messages (LeakSanitizer sees them freed).
    for (bool now : {false, true}) {
        SCOPED_TRACE(now ? "at once" : "graceful");
        Pair pair;
        ASSERT_TRUE(pair.connect());
        pair.server->hold_outgoing(true);
        ServerChatPacket line;
        line.text = "goodbye";
        EXPECT_EQ(pair.server->broadcast(line, [](NetworkPeer*) { return true; }), 1u);
        pair.server->peers[0]->disconnect(now);
        pair.server->flush();
        ASSERT_TRUE(poll(pair.hosts(), [&] { return pair.client->log.disconnects == 1; }));
        EXPECT_TRUE(pair.client->log.received.empty());
    }
    // A peer that goes while its messages wait takes them with it.
    Pair pair;
    ASSERT_TRUE(pair.connect());
    pair.server->hold_outgoing(true);
    ServerChatPacket line;
    pair.server->peers[0]->send_packet(line);
    // The client goes first; the server is then destroyed with the line still held and must free
    // it.
    pair.client.reset();
    pair.server.reset();
}

TEST(Network, UnsequencedGroupsMeetAtTheCounterAhead) {
    struct Case {
        const char* name;
        std::vector<enet_uint16> groups;
        enet_uint16 met; // where they all end
        int calls;       // after this many alignments, an interval apart
    };
    // Each case lists the peers' starting counters and where they all end. Counters move forward
    // by at most 0x4000 per interval to the one that is ahead around the circle. For example,
    // 65530 and 3 meet at 3 after the wrap, and 40000 needs 25536 to reach 0, so two steps. 0
    // needs 42000, or three steps, to reach 42000.
    const Case cases[] = {
        {"in step", {7, 7, 7}, 7, 1},
        {"one behind", {7, 3, 7}, 7, 1},
        {"newcomer", {0, 900, 900}, 900, 1},
        {"across the wrap", {65530, 3}, 3, 1},
        {"far apart", {0, 40000}, 0, 2},
        {"half the space apart", {0, 32768}, 32768, 2},
        {"spread around", {0, 21000, 42000}, 42000, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ENetPeer> enet_peers(c.groups.size());
        std::vector<std::unique_ptr<NetworkPeer>> peers;
        std::vector<NetworkPeer*> pointers;
        for (size_t i = 0; i < enet_peers.size(); i++) {
            enet_peers[i].outgoingUnsequencedGroup = c.groups[i];
            // A NetworkPeer with no host, over a bare ENetPeer whose counter alone matters here.
            peers.push_back(std::make_unique<NetworkPeer>(nullptr, &enet_peers[i]));
            pointers.push_back(peers.back().get());
        }
        auto counters = [&] {
            std::vector<enet_uint16> now;
            for (const ENetPeer& peer : enet_peers)
                now.push_back(peer.outgoingUnsequencedGroup);
            return now;
        };
        double now = 1000.0;
        for (int call = 0; call < c.calls; call++, now += UNSEQUENCED_JUMP_INTERVAL) {
            std::vector<enet_uint16> before = counters();
            // now advances one interval per call, so each call may make one jump.
            align_unsequenced_groups(pointers.data(), pointers.size(), now);
            // Forward only, and never so far that a receiver takes the jump
            // for a stale datagram.
            std::vector<enet_uint16> after = counters();
            for (size_t i = 0; i < after.size(); i++)
                EXPECT_LE(enet_uint16(after[i] - before[i]), 0x4000u);
            // Nor once more before the interval is out.
            align_unsequenced_groups(pointers.data(), pointers.size(),
                                     now + UNSEQUENCED_JUMP_INTERVAL * 0.99);
            EXPECT_EQ(counters(), after);
        }
        for (const ENetPeer& peer : enet_peers)
            EXPECT_EQ(peer.outgoingUnsequencedGroup, c.met);
    }
}

TEST(Network, UnsequencedBroadcastsToPeersOutOfStepArriveAndRepeat) {
    auto server = make_server();
    // Each round comes a whole interval after the last, so that counters
    // far apart meet in the second.
    double clock = 0.0;
    // The server reads time from this variable, so the test decides when an interval has passed.
    server->clock = [&] { return clock; };
    std::vector<std::unique_ptr<TestHost>> clients;
    std::vector<NetworkHost*> hosts = {server.get()};
    for (int i = 0; i < 3; i++) {
        clients.push_back(make_client());
        clients.back()->connect("127.0.0.1", server->port());
        hosts.push_back(clients.back().get());
    }
    ASSERT_TRUE(poll(hosts, [&] { return server->log.connects == 3; }));
    for (NetworkPeer* peer : server->peers) {
        // Every unsequenced datagram goes out, however loaded the machine.
        enet_peer_throttle_configure(peer->peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, 0, 0);
    }
    // The first player has had many snapshots, the second a few, the third
    // none yet.
    NetworkPeer* first = server->peers[0];
    NetworkPeer* second = server->peers[1];
    first->peer->outgoingUnsequencedGroup = 20000;
    second->peer->outgoingUnsequencedGroup = 12;
    // The server's compressor context is a RepeatCompressor; hits counts the datagrams it repeated
    // instead of coding them again.
    auto* compressor = static_cast<RepeatCompressor*>(server->host->compressor.context);
    ASSERT_NE(compressor, nullptr);
    const int rounds = 4;
    uint64_t repeats = 0;
    for (int round = 0; round < rounds; round++, clock += UNSEQUENCED_JUMP_INTERVAL) {
        WorldPacket snapshot;
        snapshot.players.resize(20);
        // ping differs in every round, so each round's snapshot has new bytes.
        snapshot.players[0].ping = uint16_t(round);
        EXPECT_EQ(server->broadcast(snapshot, [](NetworkPeer*) { return true; }), 3u);
        uint64_t hits = compressor->hits;
        server->flush();
        // Only the last round's repeats are kept, taken after the counters have met.
        repeats = compressor->hits - hits;
        // Each client must have one snapshot per round so far.
        size_t expected = size_t(round + 1);
        ASSERT_TRUE(poll(hosts, [&] {
            for (auto& client : clients) {
                if (client->log.received.size() < expected)
                    return false;
            }
            return true;
        }));
    }
    // In step from the second round on: one datagram coded, two repeats.
    EXPECT_EQ(repeats, 2u);
    for (auto& client : clients)
        EXPECT_EQ(client->log.received.size(), size_t(rounds));
}

TEST(Network, MessagesAreEncodedStraightIntoAPacketOfTheirSize) {
    std::vector<std::unique_ptr<Packet>> messages;
    for (const GoldenMessage& golden : golden_messages())
        messages.push_back(golden.make());
    // Lists cut at 255 records, fields sent only sometimes, texts of any
    // length, and a world of blocks.
    auto world = std::make_unique<WorldPacket>();
    world->players.resize(300);
    // Every third player walks, so record sizes vary within the list.
    for (size_t i = 0; i < world->players.size(); i += 3)
        world->players[i].walking = true;
    world->entities.resize(2);
    messages.push_back(std::move(world));
    auto chat = std::make_unique<ServerChatPacket>();
    chat->text.assign(70000, 'x');
    messages.push_back(std::move(chat));
    auto blocks = std::make_unique<BuildBlocks>();
    blocks->blocks.resize(50000);
    messages.push_back(std::move(blocks));
    for (auto& message : messages) {
        SCOPED_TRACE(int(message->type));
        ENetPacket* packet = make_enet_packet(*message);
        ASSERT_NE(packet, nullptr);
        // The packet must hold exactly the encoded bytes, with its length equal to the encoding's
        // and no slack left over.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(packet->data), packet->dataLength),
                  encode(*message));
        release_enet_packet(packet);
    }
}

namespace {

// Whether a datagram, as ENet received it, carries an unsequenced message.
bool carries_unsequenced(ENetHost* host) {
    const enet_uint8* data = host->receivedData;
    size_t length = host->receivedDataLength;
    if (length < 2)
        return false;
    enet_uint16 peer_id;
    std::memcpy(&peer_id, data, 2);
    peer_id = ENET_NET_TO_HOST_16(peer_id);
    size_t header = (peer_id & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? 4 : 2;
    if (length < header)
        return false;
    std::vector<enet_uint8> commands(data + header, data + length);
    if (peer_id & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) {
        // Room for a full MTU of output, then cut to what decompress wrote; a failed decompression
        // returns 0 and leaves no commands.
        commands.resize(ENET_PROTOCOL_MAXIMUM_MTU);
        commands.resize(host->compressor.decompress(host->compressor.context, data + header,
                                                    length - header, commands.data(),
                                                    commands.size()));
    }
    size_t at = 0;
    while (at + sizeof(ENetProtocolCommandHeader) <= commands.size()) {
        ENetProtocol command;
        // Copies at most the bytes that remain into a full-size command union.
        std::memcpy(&command, &commands[at], std::min(sizeof command, commands.size() - at));
        enet_uint8 number = command.header.command & ENET_PROTOCOL_COMMAND_MASK;
        // The fixed part of each command; the send commands add their payload length from the
        // command itself.
        size_t size = enet_protocol_command_size(number);
        // An unknown command number gives size 0 and ends the walk.
        if (size == 0)
            return false;
        if (number == ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED)
            return true;
        at += size;
        if (number == ENET_PROTOCOL_COMMAND_SEND_RELIABLE)
            at += ENET_NET_TO_HOST_16(command.sendReliable.dataLength);
        else if (number == ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE)
            at += ENET_NET_TO_HOST_16(command.sendUnreliable.dataLength);
        else if (number == ENET_PROTOCOL_COMMAND_SEND_FRAGMENT ||
                 number == ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT)
            at += ENET_NET_TO_HOST_16(command.sendFragment.dataLength);
    }
    return false;
}

// A stock ENet client that loses the unsequenced datagrams its pattern
// names, counted from 0 in the order they arrive.
struct LossyClient {
    explicit LossyClient(std::function<bool(int)> lose) : lose(std::move(lose)) {
        host = enet_host_create(nullptr, 1, NETWORK_CHANNELS, 0, 0);
        enet_host_compress_with_range_coder(host);
        // ENet calls intercept for every received datagram before handling it; returning 1 makes
        // ENet skip it. Only the chosen unsequenced datagrams are lost, and everything else
        // passes.
        host->intercept = intercept;
        // The callback gets only the ENetHost, so this static map leads it back to the
        // LossyClient.
        clients()[host] = this;
    }
    ~LossyClient() {
        clients().erase(host);
        enet_host_destroy(host);
    }

    static std::map<ENetHost*, LossyClient*>& clients() {
        static std::map<ENetHost*, LossyClient*> all;
        return all;
    }
    static int intercept(ENetHost* host, ENetEvent*) {
        LossyClient* self = clients()[host];
        if (!carries_unsequenced(host))
            return 0;
        // seen counts unsequenced datagrams in arrival order, lost or not, and lose decides by
        // that number.
        return self->lose(self->seen++) ? 1 : 0;
    }
    void service() {
        ENetEvent event;
        while (enet_host_service(host, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_CONNECT)
                connected = true;
            if (event.type != ENET_EVENT_TYPE_RECEIVE)
                continue;
            // Decodes with the same decoder as a real client and keeps only the round number each
            // snapshot carries in its first ping.
            std::unique_ptr<Packet> packet(read_server_packet(
                reinterpret_cast<char*>(event.packet->data), unsigned(event.packet->dataLength)));
            if (packet && packet->type == PACKET_WORLD)
                received.push_back(static_cast<WorldPacket&>(*packet).players[0].ping);
            enet_packet_destroy(event.packet);
        }
    }
    // As if it had just taken datagram `group`.
    void took(enet_uint16 group) {
        ENetPeer* peer = &host->peers[0];
        // The window base is group rounded down to a multiple of the window size, and only group's
        // own bit is set. With ENet's 1024-wide window, group 33000 gives base 32768 and sets bit
        // 8 of word 7 (232 = 7 * 32 + 8).
        peer->incomingUnsequencedGroup =
            enet_uint16(group - group % ENET_PEER_UNSEQUENCED_WINDOW_SIZE);
        std::memset(peer->unsequencedWindow, 0, sizeof peer->unsequencedWindow);
        unsigned index = group % ENET_PEER_UNSEQUENCED_WINDOW_SIZE;
        peer->unsequencedWindow[index / 32] |= 1u << (index % 32);
    }

    ENetHost* host;
    std::function<bool(int)> lose;
    int seen = 0;
    bool connected = false;
    std::vector<int> received; // the broadcasts that arrived, by number
};

} // namespace

TEST(Network, UnsequencedBroadcastsReachStockPeersAfterAnyRunOfLosses) {
    // Players whose counters stand anywhere around the circle (a newcomer
    // or one who rejoins starts at 0), and losses of the datagrams that
    // carry the jumps: whatever comes after the last loss arrives. Sped-up
    // games give an interval between broadcasts, so that the counters do
    // meet, with every run of losses shorter than the interval.
    const double real = 1.0 / 30.0, sped = UNSEQUENCED_JUMP_INTERVAL / 4.0;
    // first(n) loses the first n unsequenced datagrams; every_other loses the even-numbered ones
    // below 24.
    auto first = [](int n) { return [n](int i) { return i < n; }; };
    auto none = [](int) { return false; };
    auto every_other = [](int i) { return i < 24 && i % 2 == 0; };
    struct Case {
        const char* name;
        std::vector<enet_uint16> groups;
        std::vector<std::function<bool(int)>> losses; // per player
        double step;                                  // clock seconds per broadcast
        bool meet;                                    // all in step at the end
    };
    const Case cases[] = {
        {"old player loses the first jump", {33000, 0}, {first(1), none}, real, false},
        {"close by", {100, 0}, {first(1), none}, real, true},
        {"a quarter ahead", {20000, 0}, {first(1), none}, real, false},
        {"more than half ahead", {50000, 0}, {first(1), none}, real, true},
        {"newcomer loses the first jump", {33000, 0}, {none, first(1)}, real, false},
        {"both lose a run", {40000, 0}, {first(30), first(30)}, real, false},
        {"across the wrap", {65530, 30000, 0}, {first(2), first(2), first(2)}, real, false},
        {"several join at once",
         {33000, 33000, 0, 0, 5},
         {first(3), every_other, first(1), none, first(2)},
         real,
         false},
        {"a long game", {33000, 0}, {first(3), first(3)}, sped, true},
        {"a long game, spread around",
         {0, 21000, 42000},
         {every_other, first(3), every_other},
         sped,
         true},
    };
    const int broadcasts = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = make_server();
        double clock = 0.0;
        server->clock = [&] { return clock; };
        std::vector<std::unique_ptr<LossyClient>> clients;
        for (size_t i = 0; i < c.groups.size(); i++) {
            clients.push_back(std::make_unique<LossyClient>(c.losses[i]));
            ENetAddress address = loopback(server->port());
            ASSERT_NE(enet_host_connect(clients.back()->host, &address, NETWORK_CHANNELS,
                                        PROTOCOL_VERSION),
                      nullptr);
        }
        auto serve = [&] {
            for (auto& client : clients)
                client->service();
        };
        ASSERT_TRUE(poll({server.get()}, [&] {
            serve();
            return server->log.connects == int(clients.size()) &&
                   std::all_of(clients.begin(), clients.end(),
                               [](auto& client) { return client->connected; });
        }));
        ASSERT_EQ(server->peers.size(), clients.size());
        std::vector<NetworkPeer*> peers;
        for (size_t i = 0; i < clients.size(); i++) {
            // The client's peer knows its slot on the server.
            auto slot = clients[i]->host->peers[0].outgoingPeerID;
            auto it = std::find_if(server->peers.begin(), server->peers.end(),
                                   [&](NetworkPeer* p) { return p->peer->incomingPeerID == slot; });
            ASSERT_NE(it, server->peers.end());
            NetworkPeer* peer = *it;
            peers.push_back(peer);
            open_throttle(peer->peer);
            // Server counter and client window start at the same group, as if the player had
            // already taken that many datagrams.
            peer->peer->outgoingUnsequencedGroup = c.groups[i];
            clients[i]->took(c.groups[i]);
        }
        std::vector<int> last_lost(clients.size(), -1);
        for (int round = 0; round < broadcasts; round++, clock += c.step) {
            // Round numbers match datagram numbers here because each round sends one unsequenced
            // datagram per client.
            for (size_t i = 0; i < clients.size(); i++)
                if (c.losses[i](round))
                    last_lost[i] = round;
            WorldPacket snapshot;
            snapshot.players.resize(1);
            snapshot.players[0].ping = uint16_t(round);
            ASSERT_EQ(server->broadcast(snapshot, [](NetworkPeer*) { return true; }),
                      clients.size());
            server->flush();
            // Each datagram is taken, lost or dropped before the next.
            ASSERT_TRUE(poll({server.get()},
                             [&] {
                                 serve();
                                 return std::all_of(
                                     clients.begin(), clients.end(),
                                     [&](auto& client) { return client->seen > round; });
                             }))
                << "round " << round;
        }
        for (size_t i = 0; i < clients.size(); i++) {
            SCOPED_TRACE("player " + std::to_string(i));
            std::vector<int> expected;
            // Every round after the last loss must arrive in order; rounds at or before it are
            // removed, because whether they arrive is not checked.
            for (int round = last_lost[i] + 1; round < broadcasts; round++)
                expected.push_back(round);
            std::vector<int> after(clients[i]->received);
            after.erase(std::remove_if(after.begin(), after.end(),
                                       [&](int round) { return round <= last_lost[i]; }),
                        after.end());
            EXPECT_EQ(after, expected);
        }
        // Only cases where the counters have time to meet check that all peers end in step.
        if (c.meet) {
            for (NetworkPeer* peer : peers)
                EXPECT_EQ(peer->peer->outgoingUnsequencedGroup,
                          peers[0]->peer->outgoingUnsequencedGroup);
        }
    }
}
