// The host: snapshots, the loop and its end, and the real program.

#include "program_fixture.h"
#include "protocol/compressor.h"
#include "server_fixture.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

TEST_F(ServerTest, SnapshotsGoOutThirtyTimesASecondToJoinedPlayers) {
    start();
    TestClient& a = join("walker");
    TestClient& b = join("watcher");
    TestClient& waiting = connect_client();
    spawn(a, 1);
    size_t mb = b.mark();
    size_t mw = waiting.mark();
    // Ten seconds of ticks, with the loop's own accumulator.
    for (int i = 0; i < 600; i++) {
        host->update_world(STEP);
        host->update_snapshots(STEP);
        host->update(0);
        b.service();
        waiting.service();
    }
    settle();
    size_t snapshots = 0;
    for (size_t i = mb; i < b.received.size(); i++) {
        const test_support::Received& entry = b.received[i];
        if (entry.packet->type != PACKET_WORLD)
            continue;
        snapshots++;
        EXPECT_EQ(entry.channel, 2);
        EXPECT_TRUE(entry.unsequenced);
    }
    EXPECT_GE(snapshots, 299u);
    EXPECT_LE(snapshots, 300u);
    EXPECT_EQ(waiting.count<WorldPacket>(mw), 0u);

    WorldPacket* last = b.all<WorldPacket>(mb).back();
    ASSERT_EQ(last->players.size(), 2u);
    EXPECT_EQ(last->players[0].id, a.id);
    EXPECT_EQ(last->players[1].id, b.id);
    // The train is the one moving entity.
    ASSERT_EQ(last->entities.size(), 1u);
    auto* train = host->get_named_object("train1");
    ASSERT_NE(train, nullptr);
    EXPECT_EQ(last->entities[0].id, static_cast<World::Entity*>(train)->id);
}

// Stands in front of the server's compressor and compresses every datagram
// a second time with a plain range coder of its own.
struct CheckedCompressor {
    RepeatCompressor* server = nullptr;
    void* plain = enet_range_coder_create();
    std::vector<enet_uint8> scratch;
    int datagrams = 0;
    int mismatches = 0;

    ~CheckedCompressor() { enet_range_coder_destroy(plain); }

    static size_t ENET_CALLBACK _compress(void* context, const ENetBuffer* buffers, size_t count,
                                          size_t in_limit, enet_uint8* out, size_t out_limit) {
        auto* self = static_cast<CheckedCompressor*>(context);
        size_t size = self->server->compress(buffers, count, in_limit, out, out_limit);
        self->scratch.assign(out_limit, 0);
        size_t expected = enet_range_coder_compress(self->plain, buffers, count, in_limit,
                                                    self->scratch.data(), out_limit);
        self->datagrams++;
        if (size != expected || std::memcmp(out, self->scratch.data(), size) != 0)
            self->mismatches++;
        return size;
    }
    static size_t ENET_CALLBACK _decompress(void* context, const enet_uint8* in, size_t in_limit,
                                            enet_uint8* out, size_t out_limit) {
        return static_cast<CheckedCompressor*>(context)->server->decompress(in, in_limit, out,
                                                                            out_limit);
    }
};

TEST_F(ServerTest, EveryDatagramLeavesAsTheRangeCoderWritesIt) {
    start();
    ENetHost* enet = host->host;
    CheckedCompressor checked;
    checked.server = static_cast<RepeatCompressor*>(enet->compressor.context);
    ENetCompressor callbacks = {&checked, CheckedCompressor::_compress,
                                CheckedCompressor::_decompress, nullptr};
    // The server's own compressor stays alive inside `checked` until the
    // end, when it goes back to the host that owns it.
    ENetCompressor own = enet->compressor;
    enet->compressor = callbacks;

    std::vector<TestClient*> players;
    for (int i = 0; i < 8; i++) {
        players.push_back(&join("player" + std::to_string(i)));
        spawn(*players.back(), 1 + i % 2);
        // Every snapshot goes out, however loaded the machine.
        enet_peer_throttle_configure(peer(*players.back())->peer,
                                     ENET_PEER_PACKET_THROTTLE_INTERVAL, 0, 0);
    }
    for (int i = 0; i < 300; i++) {
        for (size_t p = 0; p < players.size(); p++)
            character(*players[p])->set_walk(true, float(i * 3 + int(p) * 45));
        host->update_world(STEP);
        host->update_snapshots(STEP);
        host->update(0);
        for (TestClient* player : players)
            player->service();
    }
    settle();
    enet->compressor = own;
    EXPECT_GT(checked.datagrams, 8 * 150);
    EXPECT_EQ(checked.mismatches, 0);
    // Snapshots to players who joined together repeat one another.
    EXPECT_GT(checked.server->hits, 300u);
    // And the players can read them.
    for (TestClient* player : players) {
        EXPECT_GT(player->count<WorldPacket>(), 100u);
        EXPECT_EQ(player->undecodable, 0);
    }
}

