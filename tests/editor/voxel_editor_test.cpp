// The voxel model editor inside the real client: painting through the
// cursor, the panel's fields and palette, keys, frames, reference points,
// and files read back by the voxel loader.

#include "editor_fixture.h"

#include "editor/editor_logic.h"
#include "protocol/datastream.h"
#include "support/gl_state_check.h"
#include "world/voxel.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A model written straight to the test's data.
void write_model(const std::string& path, const VoxelFile& model) {
    DataStream stream;
    ASSERT_TRUE(model.write(stream));
    std::ofstream out(path, std::ios::binary);
    out.write(stream.data, stream.size);
}

int count_cells(const VoxelFile& file, unsigned char value) {
    int n = 0;
    for (unsigned char cell : file.data)
        n += cell == value;
    return n;
}

} // namespace

class VoxelEditorTest : public EditorTest {
protected:
    // A new model looked at straight from above: model (x, y) shows at
    // window pixel (512 + 10 x, 384 + 10 y), the block tool, entry 0.
    void SetUp() override {
        EditorTest::SetUp();
        if (HasFatalFailure())
            return;
        enter(voxel);
        if (voxel->dialog.has_focus())
            voxel->dialog.end(false);
        voxel->panel_controls.focus = nullptr;
        voxel->new_model();
        voxel->set_tool(&voxel->block_button);
        voxel->camera.pitch = 0.0f;
        voxel->camera.yaw = 0.0f;
        voxel->pan = glm::vec3(0.0f);
        voxel->camera.zoom = 10.0f;
        voxel->status = "Ready.";
        voxel->update(0.0f);
        file = voxel->file;
    }

    // Points the cursor at model point (x, y), seen from above.
    void aim(float x, float y) {
        voxel->on_mouse_move(int(std::lround(512.0f + 10.0f * x)),
                             int(std::lround(384.0f + 10.0f * y)));
    }

    // A click at model point (x, y) from above.
    void click_model(float x, float y, int button = 0) {
        aim(x, y);
        voxel->on_mouse_key(button, true);
        voxel->on_mouse_key(button, false);
    }

    // The window pixel of a palette entry's cell.
    static glm::ivec2 entry_cell(int i) {
        return {849 + (i % 16) * 10 + 5, 520 - (i / 16) * 10 + 5};
    }

    VoxelFile* file = nullptr;
};

TEST_F(VoxelEditorTest, NewModelAndItsFile) {
    EXPECT_EQ(manager->scene, voxel);
    voxel->file->palette[255] = RGBColor(1, 2, 3);
    click(voxel, 929, 720); // New
    EXPECT_EQ(voxel->name, "");
    EXPECT_EQ(file->x_size, 16);
    EXPECT_EQ(file->y_size, 16);
    EXPECT_EQ(file->z_size, 16);
    EXPECT_EQ(file->x_offset, -8);
    EXPECT_EQ(file->y_offset, -8);
    EXPECT_EQ(file->z_offset, 0);
    EXPECT_EQ(count_cells(*file, VOXEL_EMPTY), 16 * 16 * 16);
    EXPECT_EQ(file->palette[0], RGBColor(0, 0, 0));
    EXPECT_EQ(file->palette[254], RGBColor(0xff, 0xcf, 0x7e));
    EXPECT_EQ(file->palette[255], RGBColor(1, 2, 3)) << "entry 255 is never copied";
    EXPECT_EQ(STANDARD_PALETTE[255], RGBColor(0xff, 0xda, 0x96));
    EXPECT_EQ(STANDARD_PALETTE[16], RGBColor(0x41, 0x20, 0x00));
    EXPECT_TRUE(file->points.empty());
    EXPECT_FALSE(voxel->ref_x_field.enabled);
    EXPECT_FALSE(voxel->ref_list.enabled);
    EXPECT_EQ(voxel->x_size_field.text, "16");
    EXPECT_EQ(voxel->x_offset_field.text, "-8");

    voxel->on_key(GLFW_KEY_LEFT_CONTROL, true);
    press(voxel, GLFW_KEY_S);
    EXPECT_EQ(voxel->status, "No path specified.");

    click(voxel, 969, 670); // Save
    ASSERT_TRUE(voxel->dialog.has_focus());
    answer(voxel, "fresh");
    EXPECT_EQ(voxel->status, "Saved.");
    EXPECT_EQ(voxel->name, "fresh");
    EXPECT_EQ(std::filesystem::file_size(data_path("data/gfx/fresh.vox")), 24u + 4096u + 768u + 1u);
    // Ctrl+S now saves under that name.
    voxel->status.clear();
    press(voxel, GLFW_KEY_S);
    voxel->on_key(GLFW_KEY_LEFT_CONTROL, false);
    EXPECT_EQ(voxel->status, "Saved.");
}

