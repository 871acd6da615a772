/*
 * Measures the cost of the network protocol: encoding and decoding a 32-player snapshot and lists
 * of built blocks, and one message's round trip between two hosts over loopback. encode_benchmark
 * builds and releases a fresh ENet packet per iteration. decode_benchmark serialises once and
 * times only the parsing. EchoHost makes an EchoPeer for each connection, all sharing the host's
 * received counter, and only the host created with answer set replies to each message.
 */
#include "protocol/network.h"

#include <benchmark/benchmark.h>
#include <memory>

namespace {

WorldPacket make_snapshot() {
    WorldPacket world;
    for (int i = 0; i < 32; i++) {
        PlayerData p;
        p.id = uint8_t(i);
        p.position = glm::vec3(i * 32.0f, 100.0f, 64.0f);
        p.velocity = glm::vec3(1.0f, 2.0f, 0.0f);
        p.walking = true;
        p.walk_angle = 45.0f;
        p.look_angle = 90.0f;
        p.ping = 50;
        world.players.push_back(p);
        EntityData e;
        e.id = uint8_t(i);
        e.position = glm::vec3(0.0f, i * 10.0f, 0.0f);
        world.entities.push_back(e);
    }
    return world;
}

BuildBlocks make_blocks(int n) {
    BuildBlocks blocks;
    blocks.blocks.resize(size_t(n));
    for (int i = 0; i < n; i++) {
        // 100 blocks per row, 32 units apart: block 250 goes to column 50, row 2, at (1600, 64,
        // 32).
        blocks.blocks[size_t(i)].position = glm::vec3(i % 100, i / 100, 1) * 32.0f;
        blocks.blocks[size_t(i)].color = RGBColor(i, i * 3, i * 7);
    }
    return blocks;
}

// As the server sends a message: encoded into an ENet packet.
void encode_benchmark(benchmark::State& state, Packet& packet) {
    size_t bytes = 0;
    for (auto _ : state) {
        ENetPacket* encoded = make_enet_packet(packet);
        // Each iteration encodes the same packet, so the size kept from the last one stands for
        // all of them.
        bytes = encoded->dataLength;
        benchmark::DoNotOptimize(encoded->data);
        // Releasing inside the loop puts both the allocation and the freeing in the measured time.
        release_enet_packet(encoded);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
    state.counters["bytes"] = double(bytes);
}

void decode_benchmark(benchmark::State& state, Packet& packet) {
    DataStream stream;
    // Serialised once outside the loop; stream.size is the byte count credited per iteration.
    write_packet(packet, stream);
    for (auto _ : state) {
        std::unique_ptr<Packet> decoded(read_server_packet(stream.data, stream.size));
        benchmark::DoNotOptimize(decoded.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * stream.size));
}

void BM_WorldPacketEncode(benchmark::State& state) {
    WorldPacket world = make_snapshot();
    encode_benchmark(state, world);
}
BENCHMARK(BM_WorldPacketEncode);

void BM_WorldPacketDecode(benchmark::State& state) {
    WorldPacket world = make_snapshot();
    decode_benchmark(state, world);
}
BENCHMARK(BM_WorldPacketDecode);

void BM_BuildBlocksEncode(benchmark::State& state) {
    BuildBlocks blocks = make_blocks(int(state.range(0)));
    encode_benchmark(state, blocks);
    // With Complexity(oN), the library fits the times of the 10,000 and 50,000 runs to a linear
    // curve in this N.
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_BuildBlocksEncode)->Arg(10000)->Arg(50000)->Complexity(benchmark::oN);

void BM_BuildBlocksDecode(benchmark::State& state) {
    BuildBlocks blocks = make_blocks(int(state.range(0)));
    decode_benchmark(state, blocks);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_BuildBlocksDecode)->Arg(10000)->Arg(50000)->Complexity(benchmark::oN);

class EchoPeer : public NetworkPeer {
public:
    // received refers to the host's counter, so every peer of a host adds to one total that the
    // round trip watches.
    EchoPeer(NetworkHost* host, ENetPeer* peer, int& received)
        : NetworkPeer(host, peer), received(received) {}
    bool on_connect() override {
        connected = true;
        return true;
    }
    void on_packet(Packet&) override {
        received++;
        // The server answers each client message with a server message.
        if (answer) {
            HPPacket hp;
            hp.hp = 100;
            send_packet(hp);
        }
    }
    int& received;
    bool answer = false;
    bool connected = false;
};

class EchoHost : public NetworkHost {
public:
    EchoHost(int port, PacketDecoder decoder, bool answer)
        : NetworkHost(port, decoder), answer(answer) {}
    NetworkPeer* create_peer(ENetPeer* peer, bool) override {
        auto* p = new EchoPeer(this, peer, received);
        p->answer = answer;
        // last keeps the most recent peer; the round trip sends through the client's and waits on
        // both.
        last = p;
        return p;
    }
    int received = 0;
    bool answer;
    EchoPeer* last = nullptr;
};

// One small reliable message to the server and its answer back, over
// loopback, both hosts serviced without waiting.
void BM_LoopbackRoundTrip(benchmark::State& state) {
    EchoHost server(0, read_client_packet, true);
    // The server decodes client messages and answers them; the client decodes server messages and
    // stays silent.
    EchoHost client(-1, read_server_packet, false);
    client.connect("127.0.0.1", server.host->address.port);
    // Neither host waits in update(0), so this spins until both sides have a peer whose on_connect
    // has run.
    while (!(client.last && client.last->connected && server.last && server.last->connected)) {
        server.update(0);
        client.update(0);
    }
    ClientSetTeam team;
    team.team = 1;
    for (auto _ : state) {
        // The loop ends once the client's count rises, so each iteration covers the message out
        // and the HPPacket back.
        int before = client.received;
        client.last->send_packet(team);
        client.flush();
        while (client.received == before) {
            server.update(0);
            client.update(0);
        }
    }
}
BENCHMARK(BM_LoopbackRoundTrip)->UseRealTime();

} // namespace
