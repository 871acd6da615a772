#include "protocol/network.h"

#include "protocol/compressor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <poll.h>
#include <string>

enet_uint32 version_refusal(enet_uint32 client_version) {
    if (client_version > PROTOCOL_VERSION)
        return 2;
    if (client_version < PROTOCOL_VERSION)
        return 1;
    return 0;
}

static bool enet_ready = false;

static bool initialize_enet() {
    if (enet_ready)
        return true;
    if (enet_initialize() != 0) {
        std::fprintf(stderr, "Could not initialize network\n");
        return false;
    }
    std::atexit(enet_deinitialize);
    enet_ready = true;
    return true;
}

ENetPacket* make_enet_packet(Packet& packet) {
    enet_uint32 flags = enet_uint32(packet.flags);
    // ENet would otherwise send every fragment of a large unsequenced
    // message reliably, stalling snapshots behind retransmissions. The flag
    // only matters once a message needs more than one datagram.
    if (!(flags & ENET_PACKET_FLAG_RELIABLE))
        flags |= ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT;
    // Written straight into ENet's buffer: a world of blocks is hundreds of
    // kilobytes, neither grown step by step nor copied.
    size_t size = 1 + packet.payload_size();
    ENetPacket* encoded = enet_packet_create(nullptr, size, flags);
    if (encoded == nullptr)
        return nullptr;
    DataStream stream(reinterpret_cast<char*>(encoded->data), unsigned(size));
    write_packet(packet, stream);
    return encoded;
}

void release_enet_packet(ENetPacket* packet) {
    if (packet != nullptr && packet->referenceCount == 0)
        enet_packet_destroy(packet);
}

NetworkPeer::NetworkPeer(NetworkHost* host, ENetPeer* peer) : host(host), peer(peer) {}

NetworkPeer::~NetworkPeer() {
    drop_held();
    if (peer != nullptr && peer->data == this)
        peer->data = nullptr;
    if (host != nullptr)
        host->forget(this);
}

static bool is_unsequenced(const ENetPacket* packet) {
    return (packet->flags & (ENET_PACKET_FLAG_RELIABLE | ENET_PACKET_FLAG_UNSEQUENCED)) ==
           ENET_PACKET_FLAG_UNSEQUENCED;
}

bool NetworkPeer::send_raw(ENetPacket* packet, uint8_t channel) {
    // ENet's range coder reads past an empty packet and crashes the sender.
    if (peer == nullptr || dropped || packet == nullptr || packet->dataLength == 0)
        return false;
    if (host == nullptr || !host->holding || is_unsequenced(packet))
        return enqueue(packet, channel);
    // What ENet would refuse now it would refuse at the flush.
    if (peer->state != ENET_PEER_STATE_CONNECTED || channel >= peer->channelCount)
        return false;
    packet->referenceCount++;
    held.push_back({packet, channel});
    return true;
}

bool NetworkPeer::enqueue(ENetPacket* packet, uint8_t channel) {
    // ENet checks what is sent against the limit meant for what arrives
    // (limit_incoming); what this program sends is its own and unlimited.
    ENetHost* enet_host = peer->host;
    size_t incoming_limit = enet_host->maximumPacketSize;
    enet_host->maximumPacketSize = ENET_HOST_DEFAULT_MAXIMUM_PACKET_SIZE;
    bool queued = enet_peer_send(peer, channel, packet) == 0;
    enet_host->maximumPacketSize = incoming_limit;
    return queued;
}

void NetworkPeer::release_held() {
    if (held.empty())
        return;
    std::vector<Held> waiting;
    waiting.swap(held);
    for (const Held& entry : waiting) {
        // Our reference goes as ENet takes its own, or the packet with it.
        entry.packet->referenceCount--;
        if (peer != nullptr && !dropped)
            enqueue(entry.packet, entry.channel);
        release_enet_packet(entry.packet);
    }
}