TEST_F(VoxelEditorTest, PaintedModelRoundTripsThroughTheLoader) {
    // The floor, then the top of the new voxel, then its side.
    voxel->palette_index = 5;
    click_model(2.5f, 3.5f);
    EXPECT_EQ(file->get(10, 11, 0), 5) << "the bottom layer under the cursor";
    click_model(2.5f, 3.5f);
    EXPECT_EQ(file->get(10, 11, 1), 5) << "in front of the face clicked";
    // A right click on the floor removes nothing and picks nothing.
    voxel->palette_index = 7;
    click_model(-5.5f, -5.5f, 1);
    EXPECT_EQ(voxel->palette_index, 7);
    EXPECT_EQ(count_cells(*file, 5), 2);

    // The pencil repaints and, with the right button, picks; clicking the
    // tool paints nothing behind it.
    voxel->pan = glm::vec3(-470.0f, 200.0f, 0.0f); // the model under the tools
    voxel->update(0.0f);
    int before = count_cells(*file, VOXEL_EMPTY);
    click(voxel, 36, 584); // pencil
    EXPECT_EQ(voxel->tool, &voxel->pencil_button);
    EXPECT_EQ(count_cells(*file, VOXEL_EMPTY), before);
    voxel->pan = glm::vec3(0.0f);
    voxel->update(0.0f);
    click_model(2.5f, 3.5f);
    EXPECT_EQ(file->get(10, 11, 1), 7);
    voxel->palette_index = 0;
    click_model(2.5f, 3.5f, 1);
    EXPECT_EQ(voxel->palette_index, 7);
    click_model(-5.5f, -5.5f); // the pencil does not paint the floor
    EXPECT_EQ(count_cells(*file, VOXEL_EMPTY), 16 * 16 * 16 - 2);

    // Grow the model, add two reference points, give one coordinates,
    // colour an entry, save.
    enter_field(voxel, voxel->x_size_field, "20");
    EXPECT_EQ(file->x_size, 20);
    click(voxel, 887, 645); // New ref
    click(voxel, 887, 645);
    enter_field(voxel, voxel->ref_y_field, "-3");
    file->palette[7] = RGBColor(9, 8, 7);
    click(voxel, 969, 670);
    answer(voxel, "painted");
    ASSERT_EQ(voxel->status, "Saved.");

    VoxelFile read;
    ASSERT_TRUE(read.load("data/gfx/painted.vox"));
    EXPECT_EQ(read.x_size, 20);
    EXPECT_EQ(read.x_offset, -8);
    EXPECT_EQ(read.data, file->data);
    EXPECT_EQ(read.get(10, 11, 0), 5);
    EXPECT_EQ(read.get(10, 11, 1), 7);
    EXPECT_EQ(read.palette[7], RGBColor(9, 8, 7));
    ASSERT_EQ(read.points.size(), 2u);
    EXPECT_EQ(read.points[0].name, "ref1");
    EXPECT_EQ(read.points[1].name, "ref2");
    EXPECT_EQ(read.points[1].y, -3);
    EXPECT_NE(load_voxel("painted"), nullptr) << "as the game loads models";

    // And back into the editor after a New.
    voxel->new_model();
    click(voxel, 887, 670);
    answer(voxel, "painted");
    EXPECT_EQ(voxel->name, "painted");
    EXPECT_EQ(file->data, read.data);
    EXPECT_EQ(voxel->ref_list.items.size(), 2u);
    EXPECT_TRUE(voxel->ref_x_field.enabled);

    // Two animation frames of it: the first as is, the second with one
    // more voxel; the arrows step between them.
    ASSERT_TRUE(voxel->save("paintwalk0000"));
    voxel->set_tool(&voxel->block_button);
    voxel->update_hit();
    click_model(-5.5f, -5.5f);
    ASSERT_TRUE(voxel->save("paintwalk0001"));
    press(voxel, GLFW_KEY_LEFT);
    EXPECT_EQ(voxel->name, "paintwalk0000");
    EXPECT_EQ(file->data, read.data);
    press(voxel, GLFW_KEY_RIGHT);
    EXPECT_EQ(voxel->status, "Moved to animation frame 1.");
    EXPECT_EQ(file->get(2, 2, 0), 7);
    VoxelFile second;
    ASSERT_TRUE(second.load("data/gfx/paintwalk0001.vox"));
    EXPECT_EQ(second.data, file->data);
    EXPECT_EQ(second.points.size(), 2u);
}

