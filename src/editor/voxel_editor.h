#pragma once

#include "editor/common_editor.h"
#include "gui/controls.h"
#include "protocol/color.h"

#include <array>
#include <glm/vec3.hpp>
#include <string>

class ReferencePoint;
class VoxelFile;
class VoxelModel;
struct VoxelCollision;

// The palette a new model gets: a grey ramp, then fifteen hue ramps from
// dark to light. Entry 255 marks empty cells and is never copied.
extern const std::array<RGBColor, 256> STANDARD_PALETTE;

// The screen in which voxel models are built and painted: one model in an
// orthographic view, a panel with the file buttons, sizes and offsets, the
// palette with RGB fields and an HSV picker, and the reference points. The
// block tool adds and removes voxels, the pencil repaints and picks.
class VoxelEditor : public CommonEditor {
public:
    // Loads the model "building1".
    explicit VoxelEditor(GameManager* manager);

    // Stops the music and forgets every held key.
    void on_start() override;
    void on_end() override;
    void update(float dt) override;
    void draw() override;
    void on_mouse_key(int button, bool pressed) override;
    void on_mouse_move(int x, int y) override;
    void on_key(int key, bool pressed) override;
    void on_text(const std::string& text) override;
    void on_resize(int width, int height) override;
    // Escape while a name is being asked for cancels the question only.
    bool on_quit() override;

    // "data/gfx/" + name + ".vox" into the model; false, with the model as
    // it was, when the name is not acceptable or the file does not load.
    bool load(const std::string& name);
    // Under `name`, which becomes the current name once saved; the status
    // says how it went.
    bool save(const std::string& name);
    void new_model();
    void set_tool(ImageButton* button);
    // Sets a size field's axis, keeping the low end of the grid, or with
    // Shift held the high end.
    void set_size(int axis, RangeControl& field);
    void set_offset(int axis, RangeControl& field);
    void set_color(int channel, RangeControl& field);
    void set_rgb(int r, int g, int b);
    void set_palette_hsv();
    void set_palette_rgb();
    void update_palette(int x, int y);
    void pick_color();
    void update_controls();
    ReferencePoint* get_ref();
    void update_ref_controls();
    void set_ref(int axis, RangeControl& field);
    void add_ref();
    void delete_ref();
    void set_animation_frame(int step);
    void update_hit();
    void add_voxel();
    void delete_voxel();
    // Refreshes the view after a key changed the grid; the status says
    // when the change was refused.
    void grid_changed(bool done, const char* refused);
    void release_keys();

    static void on_new(ControlBase* control, void* editor);
    static void on_load(ControlBase* control, void* editor);
    static void on_save(ControlBase* control, void* editor);
    static void on_load_now(ControlBase* control, void* editor);
    static void on_save_now(ControlBase* control, void* editor);
    static void on_back(ControlBase* control, void* editor);
    static void on_map(ControlBase* control, void* editor);
    static void on_tool_select(ControlBase* control, void* editor);
    static void on_x_size(ControlBase* control, void* editor);
    static void on_y_size(ControlBase* control, void* editor);
    static void on_z_size(ControlBase* control, void* editor);
    static void on_x_off(ControlBase* control, void* editor);
    static void on_y_off(ControlBase* control, void* editor);
    static void on_z_off(ControlBase* control, void* editor);
    static void on_r_color(ControlBase* control, void* editor);
    static void on_g_color(ControlBase* control, void* editor);
    static void on_b_color(ControlBase* control, void* editor);
    static void on_ref_x(ControlBase* control, void* editor);
    static void on_ref_y(ControlBase* control, void* editor);
    static void on_ref_z(ControlBase* control, void* editor);
    static void on_ref_list(ControlBase* control, void* editor);
    static void on_new_ref(ControlBase* control, void* editor);
    static void on_del_ref(ControlBase* control, void* editor);

    std::string name;
    VoxelFile* file;
    VoxelCollision* collision;
    VoxelModel* model;
    glm::vec3 hit_position = glm::vec3(0.0f);
    glm::vec3 add_position = glm::vec3(0.0f);
    bool has_target = false;
    bool target_is_voxel = false;
    Button new_button, load_button, save_button, back_button, map_button;
    ImageButton pencil_button, block_button;
    ImageButton* tool;
    RangeControl x_size_field, y_size_field, z_size_field;
    RangeControl x_offset_field, y_offset_field, z_offset_field;
    RangeControl red_field, green_field, blue_field;
    RangeControl ref_x_field, ref_y_field, ref_z_field;
    Button new_ref_button, del_ref_button;
    ListControl ref_list;
    ControlList tool_controls, panel_controls, bottom_controls;
    int palette_index = 0;
    float hue = 0.0f, saturation = 0.0f, value = 0.0f;
    int window_width = EDITOR_WIDTH, window_height = EDITOR_HEIGHT;
    bool insert_held = false, delete_held = false;
    float repeat_timer = 0.0f;
    RGBColor palette_clipboard[256];
    RGBColor copied_color;
    int copied_index = 0;
    bool shift = false, ctrl = false;
    InputDialog dialog;

private:
    void draw_model();
    void draw_floor();
    // The HSV square as a texture, made again only when the hue changes.
    void draw_hsv_square();
    unsigned hsv_texture = 0;
    float hsv_texture_hue = -1.0f;
    unsigned floor_texture = 0;
    // What the model's display list was last compiled from.
    bool model_compiled = false;
    unsigned compiled_revision = 0;
    int compiled_offsets[3] = {0, 0, 0};
    RGBColor compiled_palette[256];
};
