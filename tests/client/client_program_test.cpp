// The real zk-client, each run on a private X server: it reaches its first
// frame (the main menu), quits on a held Escape, and starts without shader
// support, on an old GL, without its data, and fails cleanly without a
// window.

// Xlib's macros (None, Bool) break GoogleTest's headers when they come first.
#include <gtest/gtest.h>

#include "support/client_program.h"

#include <filesystem>
#include <string>

using test_support::ClientRun;

namespace {

constexpr const char* QUICK_CONFIG = "[client]\nsamples = 0\nvsync = false\n";

class ClientProgram : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(ClientRun::program())) << ClientRun::program();
        ASSERT_TRUE(run.display.ok()) << "Xvfb did not start";
    }

    // Starts the client with GL's own error reports on standard error.
    void start(const std::vector<std::string>& env = {}) {
        std::vector<std::string> extra = {"MESA_DEBUG=1"};
        extra.insert(extra.end(), env.begin(), env.end());
        ASSERT_TRUE(run.start(extra));
        ASSERT_TRUE(run.wait_first_frame()) << run.output() << run.errors();
    }

    void expect_clean_quit() {
        ASSERT_TRUE(run.quit_with_escape()) << run.output() << run.errors();
        EXPECT_EQ(run.client.exit_code(), 0) << run.output() << run.errors();
        EXPECT_EQ(run.errors().find("Mesa: User error"), std::string::npos) << run.errors();
    }

    // How many pixels of the title logo's green half, at the top of the
    // menu, are clearly green: greener than the menu's tinted background
    // can ever be.
    int green_pixels() {
        int count = 0;
        for (long p : run.x->pixels(run.window, 140, 0, 520, 100)) {
            int r = int(p >> 16) & 0xff, g = int(p >> 8) & 0xff, b = int(p) & 0xff;
            if (g > r + 75 && g > b + 75)
                count++;
        }
        return count;
    }

    ClientRun run;
};

} // namespace

TEST_F(ClientProgram, DrawsItsFirstFrameAndQuitsOnHeldEscape) {
    run.use_game_data("[client]\ngraphics = 1\nsamples = 4\nvsync = true\n");
    start();
    EXPECT_GT(green_pixels(), 1000) << "the title picture is not drawn";
    expect_clean_quit();
    std::string printed = run.output();
    EXPECT_NE(printed.find("Loaded animation characterwalk, frames: "), std::string::npos);
    for (const char* bad : {"not supported", "Compile error", "Linker failure", "Could not"})
        EXPECT_EQ(printed.find(bad), std::string::npos) << bad << "\n" << printed;
}

TEST_F(ClientProgram, RunsWithoutFragmentShaders) {
    run.use_game_data(QUICK_CONFIG);
    start({"MESA_EXTENSION_OVERRIDE=-GL_ARB_fragment_shader"});
    expect_clean_quit();
    std::string printed = run.output();
    EXPECT_NE(printed.find("OpenGL extension 'GL_ARB_fragment_shader' not supported.\n"
                           "Not all OpenGL extensions supported. Setting graphics level to "
                           "minimum\n"),
              std::string::npos)
        << printed;
    EXPECT_EQ(printed.find("Linker failure"), std::string::npos) << printed;
}

// Without non-power-of-two textures Mesa offers GL 1.5 yet still lists the
// shader extensions, whose GL 2.0 entry points are then missing. Pictures
// go through the resampling path.
TEST_F(ClientProgram, TreatsAnOldGLAsMissingShaders) {
    run.use_game_data(QUICK_CONFIG);
    start({"MESA_EXTENSION_OVERRIDE=-GL_ARB_texture_non_power_of_two"});
    EXPECT_GT(green_pixels(), 1000) << "the title picture is not drawn";
    expect_clean_quit();
    EXPECT_NE(run.output().find("Setting graphics level to minimum\n"), std::string::npos)
        << run.output();
}

TEST_F(ClientProgram, StartsWithoutItsDataDirectory) {
    start();
    EXPECT_EQ(green_pixels(), 0);
    expect_clean_quit();
    std::string printed = run.output();
    EXPECT_EQ(printed.rfind("Filesystem error (data): ", 0), 0u) << printed;
    EXPECT_NE(printed.find("Loaded animation characterwalk, frames: 0\n"), std::string::npos)
        << printed;
    // The editors are built when first entered: nothing looked for their
    // map or model.
    for (const char* editors : {"republic", "building1"})
        EXPECT_EQ(printed.find(editors), std::string::npos) << editors << "\n" << printed;
}

TEST(ClientProgramWithoutGL, SaysItCouldNotCreateTheWindow) {
    // An X server without GLX gives a window system but no GL context.
    ClientRun run({"-extension", "GLX"});
    ASSERT_TRUE(run.display.ok());
    run.use_game_data(QUICK_CONFIG);
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.client.wait_exit(60.0));
    EXPECT_EQ(run.client.exit_code(), 1) << run.output();
    EXPECT_NE(run.output().find("Could not create window\n"), std::string::npos) << run.output();
}