TEST_F(VoxelEditorTest, SizeOffsetAndColourFields) {
    for (int x = 0; x < 16; x++)
        file->set(x, 0, 0, (unsigned char)x);
    // With Shift held the high end stays, and the offset follows it.
    voxel->on_key(GLFW_KEY_RIGHT_SHIFT, true);
    enter_field(voxel, voxel->x_size_field, "8");
    voxel->on_key(GLFW_KEY_RIGHT_SHIFT, false);
    EXPECT_EQ(file->x_size, 8);
    EXPECT_EQ(file->x_offset, 0);
    EXPECT_EQ(file->get(0, 0, 0), 8);
    EXPECT_EQ(voxel->x_offset_field.text, "0");
    for (const char* typed : {"0", "-5"}) {
        enter_field(voxel, voxel->x_size_field, typed);
        EXPECT_EQ(file->x_size, 1);
        EXPECT_EQ(voxel->x_size_field.text, "1");
    }
    EXPECT_EQ(file->get(0, 0, 0), 8);
    EXPECT_EQ(voxel->status, "Ready.");

    // Past the limit the loader keeps, an edit is refused and says so.
    enter_field(voxel, voxel->x_size_field, "600");
    EXPECT_EQ(file->x_size, 1);
    EXPECT_EQ(voxel->x_size_field.text, "1");
    EXPECT_NE(voxel->status, "Ready.");
    voxel->status = "Ready.";
    enter_field(voxel, voxel->y_offset_field, "2000000");
    EXPECT_EQ(file->y_offset, -8);
    EXPECT_EQ(voxel->y_offset_field.text, "-8");
    EXPECT_NE(voxel->status, "Ready.");
    enter_field(voxel, voxel->y_offset_field, "-3");
    EXPECT_EQ(file->y_offset, -3);
    EXPECT_EQ(file->min.y, -3.0f);

    // Without Shift the low end stays.
    voxel->new_model();
    for (int x = 0; x < 16; x++)
        file->set(x, 0, 0, (unsigned char)x);
    enter_field(voxel, voxel->x_size_field, "8");
    EXPECT_EQ(file->x_offset, -8);
    EXPECT_EQ(file->get(7, 0, 0), 7);

    // U doubles until the size limit refuses, and I halves.
    voxel->new_model();
    for (int i = 0; i < 5; i++)
        press(voxel, GLFW_KEY_U);
    EXPECT_EQ(file->x_size, 512);
    voxel->status = "Ready.";
    press(voxel, GLFW_KEY_U);
    EXPECT_EQ(file->x_size, 512);
    EXPECT_NE(voxel->status, "Ready.");
    press(voxel, GLFW_KEY_I);
    EXPECT_EQ(file->x_size, 256);
    EXPECT_EQ(voxel->x_size_field.text, "256");

    // Colour fields: -1 keeps, others are held to 0-255.
    voxel->palette_index = 3;
    file->palette[3] = RGBColor(10, 20, 30);
    const struct {
        const char* typed;
        int red;
    } colours[] = {{"-1", 10}, {"300", 255}, {"-7", 0}, {"-", 0}, {"77", 77}};
    for (const auto& c : colours) {
        enter_field(voxel, voxel->red_field, c.typed);
        EXPECT_EQ(file->palette[3].r, c.red) << c.typed;
        EXPECT_EQ(voxel->red_field.text, std::to_string(c.red));
        EXPECT_EQ(file->palette[3].g, 20);
    }
}