void NetworkPeer::drop_held() {
    for (const Held& entry : held) {
        entry.packet->referenceCount--;
        release_enet_packet(entry.packet);
    }
    held.clear();
}

void NetworkPeer::on_rejected(const PacketError& error) {
    std::string line = describe_packet_error(error);
    if (!line.empty())
        std::printf("%s\n", line.c_str());
}

void NetworkPeer::send_packet(Packet& packet) {
    if (peer == nullptr || dropped)
        return;
    ENetPacket* encoded = make_enet_packet(packet);
    send_raw(encoded, packet.channel);
    release_enet_packet(encoded);
}

void NetworkPeer::disconnect(bool now) {
    if (dropped)
        return;
    // ENet drops what is queued on either kind of disconnect.
    drop_held();
    if (now) {
        if (peer != nullptr) {
            enet_peer_disconnect_now(peer, 0);
            // ENet keeps `data` when it resets the slot; a later connection
            // in the same slot must not find this object there.
            if (peer->data == this)
                peer->data = nullptr;
        }
        dropped = true;
        unresolved = false;
        return;
    }
    if (peer == nullptr)
        return;
    enet_peer_disconnect(peer, 0);
    if (peer->state == ENET_PEER_STATE_DISCONNECTED) {
        // An attempt that was not yet established is dropped by ENet with no
        // event; the caller still expects its on_disconnect.
        if (peer->data == this)
            peer->data = nullptr;
        peer = nullptr;
        unresolved = true;
    }
}

void NetworkPeer::set_timeout(unsigned ms) {
    // The minimum equal to the maximum: ENet's shortcut for a link whose
    // retransmissions went unanswered many times over never fires earlier.
    if (peer != nullptr)
        enet_peer_timeout(peer, 0, ms, ms);
}

uint64_t NetworkPeer::arrivals() const {
    if (peer == nullptr || dropped)
        return 0;
    // The byte count restarts every second (ENet's bandwidth throttle);
    // the time of the last acknowledgement covers the moment it does.
    return uint64_t(peer->lastReceiveTime) << 32 | peer->incomingDataTotal;
}

// Not zk_get_time: hosts run on several threads (a server and its bots in
// one process), and that clock keeps shared state; alignment only needs
// differences on a clock that never steps.
static double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

NetworkHost::NetworkHost(int port, PacketDecoder read_packet)
    : read_packet(read_packet), clock(steady_seconds) {
    if (!initialize_enet())
        return;
    bool client = port == -1;
    ENetAddress address;
    address.host = ENET_HOST_ANY;
    address.port = enet_uint16(port);
    host = enet_host_create(client ? nullptr : &address, client ? 1 : SERVER_PEER_COUNT,
                            NETWORK_CHANNELS, 0, 0);
    if (host == nullptr) {
        std::fprintf(stderr, "Could not initialize host\n");
        return;
    }
    // The range coder's bytes, each distinct datagram compressed once.
    if (!RepeatCompressor::install(host))
        enet_host_compress_with_range_coder(host);
}

NetworkHost::~NetworkHost() {
    std::vector<NetworkPeer*> all;
    all.swap(owned);
    peers.clear();
    for (NetworkPeer* peer : all)
        delete peer;
    if (host != nullptr)
        enet_host_destroy(host);
}

NetworkPeer* NetworkHost::find_owned(void* data) const {
    if (data == nullptr)
        return nullptr;
    // Compared, never dereferenced: ENet may hand back a pointer to an
    // object that no longer exists.
    for (NetworkPeer* peer : owned) {
        if (peer == data)
            return peer;
    }
    return nullptr;
}

void NetworkHost::forget(NetworkPeer* peer) {
    peers.erase(std::remove(peers.begin(), peers.end(), peer), peers.end());
    owned.erase(std::remove(owned.begin(), owned.end(), peer), owned.end());
}

