// The real zk-client on a private X server, driven with synthetic X events
// from its menu through both editors: a voxel painted and the model saved,
// then a map holding that model saved; another process loads both.

// Xlib's macros (None, Bool) break GoogleTest's headers when they come first.
#include <gtest/gtest.h>

#include "world/map.h"
#include "world/voxel.h"

#include "support/client_program.h"

#include <filesystem>
#include <physfs.h>
#include <string>

using test_support::ClientRun;

namespace {

constexpr int HEIGHT = 768;

std::string source_dir() {
    const char* source = std::getenv("ZK_SOURCE_DIR");
    return source != nullptr ? source : ZK_DEFAULT_SOURCE_DIR;
}

// Moves the pointer onto a point given as the editors give it (window
// pixels, y upward) in two steps, so that buttons see it arrive, and
// clicks there.
void click(ClientRun& run, int x, int y) {
    std::string window = std::to_string(run.window);
    int top = HEIGHT - y;
    run.xdotool({"mousemove", "--window", window, std::to_string(x - 3), std::to_string(top)});
    run.xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(top)});
    run.xdotool({"click", "--window", window, "1"});
}

// Answers a name dialog: the text, then Enter to end the typing and Enter
// to accept.
void answer(ClientRun& run, const std::string& text) {
    run.xdotool({"windowfocus", "--sync", std::to_string(run.window)});
    run.xdotool({"type", "--delay", "20", text});
    run.xdotool({"key", "--delay", "50", "Return", "Return"});
}

bool wait_file(ClientRun& run, const std::string& relative) {
    return test_support::wait_until(
               [&] {
                   return !run.client.running() || std::filesystem::exists(run.dir.file(relative));
               },
               60.0) &&
           std::filesystem::exists(run.dir.file(relative));
}

} // namespace

TEST(EditorProgram, PaintSaveAndPlaceTheModelInAMap) {
    ASSERT_TRUE(std::filesystem::exists(ClientRun::program())) << ClientRun::program();
    ClientRun run;
    ASSERT_TRUE(run.display.ok()) << "Xvfb did not start";
    // The editors write into data/, which must be a real folder.
    std::filesystem::copy(source_dir() + "/data", run.dir.file("data"),
                          std::filesystem::copy_options::recursive);
    run.dir.write("config.txt", "[client]\nsamples = 0\nvsync = false\n");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.wait_first_frame()) << run.output() << run.errors();

    // The menu's Editor button, on the 800 x 600 menu, until the voxel
    // editor's grey panel shows in a window grown to 1024 x 768: a click
    // that came before the menu took the pointer is clicked again, and one
    // more after the menu chose is ignored while it fades.
    std::string window = std::to_string(run.window);
    const long panel = (140 << 16) | (140 << 8) | 140;
    bool editor = false;
    for (int attempt = 0; attempt < 4 && !editor && run.client.running(); attempt++) {
        run.xdotool({"mousemove", "--window", window, "250", "410"});
        run.xdotool({"mousemove", "--window", window, "260", "410"});
        run.xdotool({"click", "--window", window, "1"});
        editor = run.wait_pixel(846, HEIGHT - 368, panel, 20.0);
    }
    ASSERT_TRUE(editor) << std::hex << run.x->pixel(run.window, 846, HEIGHT - 368) << " "
                        << run.output() << run.errors();
    ASSERT_TRUE(run.wait_pixel(929, HEIGHT - 368, panel, 30.0));

    click(run, 929, 720); // New
    click(run, 415, 324); // the floor under the model's origin
    click(run, 969, 670); // Save
    answer(run, "e2emodel");
    ASSERT_TRUE(wait_file(run, "data/gfx/e2emodel.vox")) << run.output() << run.errors();

    // The map editor: its New button covers where the voxel editor's panel
    // was bare.
    click(run, 140, 748);
    ASSERT_TRUE(test_support::wait_until(
        [&] {
            return !run.client.running() ||
                   test_support::is_menu_button(run.x->pixel(run.window, 929, HEIGHT - 368));
        },
        60.0))
        << run.output() << run.errors();
    click(run, 929, 225); // Add
    click(run, 929, 583); // its first entry, Prop
    answer(run, "e2emodel");
    click(run, 969, 250); // Save
    answer(run, "e2emap");
    ASSERT_TRUE(wait_file(run, "data/maps/e2emap.json")) << run.output() << run.errors();

    ASSERT_TRUE(run.quit_with_escape()) << run.output() << run.errors();
    EXPECT_EQ(run.client.exit_code(), 0) << run.output() << run.errors();

    // Here, in another process, the map loads: the start map with the new
    // prop last, its model the one voxel painted on the floor.
    ASSERT_TRUE(PHYSFS_isInit() || PHYSFS_init(nullptr));
    ASSERT_TRUE(PHYSFS_mount(run.dir.path.c_str(), "/", 0));
    Map map;
    EXPECT_TRUE(map.load("data/maps/e2emap.json"));
    ASSERT_GT(map.props.size(), 1u);
    EXPECT_TRUE(map.missing_models.empty());
    EXPECT_EQ(map.props.back()->model, "e2emodel");
    VoxelFile* model = map.props.back()->voxel;
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->x_size, 16);
    int solid = 0;
    for (int x = 0; x < model->x_size; x++)
        for (int y = 0; y < model->y_size; y++)
            for (int z = 0; z < model->z_size; z++)
                if (model->is_solid(x, y, z)) {
                    solid++;
                    EXPECT_EQ(z, 0);
                    EXPECT_GE(x, 7);
                    EXPECT_LE(x, 8);
                }
    EXPECT_EQ(solid, 1);
    PHYSFS_unmount(run.dir.path.c_str());
}