TEST_F(VoxelEditorTest, PaletteClicksAndKeys) {
    // Cells: entry 5 current; 255 and the current one change nothing; just
    // right of the grid selects nothing.
    glm::ivec2 five = entry_cell(5);
    click(voxel, five.x, five.y);
    EXPECT_EQ(voxel->palette_index, 5);
    EXPECT_EQ(voxel->red_field.text, std::to_string(file->palette[5].r));
    glm::ivec2 last = entry_cell(255);
    click(voxel, last.x, last.y);
    click(voxel, 1009, five.y);
    EXPECT_EQ(voxel->palette_index, 5);

    // The HSV square and hue bar colour the current entry.
    click(voxel, 1008, 349);
    EXPECT_NEAR(voxel->saturation, 159 / 160.0f, 1e-6f);
    click(voxel, 849 + 80, 360);
    EXPECT_FLOAT_EQ(voxel->hue, 180.0f);
    float r, g, b;
    hsv_to_rgb(180.0f, 159 / 160.0f, 159 / 160.0f, r, g, b);
    EXPECT_EQ(file->palette[5], RGBColor((unsigned char)(r * 255), (unsigned char)(g * 255),
                                         (unsigned char)(b * 255)));

    // Shift+B on entry 5, then Shift+M with entry 9 current swaps them in
    // every cell.
    file->set(0, 0, 0, 5);
    file->set(1, 0, 0, 9);
    file->set(2, 0, 0, 5);
    voxel->on_key(GLFW_KEY_LEFT_SHIFT, true);
    press(voxel, GLFW_KEY_B);
    EXPECT_EQ(voxel->status, "Palette index copied.");
    voxel->palette_index = 9;
    press(voxel, GLFW_KEY_M);
    EXPECT_EQ(voxel->status, "Palette swapped.");
    EXPECT_EQ(file->get(0, 0, 0), 9);
    EXPECT_EQ(file->get(1, 0, 0), 5);
    EXPECT_EQ(file->get(2, 0, 0), 9);
    // Shift+N pastes the copied entry's colour.
    press(voxel, GLFW_KEY_N);
    EXPECT_EQ(file->palette[9], file->palette[5]);
    voxel->on_key(GLFW_KEY_LEFT_SHIFT, false);
    // B and N copy and paste whole palettes; M alone does nothing.
    press(voxel, GLFW_KEY_B);
    RGBColor saved = file->palette[100];
    file->palette[100] = RGBColor(1, 1, 1);
    press(voxel, GLFW_KEY_N);
    EXPECT_EQ(file->palette[100], saved);
    EXPECT_EQ(voxel->status, "Palette pasted.");
    press(voxel, GLFW_KEY_M);
    EXPECT_EQ(voxel->status, "Palette pasted.");
}

TEST_F(VoxelEditorTest, HeldInsertAddsOnceThenEveryEightyMilliseconds) {
    voxel->palette_index = 2;
    aim(0.5f, 0.5f);
    voxel->on_key(GLFW_KEY_INSERT, true);
    const float dt = 1.0f / 64.0f; // exact in binary
    std::vector<int> counts;
    for (int frame = 0; frame < 12; frame++) {
        voxel->update(dt);
        counts.push_back(count_cells(*file, 2));
    }
    voxel->on_key(GLFW_KEY_INSERT, false);
    voxel->update(1.0f);
    // One in the first frame, then one each 0.08 s, each on top of the one
    // before: the new voxel is the next target.
    EXPECT_EQ(counts[0], 1);
    EXPECT_EQ(counts[4], 1);
    EXPECT_EQ(counts[5], 2);
    EXPECT_EQ(counts[10], 3);
    EXPECT_EQ(count_cells(*file, 2), 3);
    for (int z = 0; z < 3; z++)
        EXPECT_EQ(file->get(8, 8, z), 2) << z;

    // Delete removes them again, from the top.
    voxel->on_key(GLFW_KEY_DELETE, true);
    for (int frame = 0; frame < 11; frame++)
        voxel->update(dt);
    voxel->on_key(GLFW_KEY_DELETE, false);
    EXPECT_EQ(count_cells(*file, 2), 0);
}

