#pragma once

// The real server program in a process of its own, with its output in a
// log file, for tests that drive it from outside.

#include "server_fixture.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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
    static uint16_t free_port() { return test_support::free_port(); }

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
            if (chdir(run_dir.empty() ? dir.path.c_str() : run_dir.c_str()) != 0)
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
    // deadline. The deadlines are generous: a busy machine starts the
    // interpreter slowly.
    int wait_exit(double timeout = 60.0) {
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
    bool wait_output(const std::string& text, double timeout = 60.0) {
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
    // Where the program runs, with its data/ and server/; `dir` when empty.
    // The log stays in `dir`.
    std::string run_dir;
    pid_t pid = -1;
};
