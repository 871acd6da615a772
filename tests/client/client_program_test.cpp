// The real zk-client, each run on a private X server: it reaches its first
// frame, quits on a held Escape, and starts without shader support, on an
// old GL, without its data, and fails cleanly without a window.

// Xlib's macros (None, Bool) break GoogleTest's headers when they come first.
#include <gtest/gtest.h>

#include "support/test_world.h"
#include "support/x_display.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

using test_support::ChildProcess;
using test_support::PrivateDisplay;
using test_support::TempDir;
using test_support::XClient;

namespace {

// The plain start screen's background, as the window shows it.
constexpr long START_BACKGROUND = (41 << 16) | (51 << 8) | 71;

bool near_color(long pixel, long expected, int tolerance = 3) {
    if (pixel < 0)
        return false;
    for (int shift = 0; shift <= 16; shift += 8) {
        int a = int((pixel >> shift) & 0xff), b = int((expected >> shift) & 0xff);
        if (std::abs(a - b) > tolerance)
            return false;
    }
    return true;
}

std::string source_dir() {
    const char* dir = std::getenv("ZK_SOURCE_DIR");
    return dir ? dir : ".";
}

std::string client_path() {
    return test_support::binary_dir() + "/zk-client";
}

class ClientProgram : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        ASSERT_TRUE(std::filesystem::exists(client_path())) << client_path();
    }

    // The game's data and a configuration for a quick, quiet start.
    void use_game_data(const std::string& config = "[client]\nsamples = 0\nvsync = false\n") {
        std::filesystem::create_directory_symlink(source_dir() + "/data", dir.file("data"));
        dir.write("config.txt", config);
    }

    void start(const std::vector<std::string>& env = {}) {
        ASSERT_TRUE(display.ok()) << "Xvfb did not start";
        std::vector<std::string> extra = {display.env(), "MESA_DEBUG=1", "ALSOFT_DRIVERS=null"};
        extra.insert(extra.end(), env.begin(), env.end());
        ASSERT_TRUE(client.start({client_path()}, extra, dir.path, dir.file("out.txt"),
                                 dir.file("err.txt")));
        x.reset(new XClient(display.name));
        ASSERT_NE(x->display, nullptr);
    }

    // Waits for the window to show its first frame; false when the client
    // ended or nothing showed in time.
    bool wait_first_frame() {
        return test_support::wait_until(
                   [this] {
                       if (!client.running())
                           return true;
                       window = x->find_window(client.pid);
                       return window != 0 && near_color(x->pixel(window, 5, 5), START_BACKGROUND);
                   },
                   60.0) &&
               client.running();
    }

    int xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> command = {"/usr/bin/xdotool"};
        command.insert(command.end(), args.begin(), args.end());
        return test_support::run_program(command, {display.env()}, 15.0);
    }

    // Holds Escape on the focused window until the client ends. The press
    // must reach the client in a poll of its own (a release in the same
    // poll cancels it), so a slow machine gets longer holds.
    bool quit_with_escape() {
        for (int attempt = 1; attempt <= 5; attempt++) {
            xdotool({"windowfocus", "--sync", std::to_string(window)});
            xdotool({"keydown", "Escape"});
            std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt));
            xdotool({"keyup", "Escape"});
            if (client.wait_exit(5.0 * attempt))
                return true;
        }
        return false;
    }

    // How many pixels of the title picture's area are clearly green.
    int green_pixels() {
        std::vector<long> pixels = x->pixels(window, 140, 194, 520, 212);
        int count = 0;
        for (long p : pixels) {
            int r = int(p >> 16) & 0xff, g = int(p >> 8) & 0xff, b = int(p) & 0xff;
            if (g > r + 40 && g > b + 40)
                count++;
        }
        return count;
    }

    std::string output() { return test_support::read_text_file(dir.file("out.txt")); }
    std::string errors() { return test_support::read_text_file(dir.file("err.txt")); }

    // Ends with the client's output shown, whatever happened.
    void expect_clean_quit() {
        ASSERT_TRUE(quit_with_escape()) << output() << errors();
        EXPECT_EQ(client.exit_code(), 0) << output() << errors();
        EXPECT_EQ(errors().find("Mesa: User error"), std::string::npos) << errors();
    }

    TempDir dir;
    PrivateDisplay display;
    ChildProcess client;
    std::unique_ptr<XClient> x;
    Window window = 0;
};