TEST_F(VoxelEditorTest, ReferencePointsUpToTheFileLimit) {
    for (int i = 0; i < 2; i++)
        click(voxel, 887, 645);
    click(voxel, 887, 645);
    ASSERT_EQ(file->points.size(), 3u);
    EXPECT_EQ(file->points[2].name, "ref3");
    EXPECT_EQ(voxel->ref_list.index, 2);
    EXPECT_EQ(voxel->ref_list.text, "ref3");
    EXPECT_EQ(voxel->ref_x_field.text, "0");
    EXPECT_TRUE(voxel->ref_z_field.enabled);

    // Renamed through the list; the arrows select.
    click(voxel, 920, 620);
    ASSERT_TRUE(voxel->ref_list.has_focus());
    type(voxel, "x");
    press(voxel, GLFW_KEY_ENTER);
    EXPECT_EQ(file->points[2].name, "ref3x");
    enter_field(voxel, voxel->ref_z_field, "12");
    click(voxel, 1003, 614); // down arrow
    EXPECT_EQ(voxel->ref_list.index, 1);
    EXPECT_EQ(voxel->ref_z_field.text, "0");
    click(voxel, 969, 645); // Del ref
    ASSERT_EQ(file->points.size(), 2u);
    EXPECT_EQ(file->points[1].name, "ref3x");
    EXPECT_EQ(voxel->ref_z_field.text, "12");

    while (file->points.size() < VOXEL_MAX_POINTS)
        voxel->add_ref();
    voxel->status = "Ready.";
    testing::internal::CaptureStdout();
    click(voxel, 887, 645);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(file->points.size(), VOXEL_MAX_POINTS);
    EXPECT_EQ(voxel->ref_list.items.size(), VOXEL_MAX_POINTS);
    EXPECT_EQ(voxel->status, "At most 255 reference points.");
    EXPECT_TRUE(voxel->save("allrefs"));
    VoxelFile read;
    ASSERT_TRUE(read.load("data/gfx/allrefs.vox"));
    EXPECT_EQ(read.points.size(), VOXEL_MAX_POINTS);
}

TEST_F(VoxelEditorTest, AnimationFramesAndFailedFiles) {
    VoxelFile frame(2, 2, 2);
    frame.set(0, 0, 0, 1);
    write_model(data_path("data/gfx/walk0009.vox"), frame);
    frame.set(1, 1, 1, 1);
    write_model(data_path("data/gfx/walk0010.vox"), frame);
    ASSERT_TRUE(voxel->load("walk0009"));
    press(voxel, GLFW_KEY_RIGHT);
    EXPECT_EQ(voxel->name, "walk0010");
    EXPECT_EQ(voxel->status, "Moved to animation frame 10.");
    EXPECT_EQ(file->get(1, 1, 1), 1);
    press(voxel, GLFW_KEY_LEFT);
    EXPECT_EQ(voxel->name, "walk0009");
    voxel->status = "Ready.";
    testing::internal::CaptureStdout();
    press(voxel, GLFW_KEY_LEFT); // walk0008 is not there
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(voxel->name, "walk0009");
    EXPECT_EQ(voxel->status, "Ready.");
    EXPECT_EQ(file->x_size, 2);
    ASSERT_TRUE(voxel->load("building1"));
    press(voxel, GLFW_KEY_RIGHT);
    EXPECT_EQ(voxel->name, "building1");

    // A model that is missing or broken leaves the work as it was.
    std::vector<unsigned char> cells = file->data;
    work->write("data/gfx/broken.vox", "not a model");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(voxel->load("nosuch"));
    EXPECT_FALSE(voxel->load("broken"));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(voxel->name, "building1");
    EXPECT_EQ(file->data, cells);

    // A save that fails says so and keeps the name.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(voxel->save("nofolder/x"));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(voxel->status, "Could not save.");
    EXPECT_EQ(voxel->name, "building1");
}

