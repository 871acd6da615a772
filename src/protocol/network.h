#pragma once

#include "protocol/packet.h"

#include <cmath>
#include <cstdint>
#include <enet/enet.h>
#include <functional>
#include <string>
#include <vector>

// Sent as the connect data of every outgoing connection; both ends must
// agree on it.
constexpr enet_uint32 PROTOCOL_VERSION = 41;
constexpr size_t NETWORK_CHANNELS = 4;
constexpr size_t SERVER_PEER_COUNT = 32;
// Where servers listen and clients connect unless told otherwise.
constexpr int DEFAULT_PORT = 7777;

// The disconnect data a server answers a client's protocol version with:
// 2 when the client is newer, 1 when it is older, 0 when they match.
enet_uint32 version_refusal(enet_uint32 client_version);

class NetworkHost;
class NetworkPeer;

// ENet numbers each peer's unsequenced datagrams on its own, so the same
// message to two peers that joined at different times differs in that
// number, and in every byte the range coder writes after it. This moves the
// counters of `peers` forward toward a common value, so that they count in
// step afterwards, but never so that a receiver could drop what follows a
// run of lost datagrams as stale: a receiver takes a group less than half
// the number space past the start of its window (which lies up to 1,023
// below the last group it took), so each counter jumps at most a quarter of
// the space, and not again within UNSEQUENCED_JUMP_INTERVAL seconds of
// `now`. Peers far apart meet within a few intervals.
void align_unsequenced_groups(NetworkPeer* const* peers, size_t count, double now);

// Longer than any run of losses a connection lives through: ENet gives up a
// connection whose acknowledgements stop for its 30 s timeout, noticing it
// at retransmissions whose waits double, so within about twice that; the
// client's own watch gives up after 7 s. A run of losses that spans two
// jumps of one counter has ended the connection first.
constexpr double UNSEQUENCED_JUMP_INTERVAL = 120.0;

class NetworkPeer {
public:
    // `peer` is null for an outgoing attempt that failed before it reached
    // ENet (an unresolvable name); such a peer sends nothing and gets its
    // on_disconnect(0) at the host's next update.
    NetworkPeer(NetworkHost* host, ENetPeer* peer);
    virtual ~NetworkPeer();
    NetworkPeer(const NetworkPeer&) = delete;
    NetworkPeer& operator=(const NetworkPeer&) = delete;

    virtual bool on_connect() { return true; }
    virtual void on_packet(Packet&) {}
    virtual void on_disconnect(unsigned) {}
    // A message from this peer that the decoder refused; the base prints
    // why.
    virtual void on_rejected(const PacketError& error);

    void send_packet(Packet& packet);
    // Queues an already encoded packet (see make_enet_packet); returns
    // whether ENet took a reference to it.
    bool send_raw(ENetPacket* packet, uint8_t channel);

    // now: the connection ends at once and no on_disconnect follows; the
    // object stays usable until the host's next update, which deletes it.
    // Otherwise a graceful disconnect whose on_disconnect comes later.
    void disconnect(bool now);

    // True once disconnect(true) has dropped this peer.
    bool is_dropped() const { return dropped; }

    // ENet gives this connection up no sooner than `ms` without an
    // acknowledgement, whatever round trips it measured (by default, 5 s
    // can be enough on a fast link). It looks only when a retransmission
    // falls due, so it may also take far longer, minutes once a stall has
    // stretched its estimate: a caller that needs a bound watches arrivals.
    void set_timeout(unsigned ms);
    // Changes whenever anything arrives on this connection (a message, an
    // acknowledgement, a ping's answer): compared between two frames, it
    // tells whether the other end was heard in between. 0 without one.
    uint64_t arrivals() const;

    NetworkHost* host;
    ENetPeer* peer;

private:
    friend class NetworkHost;
    friend void align_unsequenced_groups(NetworkPeer* const*, size_t, double);
    // Queues on ENet, whatever the host's holding.
    bool enqueue(ENetPacket* packet, uint8_t channel);
    // Hands what the host held back for this peer to ENet, in order.
    void release_held();
    void drop_held();

    bool outgoing = false;
    bool connected = false;
    bool unresolved = false;
    bool dropped = false;
    // Packets waiting for the host's next flush while it holds them back,
    // each with a reference of its own.
    struct Held {
        ENetPacket* packet;
        uint8_t channel;
    };
    std::vector<Held> held;
    // When align_unsequenced_groups last moved this peer's counter.
    double group_jumped_at = -INFINITY;
};

