// The real zk-client on a private X server, driven from its main menu with
// synthetic X events, beside the real zk-server on this machine.

// Xlib's macros (None, Bool) break GoogleTest's headers when they come first.
#include <gtest/gtest.h>

#include "support/client_program.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using test_support::ChildProcess;
using test_support::ClientRun;

namespace {

constexpr const char* QUICK_CONFIG = "[client]\nsamples = 0\nvsync = false\n";

std::string source_dir() {
    const char* source = std::getenv("ZK_SOURCE_DIR");
    return source != nullptr ? source : ZK_DEFAULT_SOURCE_DIR;
}

// Whether some UDP socket of this machine is bound to `port`.
bool udp_port_bound(int port) {
    char wanted[8];
    std::snprintf(wanted, sizeof(wanted), ":%04X", port);
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line); // the column names
        while (std::getline(in, line)) {
            // "sl local_address rem_address ...", the address as HEX:PORT.
            std::istringstream fields(line);
            std::string slot, local;
            fields >> slot >> local;
            if (local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0)
                return true;
        }
    }
    return false;
}

} // namespace

TEST(MenuProgram, LocalButtonJoinsTheServerOnThisMachine) {
    ASSERT_TRUE(std::filesystem::exists(ClientRun::program())) << ClientRun::program();
    // The local button always means port 7777 on this machine.
    ASSERT_FALSE(udp_port_bound(7777)) << "something else holds UDP port 7777";

    // The shipped game, run where `make server` runs it.
    test_support::TempDir logs;
    ChildProcess server;
    ASSERT_TRUE(server.start({test_support::binary_dir() + "/zk-server"},
                             {"PORT=7777", "PYTHONDONTWRITEBYTECODE=1"}, source_dir(),
                             logs.file("server.txt"), logs.file("server.txt")));
    auto server_output = [&] { return test_support::read_text_file(logs.file("server.txt")); };
    ASSERT_TRUE(
        test_support::wait_until([&] { return !server.running() || udp_port_bound(7777); }, 60.0))
        << server_output();
    ASSERT_TRUE(server.running()) << server_output();

    ClientRun run;
    ASSERT_TRUE(run.display.ok()) << "Xvfb did not start";
    run.use_game_data(QUICK_CONFIG);
    // The default host leads nowhere; the local button must not use it.
    ASSERT_TRUE(run.start({"ZK_SERVER_HOST=192.0.2.1"}));
    ASSERT_TRUE(run.wait_first_frame()) << run.output() << run.errors();

    // Canvas (400, 255), inside "Connect to local server", is window
    // (400, 345). A button is hovered only once the pointer has moved.
    std::string window = std::to_string(run.window);
    run.xdotool({"mousemove", "--window", window, "390", "345"});
    run.xdotool({"mousemove", "--window", window, "400", "345"});
    run.xdotool({"click", "--window", window, "1"});

    // The game screen joins the server.
    ASSERT_TRUE(test_support::wait_until(
        [&] {
            return server_output().find("New player: ") != std::string::npos ||
                   !run.client.running();
        },
        60.0))
        << server_output() << run.output() << run.errors();
    ASSERT_TRUE(run.client.running()) << run.output() << run.errors();
    EXPECT_NE(server_output().find("Client 0 connected."), std::string::npos) << server_output();
    EXPECT_NE(run.output().find("Connected, id: 0\n"), std::string::npos) << run.output();
    server.stop();
}