NetworkPeer* NetworkHost::connect(const std::string& address, int port) {
    if (host == nullptr)
        return nullptr;
    ENetAddress target;
    target.host = ENET_HOST_ANY;
    target.port = enet_uint16(port);
    if (enet_address_set_host(&target, address.c_str()) != 0) {
        // Nothing to connect to, but the caller learns of it the same way
        // as of a refused connection: on_disconnect at the next update.
        NetworkPeer* peer = create_peer(nullptr, true);
        if (peer == nullptr)
            return nullptr;
        peer->outgoing = true;
        peer->unresolved = true;
        owned.push_back(peer);
        return peer;
    }
    ENetPeer* enet_peer = enet_host_connect(host, &target, NETWORK_CHANNELS, PROTOCOL_VERSION);
    if (enet_peer == nullptr)
        return nullptr;
    enet_peer->data = nullptr;
    NetworkPeer* peer = create_peer(enet_peer, true);
    if (peer == nullptr) {
        enet_peer_reset(enet_peer);
        return nullptr;
    }
    peer->outgoing = true;
    owned.push_back(peer);
    enet_peer->data = peer;
    return peer;
}

void NetworkHost::delete_dropped() {
    for (;;) {
        auto it = std::find_if(owned.begin(), owned.end(),
                               [](NetworkPeer* peer) { return peer->dropped; });
        if (it == owned.end())
            return;
        delete *it;
    }
}

void NetworkHost::fail_unresolved() {
    auto pending = [](NetworkPeer* peer) { return peer->unresolved && !peer->dropped; };
    if (std::none_of(owned.begin(), owned.end(), pending))
        return;
    // Only those due now: a handler that retries at once gets its answer at
    // the next update, not in an endless loop here.
    std::vector<NetworkPeer*> due;
    std::copy_if(owned.begin(), owned.end(), std::back_inserter(due), pending);
    for (NetworkPeer* peer : due) {
        if (find_owned(peer) == nullptr || !pending(peer))
            continue;
        peer->unresolved = false;
        peer->on_disconnect(0);
        delete peer;
    }
}

void NetworkHost::dispatch(ENetEvent& event) {
    NetworkPeer* peer = find_owned(event.peer->data);
    if (peer != nullptr && peer->peer != event.peer)
        peer = nullptr;

    switch (event.type) {
    case ENET_EVENT_TYPE_CONNECT:
        if (peer != nullptr && peer->outgoing && !peer->connected) {
            peer->connected = true;
            peer->on_connect();
            return;
        }
        if (peer != nullptr) {
            // ENet reused the slot of a connection that ended unseen.
            peer->peer = nullptr;
            peer->dropped = true;
        }
        event.peer->data = nullptr;
        peer = create_peer(event.peer, false);
        if (peer == nullptr)
            return;
        peer->connected = true;
        event.peer->data = peer;
        owned.push_back(peer);
        peers.push_back(peer);
        peer->on_connect();
        return;
    case ENET_EVENT_TYPE_RECEIVE:
        if (peer != nullptr && !peer->dropped && read_packet != nullptr) {
            PacketError error;
            std::unique_ptr<Packet> packet(read_packet(reinterpret_cast<char*>(event.packet->data),
                                                       unsigned(event.packet->dataLength), &error));
            if (packet)
                peer->on_packet(*packet);
            else
                peer->on_rejected(error);
        }
        enet_packet_destroy(event.packet);
        return;
    case ENET_EVENT_TYPE_DISCONNECT:
        if (peer == nullptr) {
            event.peer->data = nullptr;
            return;
        }
        peer->on_disconnect(event.data);
        delete peer;
        return;
    case ENET_EVENT_TYPE_NONE:
        return;
    }
}