TEST_F(VoxelEditorTest, StaleTargetsPickNothing) {
    voxel->palette_index = 4;
    click_model(7.5f, 7.5f); // cell (15, 15, 0)
    voxel->palette_index = 1;
    ASSERT_TRUE(voxel->has_target && voxel->target_is_voxel);
    // Halved, the target cell is outside the grid.
    press(voxel, GLFW_KEY_I);
    ASSERT_EQ(file->x_size, 8);
    press(voxel, GLFW_KEY_C);
    EXPECT_EQ(voxel->palette_index, 1);
    // Emptied under the cursor, it holds no colour.
    voxel->new_model();
    voxel->palette_index = 4;
    click_model(0.5f, 0.5f);
    click_model(0.5f, 0.5f);
    ASSERT_EQ(file->get(8, 8, 1), 4);
    voxel->palette_index = 1;
    file->set(8, 8, 1, VOXEL_EMPTY);
    press(voxel, GLFW_KEY_C);
    EXPECT_EQ(voxel->palette_index, 1);
    voxel->set_tool(&voxel->pencil_button);
    voxel->on_key(GLFW_KEY_DELETE, true);
    voxel->update(0.01f);
    voxel->on_key(GLFW_KEY_DELETE, false);
    EXPECT_EQ(voxel->palette_index, 1);
    voxel->update_hit();
    press(voxel, GLFW_KEY_C);
    EXPECT_EQ(voxel->palette_index, 4) << "a fresh target picks";
}

TEST_F(VoxelEditorTest, DegenerateViewsGiveNoTarget) {
    // A window without area keeps the last projection; a view without one
    // targets nothing.
    glm::mat4 projection = voxel->camera.projection;
    voxel->on_resize(0, 0);
    EXPECT_EQ(voxel->camera.projection, projection);
    voxel->on_resize(EDITOR_WIDTH, EDITOR_HEIGHT);
    voxel->camera.viewport = glm::vec4(0.0f);
    voxel->update(0.0f);
    aim(0.0f, 0.0f);
    EXPECT_FALSE(voxel->has_target);

    // Entering with the window already at the editor's size: no resize
    // event comes, yet the view is set.
    voxel->camera.projection = glm::mat4(1.0f);
    enter(map);
    enter(voxel);
    EXPECT_EQ(voxel->camera.viewport, glm::vec4(0, 0, EDITOR_WIDTH, EDITOR_HEIGHT));
    voxel->camera.pitch = 0.0f;
    voxel->camera.yaw = 0.0f;
    voxel->pan = glm::vec3(0.0f);
    voxel->update(0.0f);
    aim(0.5f, 0.5f);
    EXPECT_TRUE(voxel->has_target);
}