TEST_F(ServerTest, AJumpAppearsInOneSnapshotOnly) {
    start();
    TestClient& a = join("jumper");
    spawn(a, 1);
    size_t mark = a.mark();
    character(a)->jumped = true;
    host->send_world_packet();
    host->send_world_packet();
    ASSERT_TRUE(a.wait([&] { return a.count<WorldPacket>(mark) == 2; }));
    std::vector<WorldPacket*> snapshots = a.all<WorldPacket>(mark);
    EXPECT_TRUE(snapshots[0]->players[0].jump);
    EXPECT_FALSE(snapshots[1]->players[0].jump);
}

TEST_F(ServerTest, SigintEndsTheLoopAfterTheTick) {
    start();
    script->on_update = [this](float) {
        if (script->updates == 3)
            std::raise(SIGINT);
    };
    host->run();
    EXPECT_TRUE(host->closed);
    EXPECT_EQ(script->updates, 3);
}

TEST_F(ProgramTest, ServesPlayersAndEndsCleanlyOnSigint) {
    uint16_t port = free_port();
    ASSERT_NE(port, 0);
    std::string port_text = std::to_string(port);
    // PORT wins over the argument.
    launch(port_text.c_str(), {"1"});
    ASSERT_GT(pid, 0);

    ASSERT_TRUE(wait_output("started\n")) << output();
    TestClient client;
    ASSERT_TRUE(client.connect(port)) << output();
    ASSERT_TRUE(client.join("bot"));
    EXPECT_EQ(client.find<ServerInfo>()->map, "test");

    kill(pid, SIGINT);
    EXPECT_EQ(wait_exit(), 0) << output();
    std::string log = output();
    EXPECT_NE(log.find("Running Zandrel Korvash on " + port_text + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("New player: bot"), std::string::npos) << log;
}

TEST_F(ProgramTest, PortFromTheEnvironmentOrTheArgument) {
    // Anything but a number from 1 to 65535 gets the usage line, and the
    // program does not start.
    const std::vector<std::pair<const char*, const char*>> refused = {
        {"abc", nullptr}, {nullptr, "--help"}, {"70000", nullptr}, {nullptr, "-1"},
        {"0", nullptr},   {"12ab", nullptr},   {"", nullptr},      {nullptr, "99999999999"}};
    for (const auto& [env, arg] : refused) {
        std::vector<std::string> args;
        if (arg != nullptr)
            args.push_back(arg);
        launch(env, args);
        std::string given = env != nullptr ? env : arg;
        EXPECT_EQ(wait_exit(), 1) << given;
        EXPECT_NE(output().find("Invalid port: " + given + "\n"), std::string::npos) << output();
        EXPECT_NE(output().find("Usage: "), std::string::npos) << output();
        EXPECT_EQ(output().find("Running Zandrel Korvash"), std::string::npos) << output();
    }

    // Without PORT the argument counts.
    std::string port_text = std::to_string(free_port());
    launch(nullptr, {port_text});
    ASSERT_TRUE(wait_output("started\n")) << output();
    EXPECT_NE(output().find("Running Zandrel Korvash on " + port_text + "\n"), std::string::npos)
        << output();
    kill(pid, SIGINT);
    EXPECT_EQ(wait_exit(), 0) << output();
}