void NetworkHost::update(unsigned timeout) {
    delete_dropped();
    fail_unresolved();
    if (host == nullptr)
        return;
    using Clock = std::chrono::steady_clock;
    Clock::time_point start = Clock::now();
    std::chrono::milliseconds budget(std::max(timeout, service_budget_ms));
    ENetEvent event;
    backlog = false;
    while (enet_host_service(host, &event, timeout) > 0) {
        dispatch(event);
        delete_dropped();
        if (Clock::now() - start >= budget) {
            backlog = true;
            break;
        }
    }
}

void NetworkHost::wait(double seconds) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(std::max(seconds, 0.0)));
    wait_ended = false;
    while (host != nullptr && !wait_ended) {
        double left = std::chrono::duration<double>(end - Clock::now()).count();
        if (left <= 0.0)
            return;
        // What is left over from a flood is served at once.
        if (!backlog && !wait_for_datagram(left))
            return;
        update(0);
    }
}

bool NetworkHost::wait_for_datagram(double seconds) {
    // ENet's own wait counts whole milliseconds; a tick's deadline needs
    // finer steps than that.
    pollfd socket = {host->socket, POLLIN, 0};
    double whole = std::floor(seconds);
    timespec timeout;
    timeout.tv_sec = time_t(whole);
    timeout.tv_nsec = long((seconds - whole) * 1e9);
    return ppoll(&socket, 1, &timeout, nullptr) > 0;
}

void NetworkHost::limit_incoming(size_t packet_bytes, size_t waiting_bytes) {
    if (host == nullptr)
        return;
    host->maximumPacketSize = packet_bytes;
    host->maximumWaitingData = waiting_bytes;
}

void NetworkHost::flush() {
    release_held();
    if (host != nullptr)
        enet_host_flush(host);
}

void NetworkHost::hold_outgoing(bool hold) {
    holding = hold;
    if (!hold)
        release_held();
}

void NetworkHost::release_held() {
    // Peers are not deleted in here, so the list stands still.
    for (NetworkPeer* peer : owned)
        peer->release_held();
}

void NetworkHost::align_receivers(const ENetPacket* packet) {
    if (packet == nullptr || !is_unsequenced(packet))
        return;
    aligned.clear();
    for (NetworkPeer* receiver : receivers) {
        ENetPeer* peer = receiver->peer;
        if (peer != nullptr && !receiver->dropped && peer->state == ENET_PEER_STATE_CONNECTED)
            aligned.push_back(receiver);
    }
    align_unsequenced_groups(aligned.data(), aligned.size(), clock());
}

constexpr unsigned GROUP_SPACE = 0x10000;
// With one jump in any run of losses, the receiver still takes what follows
// after thousands of further datagrams lost in a row.
constexpr unsigned MAX_GROUP_JUMP = GROUP_SPACE / 4;

void align_unsequenced_groups(NetworkPeer* const* peers, size_t count, double now) {
    if (count < 2)
        return;
    // The counters sit on a circle; the common value is where the shortest
    // arc holding them all ends, so that no counter moves backwards.
    std::vector<unsigned> groups(count);
    for (size_t i = 0; i < count; i++)
        groups[i] = peers[i]->peer->outgoingUnsequencedGroup;
    std::sort(groups.begin(), groups.end());
    unsigned target = groups.back();
    unsigned widest = groups.front() + GROUP_SPACE - groups.back();
    for (size_t i = 0; i + 1 < count; i++) {
        unsigned gap = groups[i + 1] - groups[i];
        if (gap > widest) {
            widest = gap;
            target = groups[i];
        }
    }
    for (size_t i = 0; i < count; i++) {
        NetworkPeer* peer = peers[i];
        unsigned group = peer->peer->outgoingUnsequencedGroup;
        unsigned ahead = (target - group) & (GROUP_SPACE - 1);
        if (ahead == 0 || !(now - peer->group_jumped_at >= UNSEQUENCED_JUMP_INTERVAL))
            continue;
        peer->peer->outgoingUnsequencedGroup = enet_uint16(group + std::min(ahead, MAX_GROUP_JUMP));
        peer->group_jumped_at = now;
    }
}