TEST_F(VoxelEditorTest, HeldStateNeverOutlivesAVisit) {
    // Leaving with the Back button pressed: its release goes to the menu.
    RGBColor entry0 = file->palette[0];
    voxel->on_mouse_move(50, 748);
    voxel->on_mouse_key(0, true);
    EXPECT_EQ(manager->next_scene, menu);
    EXPECT_EQ(count_cells(*file, VOXEL_EMPTY), 16 * 16 * 16);
    voxel->on_key(GLFW_KEY_LEFT_SHIFT, true);
    voxel->on_key(GLFW_KEY_INSERT, true);
    enter(menu);
    menu->on_mouse_key(0, false);
    enter(voxel);
    EXPECT_FALSE(voxel->left_button || voxel->shift || voxel->insert_held);
    // Moving over the HSV square does not repaint entry 0.
    voxel->on_mouse_move(900, 250);
    voxel->on_mouse_move(950, 300);
    voxel->on_mouse_move(900, 360);
    EXPECT_EQ(file->palette[0], entry0);

    // Shift and Alt released while a field is typed in.
    voxel->on_key(GLFW_KEY_LEFT_SHIFT, true);
    voxel->on_key(GLFW_KEY_LEFT_ALT, true);
    click(voxel, 900, 75); // X Size
    ASSERT_TRUE(voxel->x_size_field.has_focus());
    voxel->on_key(GLFW_KEY_LEFT_SHIFT, false);
    voxel->on_key(GLFW_KEY_LEFT_ALT, false);
    press(voxel, GLFW_KEY_ENTER);
    EXPECT_FALSE(voxel->shift);
    EXPECT_FALSE(voxel->alt);

    // Clicks on Map and the tools paint nothing behind them: the model is
    // moved under each button in turn.
    const struct { int x, y; } buttons[] = {{140, 748}, {36, 624}, {36, 584}};
    for (const auto& b : buttons) {
        voxel->pan = glm::vec3(float(b.x - 512), float(b.y - 384), 0.0f);
        voxel->update(0.0f);
        click(voxel, b.x, b.y);
        ASSERT_TRUE(voxel->has_target) << "the model lies behind the button";
        EXPECT_EQ(count_cells(*file, VOXEL_EMPTY), 16 * 16 * 16) << b.x << "," << b.y;
    }
    EXPECT_EQ(manager->next_scene, map);
    manager->next_scene = nullptr;
    EXPECT_EQ(voxel->tool, &voxel->pencil_button);

    // Escape while asking for a name only cancels the question.
    click(voxel, 887, 670);
    ASSERT_TRUE(voxel->dialog.has_focus());
    EXPECT_FALSE(voxel->on_quit());
    EXPECT_FALSE(voxel->dialog.has_focus());
    EXPECT_TRUE(voxel->on_quit());
    // The release of the Load click went to the dialog; the button is still
    // known to be up.
    EXPECT_FALSE(voxel->left_button);
    RGBColor current = file->palette[voxel->palette_index];
    voxel->on_mouse_move(900, 250);
    EXPECT_EQ(file->palette[voxel->palette_index], current);
}

TEST_F(VoxelEditorTest, DrawsPanelPickerAndModel) {
    voxel->palette_index = 1;
    voxel->hue = 200.0f;
    click_model(0.5f, 0.5f);
    voxel->update(0.0f);
    manager->draw();
    test_support::expect_gl_state_recorded();
    EXPECT_TRUE(test_support::near(pixel(846, 400), 140, 140, 140, 1)) << "panel";
    EXPECT_TRUE(test_support::near(pixel(5, 400), 51, 51, 51, 1)) << "background";
    glm::ivec2 last = entry_cell(255);
    EXPECT_TRUE(test_support::near(pixel(last.x, last.y), 20, 20, 20, 1)) << "entry 255";
    glm::ivec2 two = entry_cell(2);
    const RGBColor& c2 = file->palette[2];
    EXPECT_TRUE(test_support::near(pixel(two.x, two.y), c2.r, c2.g, c2.b, 1));
    for (int i : {3, 40, 80, 150})
        for (int j : {5, 60, 120, 158}) {
            float r, g, b;
            hsv_to_rgb(200.0f, i / 160.0f, j / 160.0f, r, g, b);
            test_support::Pixel p = pixel(849 + i, 190 + j);
            EXPECT_TRUE(test_support::near(p, int(r * 255), int(g * 255), int(b * 255), 1))
                << i << "," << j << ": " << p.r << "," << p.g << "," << p.b;
        }
    // The floor's checkers beside the painted voxel, seen from above.
    EXPECT_TRUE(test_support::near(pixel(527, 389), 180, 180, 180, 1));
    EXPECT_TRUE(test_support::near(pixel(537, 389), 100, 100, 100, 1));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    save_on_failure("voxel_editor.png");
}
