// The host: snapshots, the loop and its end, and the real program.

#include "server_fixture.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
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

// The real program, started in a directory of its own.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_support::write_test_map(dir, "test", default_objects());
        dir.write("data/gfx/train.vox", test_support::make_box_voxel(4, 4, 2));
        dir.write("server/base.py", R"(
from zklib import server


class Player(server.Character):
    pass


class Game(server.Server):
    master = False
    max_crates = 0
    crate_spawn_time = 30.0
    name = 'Test'

    def on_start(self):
        self.set_map('test')
        print('started', flush=True)

    def update(self, dt):
        pass

    def create_character(self, capsule):
        return Player(capsule)

    def on_intel_return(self):
        pass


def create_server(capsule):
    return Game(capsule)
)");
    }

    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    static std::string program() {
        const char* binary_dir = std::getenv("ZK_BINARY_DIR");
        if (binary_dir != nullptr)
            return std::string(binary_dir) + "/zk-server";
        char self[4096];
        ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
        if (n <= 0)
            return "zk-server";
        std::string path(self, size_t(n));
        return path.substr(0, path.rfind('/')) + "/zk-server";
    }

    // A port nobody listens on right now.
    static uint16_t free_port() {
        ENetAddress address;
        address.host = ENET_HOST_ANY;
        address.port = 0;
        ENetHost* probe = enet_host_create(&address, 1, 1, 0, 0);
        uint16_t port = probe != nullptr ? probe->address.port : 0;
        if (probe != nullptr)
            enet_host_destroy(probe);
        return port;
    }

    // Starts the program; `port_env` null leaves PORT unset.
    void launch(const char* port_env, const std::vector<std::string>& args = {}) {
        std::string binary = program();
        std::string log = dir.file("server.log");
        const char* source = std::getenv("ZK_SOURCE_DIR");
        std::filesystem::path suppressions =
            std::filesystem::path(source != nullptr ? source : ".") / "tests" / "lsan.supp";
        std::string lsan = "suppressions=" + std::filesystem::absolute(suppressions).string();
        pid = fork();
        if (pid == 0) {
            if (chdir(dir.path.c_str()) != 0)
                _exit(127);
            // The interpreter lives until the process ends, by design; a
            // sanitizer build must not count it as a leak of ours.
            setenv("LSAN_OPTIONS", lsan.c_str(), 1);
            if (port_env != nullptr)
                setenv("PORT", port_env, 1);
            else
                unsetenv("PORT");
            FILE* out = std::freopen(log.c_str(), "w", stdout);
            if (out == nullptr || dup2(fileno(stdout), 2) < 0)
                _exit(127);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(binary.c_str()));
            for (const std::string& arg : args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(binary.c_str(), argv.data());
            _exit(127);
        }
    }

    // The exit status, or -1 when the program is still running at the
    // deadline.
    int wait_exit(double timeout = 10.0) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(1000);
        }
        return -1;
    }

    // Polls the log until it holds `text`.
    bool wait_output(const std::string& text, double timeout = 10.0) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
        while (std::chrono::steady_clock::now() < deadline) {
            if (output().find(text) != std::string::npos)
                return true;
            usleep(1000);
        }
        return false;
    }

    std::string output() const {
        std::ifstream in(dir.file("server.log"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    test_support::TempDir dir;
    pid_t pid = -1;
};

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
    // Letters read as port 0, which picks a free one.
    launch("abc");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wait_output("started\n")) << output();
    EXPECT_NE(output().find("Running Zandrel Korvash on 0\n"), std::string::npos) << output();
    kill(pid, SIGINT);
    EXPECT_EQ(wait_exit(), 0) << output();

    // Out of range is refused rather than wrapped.
    launch("70000");
    EXPECT_EQ(wait_exit(), 1);
    EXPECT_NE(output().find("Invalid port: 70000"), std::string::npos) << output();
    launch(nullptr, {"-1"});
    EXPECT_EQ(wait_exit(), 1);

    // Without PORT the argument counts.
    std::string port_text = std::to_string(free_port());
    launch(nullptr, {port_text});
    ASSERT_TRUE(wait_output("started\n")) << output();
    EXPECT_NE(output().find("Running Zandrel Korvash on " + port_text + "\n"), std::string::npos)
        << output();
    kill(pid, SIGINT);
    EXPECT_EQ(wait_exit(), 0) << output();
}
