// The host: snapshots, the loop and its end, and the real program.

#include "open_throttle.h"
#include "program_fixture.h"
#include "protocol/compressor.h"
#include "server_fixture.h"

#include <cerrno>
#include <cmath>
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
    open_throttle(peer(b)->peer);
    size_t mb = b.mark();
    size_t mw = waiting.mark();
    // Ten seconds of ticks, with the loop's own accumulator.
    for (int i = 0; i < 600; i++) {
        host->update_world(STEP);
        host->update_snapshots(STEP);
        host->update(0);
        a.service();
        b.service();
        waiting.service();
    }
    ASSERT_TRUE(b.wait([&] { return b.count<WorldPacket>(mb) >= 299; }, 60.0))
        << b.count<WorldPacket>(mb);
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

// Longer than any test runs, in ENet's milliseconds.
constexpr enet_uint32 NO_PING = 3600 * 1000;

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
    }
    // Every snapshot goes out, however loaded the machine, and nothing but
    // snapshots: no ping, whose timing is the wall clock's, interleaves.
    std::vector<size_t> marks;
    for (TestClient* player : players) {
        open_throttle(peer(*player)->peer);
        enet_peer_ping_interval(peer(*player)->peer, NO_PING);
        enet_peer_ping_interval(player->peer, NO_PING);
        marks.push_back(player->mark());
    }
    size_t sent = 0;
    for (int i = 0; i < 300; i++) {
        for (size_t p = 0; p < players.size(); p++)
            character(*players[p])->set_walk(true, float(i * 3 + int(p) * 45));
        host->update_world(STEP);
        // Each snapshot takes 1/30 s from the accumulator.
        double before = host->snapshot_time + STEP;
        host->update_snapshots(STEP);
        sent += size_t(std::lround((before - host->snapshot_time) / SNAPSHOT_TIME));
        host->update(0);
        for (TestClient* player : players)
            player->service();
    }
    EXPECT_EQ(sent, 150u);
    for (size_t p = 0; p < players.size(); p++) {
        TestClient& player = *players[p];
        EXPECT_TRUE(player.wait([&] { return player.count<WorldPacket>(marks[p]) >= sent; }, 60.0))
            << "player " << p << ": " << player.count<WorldPacket>(marks[p]) << " of " << sent;
    }
    settle();
    enet->compressor = own;
    EXPECT_GT(checked.datagrams, int(8 * sent));
    EXPECT_EQ(checked.mismatches, 0);
    // Snapshots to players who joined together repeat one another.
    EXPECT_GT(checked.server->hits, 300u);
    // And the players can read every one.
    for (size_t p = 0; p < players.size(); p++) {
        EXPECT_EQ(players[p]->count<WorldPacket>(marks[p]), sent);
        EXPECT_EQ(players[p]->undecodable, 0);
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

    // Ready once it says so: the game has started by then.
    ASSERT_TRUE(wait_output("Running Zandrel Korvash on " + port_text + "\n")) << output();
    EXPECT_LT(output().find("started\n"), output().find("Running Zandrel Korvash")) << output();
    TestClient client;
    ASSERT_TRUE(client.connect(port, PROTOCOL_VERSION, 30.0)) << output();
    ASSERT_TRUE(client.join("bot", 30.0));
    EXPECT_EQ(client.find<ServerInfo>()->map, "test");

    kill(pid, SIGINT);
    EXPECT_EQ(wait_exit(), 0) << output();
    std::string log = output();
    EXPECT_NE(log.find("New player: bot"), std::string::npos) << log;
}

// A server without its game would hold players in an empty world: it stops
// at once and says why, whatever kept the script from loading.
TEST_F(ProgramTest, StopsWhenItsGameScriptCannotBeLoaded) {
    struct Case {
        const char* name;
        const char* base; // null: no server/ at all
        const char* error;
    } cases[] = {
        {"no server folder", nullptr, "ModuleNotFoundError: No module named 'base'"},
        {"an import that fails", "import no_such_module\n",
         "ModuleNotFoundError: No module named 'no_such_module'"},
        {"create_server raising", "def create_server(capsule):\n    raise ValueError('no')\n",
         "ValueError: no"},
        {"create_server giving None", "def create_server(capsule):\n    return None\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir.file("server"));
        if (c.base != nullptr)
            dir.write("server/base.py", c.base);
        launch(std::to_string(free_port()).c_str());
        EXPECT_EQ(wait_exit(), 1) << output();
        std::string log = output();
        EXPECT_NE(log.find(c.error), std::string::npos) << log;
        EXPECT_NE(log.find("Could not load server script from ./server/\n"), std::string::npos)
            << log;
        EXPECT_NE(log.find("Stopping: no game script loaded from ./server/"), std::string::npos)
            << log;
        EXPECT_EQ(log.find("Running Zandrel Korvash"), std::string::npos) << log;
    }
}

// Nor does a server whose game found no map to play.
TEST_F(ProgramTest, StopsWhenItsGameLoadsNoMap) {
    const char* source = std::getenv("ZK_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "run through ctest, or set ZK_SOURCE_DIR";
    struct Case {
        const char* name;
        const char* base; // null: the shipped game
        const char* said;
    } cases[] = {
        {"the shipped game with no maps", nullptr, "No map to play in data/maps"},
        {"a script naming a missing map",
         "from zklib import server\n"
         "class Game(server.Server):\n"
         "    def on_start(self):\n"
         "        self.set_map('none')\n"
         "def create_server(capsule):\n"
         "    return Game(capsule)\n",
         "Could not load map: data/maps/none.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir.file("data/maps"));
        std::filesystem::remove_all(dir.file("server"));
        if (c.base != nullptr)
            dir.write("server/base.py", c.base);
        else
            std::filesystem::copy(std::filesystem::path(source) / "server", dir.file("server"),
                                  std::filesystem::copy_options::recursive);
        launch(std::to_string(free_port()).c_str());
        EXPECT_EQ(wait_exit(), 1) << output();
        std::string log = output();
        EXPECT_NE(log.find(c.said), std::string::npos) << log;
        EXPECT_NE(log.find("Stopping: the game script loaded no map"), std::string::npos) << log;
        EXPECT_EQ(log.find("Running Zandrel Korvash"), std::string::npos) << log;
    }
}

// With its port held by another program the server says so and starts
// nothing: no game, and no line that would tell a waiting player it is up.
TEST_F(ProgramTest, StopsWhenItsPortIsTaken) {
    enet_initialize();
    ENetAddress address;
    address.host = ENET_HOST_ANY;
    address.port = 0;
    ENetHost* holder = enet_host_create(&address, 1, 1, 0, 0);
    ASSERT_NE(holder, nullptr);
    std::string port_text = std::to_string(holder->address.port);
    launch(port_text.c_str());
    int status = wait_exit();
    enet_host_destroy(holder);
    enet_deinitialize();

    EXPECT_EQ(status, 1) << output();
    std::string log = output();
    EXPECT_NE(log.find("Could not open UDP port " + port_text), std::string::npos) << log;
    EXPECT_EQ(log.find("started\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Running Zandrel Korvash"), std::string::npos) << log;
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
    ASSERT_TRUE(wait_output("Running Zandrel Korvash on " + port_text + "\n")) << output();
    kill(pid, SIGINT);
    EXPECT_EQ(wait_exit(), 0) << output();
}