TEST_F(ClientProgram, DrawsItsFirstFrameAndQuitsOnHeldEscape) {
    use_game_data("[client]\ngraphics = 1\nsamples = 4\nvsync = true\n");
    start();
    ASSERT_TRUE(wait_first_frame()) << output() << errors();
    EXPECT_GT(green_pixels(), 1000) << "the title picture is not drawn";
    expect_clean_quit();
    std::string printed = output();
    EXPECT_NE(printed.find("Loaded animation characterwalk, frames: "), std::string::npos);
    for (const char* bad : {"not supported", "Compile error", "Linker failure", "Could not"})
        EXPECT_EQ(printed.find(bad), std::string::npos) << bad << "\n" << printed;
}

TEST_F(ClientProgram, RunsWithoutFragmentShaders) {
    use_game_data();
    start({"MESA_EXTENSION_OVERRIDE=-GL_ARB_fragment_shader"});
    ASSERT_TRUE(wait_first_frame()) << output() << errors();
    expect_clean_quit();
    std::string printed = output();
    EXPECT_NE(printed.find("OpenGL extension 'GL_ARB_fragment_shader' not supported.\n"
                           "Not all OpenGL extensions supported. Setting graphics level to "
                           "minimum\n"),
              std::string::npos)
        << printed;
    EXPECT_EQ(printed.find("Linker failure"), std::string::npos) << printed;
}

// Without non-power-of-two textures Mesa offers GL 1.5, whose drivers may
// still list the shader extensions: the shader entry points are null there.
// Pictures then go through the resampling path.
TEST_F(ClientProgram, TreatsAnOldGLAsMissingShaders) {
    use_game_data();
    start({"MESA_EXTENSION_OVERRIDE=-GL_ARB_texture_non_power_of_two"});
    ASSERT_TRUE(wait_first_frame()) << output() << errors();
    EXPECT_GT(green_pixels(), 1000) << "the title picture is not drawn";
    expect_clean_quit();
    EXPECT_NE(output().find("Setting graphics level to minimum\n"), std::string::npos) << output();
}

TEST_F(ClientProgram, StartsWithoutItsDataDirectory) {
    start();
    ASSERT_TRUE(wait_first_frame()) << output() << errors();
    EXPECT_EQ(green_pixels(), 0);
    expect_clean_quit();
    std::string printed = output();
    EXPECT_EQ(printed.rfind("Filesystem error (data): ", 0), 0u) << printed;
    EXPECT_NE(printed.find("Loaded animation characterwalk, frames: 0\n"), std::string::npos)
        << printed;
}

TEST(ClientProgramWithoutGL, ReportsThatItCouldNotCreateTheWindow) {
    // An X server without GLX gives a window system but no GL context.
    PrivateDisplay display({"-extension", "GLX"});
    ASSERT_TRUE(display.ok());
    TempDir dir;
    std::filesystem::create_directory_symlink(source_dir() + "/data", dir.file("data"));
    ChildProcess client;
    ASSERT_TRUE(client.start({client_path()}, {display.env()}, dir.path, dir.file("out.txt"),
                             dir.file("err.txt")));
    ASSERT_TRUE(client.wait_exit(60.0));
    std::string printed = test_support::read_text_file(dir.file("out.txt"));
    EXPECT_EQ(client.exit_code(), 1) << printed;
    EXPECT_NE(printed.find("Could not create window\n"), std::string::npos) << printed;
}

} // namespace