class NetworkHost {
public:
    // Port -1 makes a client host with one peer slot; any other port a
    // server host with SERVER_PEER_COUNT slots bound to it (0 picks a free
    // port, then found in host->address.port). `read_packet` decodes what
    // this program receives: read_client_packet on the server,
    // read_server_packet on the client.
    NetworkHost(int port, PacketDecoder read_packet);
    virtual ~NetworkHost();
    NetworkHost(const NetworkHost&) = delete;
    NetworkHost& operator=(const NetworkHost&) = delete;

    // The factory of peer objects. For an incoming connection the client's
    // connect data is in peer->eventData. Null refuses the object.
    virtual NetworkPeer* create_peer(ENetPeer* peer, bool outgoing) = 0;

    // The object for a new outgoing connection: on_connect follows when it
    // is established, on_disconnect when it fails. Null when this host has
    // no ENet host, ENet has no free slot, or the factory refused.
    NetworkPeer* connect(const std::string& address, int port);

    // Services ENet and dispatches events until a call of `timeout` ms
    // brings none, or until the call has taken service_budget_ms (at least
    // `timeout`) so that a flood cannot hold the caller. Peer objects may
    // be deleted in here.
    void update(unsigned timeout);
    // Serves events as they arrive for up to `seconds`, asleep in ENet's
    // socket between them: each burst is handled, in order, within the
    // service budget, and an idle host wakes only when a datagram comes or
    // the time is up (or a signal arrives, which ends the wait early).
    void wait(double seconds);
    // Makes the wait under way return as soon as the event being handled
    // is done.
    void end_wait() { wait_ended = true; }
    // Sends every queued packet now, those held back included.
    void flush();

    // While set, sequenced packets wait for the next flush instead of
    // leaving with whatever ENet sends next (acknowledgements during a
    // wait): a loop that flushes once a tick sends each player one datagram
    // a tick instead of one per message. Unsequenced packets promise no
    // order and go to ENet at once. Clearing it sends what waits.
    void hold_outgoing(bool hold);

    // ENet refuses, before reassembly, any message above `packet_bytes`
    // from a peer, and stops taking a peer's data while `waiting_bytes` of
    // it wait to be handled, so that no peer can make this host hold
    // megabytes. What this host sends is not limited.
    void limit_incoming(size_t packet_bytes, size_t waiting_bytes);

    // False when ENet could not be initialised or the host not created;
    // every operation is then harmless and does nothing.
    bool is_valid() const { return host != nullptr; }

    // Encodes a message once and queues the same ENet packet on every peer
    // of `peers`, in order, for which accept(NetworkPeer*) is true. Returns
    // how many took it. An unsequenced message leaves as the same datagram
    // to every receiver that has nothing else queued (see
    // align_unsequenced_groups), so the range coder codes it once.
    template <class Accept> unsigned broadcast(Packet& packet, Accept accept);

    ENetHost* host = nullptr;
    // Peer objects of incoming connections, in order of connection.
    std::vector<NetworkPeer*> peers;
    PacketDecoder read_packet;
    unsigned service_budget_ms = 4;
    // Seconds on a monotonic clock; tests turn it forward to see what a
    // long game does.
    std::function<double()> clock;

private:
    friend class NetworkPeer;

    NetworkPeer* find_owned(void* data) const;
    void forget(NetworkPeer* peer);
    void delete_dropped();
    void fail_unresolved();
    void release_held();
    // Aligns the unsequenced groups of the receivers of an unsequenced
    // broadcast.
    void align_receivers(const ENetPacket* packet);
    void dispatch(ENetEvent& event);
    bool wait_for_datagram(double seconds);

    // Every peer object this host made, incoming and outgoing, so that each
    // is freed exactly once.
    std::vector<NetworkPeer*> owned;
    // The last update stopped at its budget with events still waiting.
    bool backlog = false;
    bool holding = false;
    bool wait_ended = false;
    std::vector<NetworkPeer*> receivers;
    std::vector<NetworkPeer*> aligned;
};

// One ENet packet holding the encoded message with its delivery flags.
// Unsequenced messages too large for one datagram are fragmented
// unreliably rather than turned reliable.
ENetPacket* make_enet_packet(Packet& packet);
// Frees a packet from make_enet_packet that no peer took.
void release_enet_packet(ENetPacket* packet);

template <class Accept> unsigned NetworkHost::broadcast(Packet& packet, Accept accept) {
    ENetPacket* encoded = make_enet_packet(packet);
    receivers.clear();
    for (size_t i = 0; i < peers.size(); i++) {
        if (accept(peers[i]))
            receivers.push_back(peers[i]);
    }
    align_receivers(encoded);
    unsigned sent = 0;
    for (NetworkPeer* receiver : receivers) {
        if (receiver->send_raw(encoded, packet.channel))
            sent++;
    }
    release_enet_packet(encoded);
    return sent;
}
