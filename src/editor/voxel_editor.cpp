/*
 * A voxel model editor screen. A fixed orthographic view shows the grid, and the mouse ray picks a
 * target cell in it; clicks or held Insert/Delete add, recolour or clear cells, and keys run
 * palette and whole-grid operations. The panel holds size and offset fields, a 256-entry palette,
 * an HSV picker and a list of reference points; every control callback is a static function that
 * casts its void* back to the editor. All edits go into the one VoxelFile, which draw_model turns
 * back into a display model when its revision, offsets or palette change. The shared target flags
 * from update_hit must be refreshed after each edit or mouse move, because adds, deletes and
 * colour picks read them.
 */
#include "editor/voxel_editor.h"

#include "audio/audio_manager.h"
#include "client/assets.h"
#include "client/draw.h"
#include "client/manager.h"
#include "client/voxel_model.h"
#include "editor/editor_logic.h"
#include "text/fonts.h"
#include "world/collision.h"
#include "world/resource.h"
#include "world/voxel.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <string>
#include <vector>

namespace {

// 256 packed 0xRRGGBB values, unpacked once by make_standard_palette into STANDARD_PALETTE;
// new_model copies entries 0 to 254 from it.
constexpr uint32_t STANDARD_PALETTE_RGB[256] = {
    0x000000, 0x252525, 0x343434, 0x4e4e4e, 0x686868, 0x757575, 0x8e8e8e, 0xa4a4a4, 0xb8b8b8,
    0xc5c5c5, 0xd0d0d0, 0xd7d7d7, 0xe1e1e1, 0xeaeaea, 0xf4f4f4, 0xffffff, 0x412000, 0x542800,
    0x763700, 0x9a5000, 0xc36806, 0xe47b07, 0xff911a, 0xffab1d, 0xffc51f, 0xffd03b, 0xffd84c,
    0xffe651, 0xfff456, 0xfff970, 0xffff90, 0xffffaa, 0x451904, 0x721e11, 0x9f241e, 0xb33a20,
    0xc85120, 0xe36920, 0xfc8120, 0xfd8c25, 0xfe982c, 0xffae38, 0xffb946, 0xffbf51, 0xffc66d,
    0xffd587, 0xffe498, 0xffe6ab, 0x5d1f0c, 0x7a240d, 0x982c0e, 0xb02f0f, 0xbf3624, 0xd34e2a,
    0xe7623e, 0xf36e4a, 0xfd7854, 0xff8a6a, 0xff987c, 0xffa48b, 0xffb39e, 0xffc2b2, 0xffd0c3,
    0xffdad0, 0x4a1700, 0x721f00, 0xa81300, 0xc8210a, 0xdf2512, 0xec3b24, 0xfa5236, 0xfc6148,
    0xff705f, 0xff7e7e, 0xff8f8f, 0xff9d9e, 0xffabad, 0xffb9bd, 0xffc7ce, 0xffcade, 0x490036,
    0x66004b, 0x80035f, 0x950f74, 0xaa2288, 0xba3d99, 0xca4da9, 0xd75ab6, 0xe467c3, 0xef72ce,
    0xfb7eda, 0xff8de1, 0xff9de5, 0xffa5e7, 0xffafea, 0xffb8ec, 0x48036c, 0x5c0488, 0x650d90,
    0x7b23a7, 0x933bbf, 0x9d45c9, 0xa74fd3, 0xb25ade, 0xbd65e9, 0xc56df1, 0xce76fa, 0xd583ff,
    0xda90ff, 0xde9cff, 0xe2a9ff, 0xe6b6ff, 0x051e81, 0x0626a5, 0x082fca, 0x263dd4, 0x444cde,
    0x4f5aec, 0x5a68ff, 0x6575ff, 0x7183ff, 0x8091ff, 0x90a0ff, 0x97a9ff, 0x9fb2ff, 0xafbeff,
    0xc0cbff, 0xcdd3ff, 0x0b0779, 0x201c8e, 0x3531a3, 0x4642b4, 0x5753c5, 0x615dcf, 0x6d69db,
    0x7b77e9, 0x8985f7, 0x918dff, 0x9c98ff, 0xa7a4ff, 0xb2afff, 0xbbb8ff, 0xc3c1ff, 0xd3d1ff,
    0x1d295a, 0x1d3876, 0x1d4892, 0x1d5cac, 0x1d71c6, 0x3286cf, 0x489bd9, 0x4ea8ec, 0x55b6ff,
    0x69caff, 0x74cbff, 0x82d3ff, 0x8ddaff, 0x9fd4ff, 0xb4e2ff, 0xc0ebff, 0x004b59, 0x005d6e,
    0x006f84, 0x00849c, 0x0099bf, 0x00abca, 0x00bcde, 0x00d0f5, 0x10dcff, 0x3ee1ff, 0x64e7ff,
    0x76eaff, 0x8bedff, 0x9aefff, 0xb1f3ff, 0xc7f6ff, 0x004800, 0x005400, 0x036b03, 0x0e760e,
    0x188018, 0x279227, 0x36a436, 0x4eb94e, 0x51cd51, 0x72da72, 0x7ce47c, 0x85ed85, 0x99f299,
    0xb3f7b3, 0xc3f9c3, 0xcdfccd, 0x164000, 0x1c5300, 0x236600, 0x287800, 0x2e8c00, 0x3a980c,
    0x47a519, 0x51af23, 0x5cba2e, 0x71cf43, 0x85e357, 0x8deb5f, 0x97f569, 0xa0fe72, 0xb1ff8a,
    0xbcff9a, 0x2c3500, 0x384400, 0x445200, 0x495600, 0x607100, 0x6c7f00, 0x798d0a, 0x8b9f1c,
    0x9eb22f, 0xabbf3c, 0xb8cc49, 0xc2d653, 0xcde153, 0xdbef6c, 0xe8fc79, 0xf2ffab, 0x463a09,
    0x4d3f09, 0x544509, 0x6c5809, 0x907609, 0xab8b0a, 0xc1a120, 0xd0b02f, 0xdebe3d, 0xe6c645,
    0xedcd4c, 0xf5d862, 0xfbe276, 0xfcee98, 0xfdf3a9, 0xfdf3be, 0x401a02, 0x581f05, 0x702408,
    0x8d3a13, 0xab511f, 0xb56427, 0xbf7730, 0xd0853a, 0xe19344, 0xeda04e, 0xf9ad58, 0xfcb75c,
    0xffc160, 0xffca69, 0xffcf7e, 0xffda96,
};

// Seconds between the adds or removes of a held Insert or Delete.
constexpr float REPEAT_TIME = 0.08f;

// Status texts shared by size, offset and whole-grid operations; grid_changed picks one per
// operation, so U (doubling) reports TOO_LARGE and the others OFFSET_RANGE.
const char* const TOO_LARGE = "Too large: at most 512 cells per axis.";
const char* const OFFSET_RANGE = "Offset out of range.";

// Every callback here was registered with `this` as its user pointer, so the cast always recovers
// the editor.
VoxelEditor* get_editor(void* editor) {
    return static_cast<VoxelEditor*>(editor);
}

// The colour of the HSV picker at (h, s, v), as the panel shows it.
RGBColor hsv_color(float h, float s, float v) {
    // Channels are scaled by 255 and truncated, not rounded: 0.5 becomes 127, and only exactly 1.0
    // reaches 255.
    float r = 0.0f, g = 0.0f, b = 0.0f;
    hsv_to_rgb(h, s, v, r, g, b);
    return RGBColor((unsigned char)(r * 255.0f), (unsigned char)(g * 255.0f),
                    (unsigned char)(b * 255.0f));
}

// Binds the texture, made on first use with one texel per pixel or cell.
void bind_nearest_texture(unsigned& texture, GLint wrap) {
    // An id of 0 means not made yet; the caller keeps the id in its own member, so each texture is
    // generated once and later calls only bind it.
    if (texture != 0) {
        glBindTexture(GL_TEXTURE_2D, texture);
        return;
    }
    // On the first call the texture is left bound with no image, and the caller uploads its texels
    // right after; draw_floor checks whether the id was 0 before calling, so it knows when to
    // upload.
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
}

// One quad inside glBegin(GL_QUADS): the panel's hundreds of cells go in
// one batch, each drawing call being costly for a software GL.
void add_rect(float x1, float y1, float x2, float y2, const RGBColor& c) {
    // Alpha is always opaque; corners go (x1,y1), (x2,y1), (x2,y2), (x1,y2).
    glColor4ub(c.r, c.g, c.b, 255);
    glVertex2f(x1, y1);
    glVertex2f(x2, y1);
    glVertex2f(x2, y2);
    glVertex2f(x1, y2);
}

} // namespace

// Runs once during static initialisation to fill STANDARD_PALETTE.
static std::array<RGBColor, 256> make_standard_palette() {
    std::array<RGBColor, 256> palette;
    for (int i = 0; i < 256; i++) {
        uint32_t c = STANDARD_PALETTE_RGB[i];
        // Red is the high byte and blue the low one, so 0x123456 gives r 0x12, g 0x34, b 0x56.
        palette[i] = RGBColor(int(c >> 16) & 0xff, int(c >> 8) & 0xff, int(c) & 0xff);
    }
    return palette;
}

const std::array<RGBColor, 256> STANDARD_PALETTE = make_standard_palette();

// The collision object and the display model are both made from the same file object that every
// later load and edit goes into.
VoxelEditor::VoxelEditor(GameManager* manager)
    : CommonEditor(manager), file(new VoxelFile()),
      collision(new VoxelCollision(file, glm::vec3(0.0f), 1.0f)), model(get_model(file)),
      new_button("New", 849, 685, 160, 68), load_button("Load", 849, 660, 77, 20),
      save_button("Save", 931, 660, 77, 20), back_button("Back", 10, 738, 80, 20),
      map_button("Map", 100, 738, 80, 20), pencil_button(pencil_tool_image, 20, 568, 32, 32, 2.0f),
      block_button(block_tool_image, 20, 608, 32, 32, 2.0f), tool(&block_button),
      x_size_field("X Size", 849, 65, 160, 20, false),
      y_size_field("Y Size", 849, 40, 160, 20, false),
      z_size_field("Z Size", 849, 15, 160, 20, false),
      x_offset_field("X Offset", 849, 140, 160, 20, false),
      y_offset_field("Y Offset", 849, 115, 160, 20, false),
      z_offset_field("Z Offset", 849, 90, 160, 20, false), red_field("", 849, 165, 50, 20, false),
      green_field("", 904, 165, 50, 20, false), blue_field("", 959, 165, 50, 20, false),
      ref_x_field("Ref X", 849, 585, 160, 20, false),
      ref_y_field("Ref Y", 849, 560, 160, 20, false),
      ref_z_field("Ref Z", 849, 535, 160, 20, false), new_ref_button("New ref", 849, 635, 77, 20),
      del_ref_button("Del ref", 931, 635, 77, 20), ref_list("Ref", 849, 610, 160, 20) {
    // The name dialog goes in the panel list, so the panel's handlers are the ones that reach it,
    // and the mouse and key handlers test its focus before passing input further.
    panel_controls.add(&dialog);
    // The panel list is moved by on_resize on both axes, while the tool and bottom lists move only
    // vertically.
    for (ControlBase* control : std::initializer_list<ControlBase*>{
             &new_button, &load_button, &save_button, &x_size_field, &y_size_field, &z_size_field,
             &x_offset_field, &y_offset_field, &z_offset_field, &red_field, &green_field,
             &blue_field, &ref_x_field, &ref_y_field, &ref_z_field, &ref_list, &new_ref_button,
             &del_ref_button})
        panel_controls.add(control);
    tool_controls.add(&pencil_button);
    tool_controls.add(&block_button);
    bottom_controls.add(&back_button);
    bottom_controls.add(&map_button);

    // Each of these callbacks gets `this` back through get_editor; the two tool buttons share
    // on_tool_select, which tells them apart by the control passed in.
    new_button.set_callback(on_new, this);
    load_button.set_callback(on_load, this);
    save_button.set_callback(on_save, this);
    back_button.set_callback(on_back, this);
    map_button.set_callback(on_map, this);
    pencil_button.set_callback(on_tool_select, this);
    block_button.set_callback(on_tool_select, this);
    x_size_field.set_callback(on_x_size, this);
    y_size_field.set_callback(on_y_size, this);
    z_size_field.set_callback(on_z_size, this);
    x_offset_field.set_callback(on_x_off, this);
    y_offset_field.set_callback(on_y_off, this);
    z_offset_field.set_callback(on_z_off, this);
    red_field.set_callback(on_r_color, this);
    green_field.set_callback(on_g_color, this);
    blue_field.set_callback(on_b_color, this);
    ref_x_field.set_callback(on_ref_x, this);
    ref_y_field.set_callback(on_ref_y, this);
    ref_z_field.set_callback(on_ref_z, this);
    ref_list.set_callback(on_ref_list, this);
    new_ref_button.set_callback(on_new_ref, this);
    del_ref_button.set_callback(on_del_ref, this);

    // Starting view, then a first model; if "building1" fails to load, the empty VoxelFile made
    // above stays and the name is unchanged.
    camera.pitch = -58.0f;
    camera.yaw = -143.0f;
    pan = glm::vec3(-97.0f, -60.0f, 0.0f);
    camera.zoom = 10.0f;
    load("building1");
    // Run again here because a failed load would have left the fields unset.
    update_controls();
    update_ref_controls();
    set_tool(&block_button);
}

// Clears modifiers, held Insert/Delete and the repeat timer, so a key released while another
// screen had input is not still treated as down.
void VoxelEditor::release_keys() {
    repeat_timer = 0.0f;
    ctrl = shift = false;
    insert_held = delete_held = false;
}

void VoxelEditor::on_start() {
    // The window may already have the editor's size, and then no resize
    // event comes to set the projection.
    on_resize(manager->window_width, manager->window_height);
    // The audio manager may be absent, so music is stopped only when there is one.
    if (audio != nullptr)
        audio->stop_music();
    CommonEditor::on_start();
    release_keys();
    // Each start selects entry 0 and pulls its colour into the fields and the HSV state.
    palette_index = 0;
    set_palette_hsv();
}

void VoxelEditor::on_end() {
    release_keys();
    CommonEditor::on_end();
}

// A name that fails the check, or a file that fails to load, returns false before the name,
// reference list or fields are touched.
bool VoxelEditor::load(const std::string& new_name) {
    if (!check_resource_name(new_name, TYPED_NAME_MAX))
        return false;
    if (!file->load(get_voxel_path(new_name)))
        return false;
    name = new_name;
    // The list is rebuilt from the file's points in order, so list index i always names
    // file->points[i], which get_ref relies on.
    ref_list.items.clear();
    ref_list.set_index(0);
    update_controls();
    set_palette_hsv();
    for (const ReferencePoint& point : file->points)
        ref_list.add_item(point.name, nullptr);
    update_ref_controls();
    return true;
}

// save_named does the name check and status message; the name is kept only on success, so Ctrl+S
// keeps writing under the last name that worked.
bool VoxelEditor::save(const std::string& new_name) {
    if (!save_named(new_name,
                    [this](const std::string& typed) { return file->save(get_voxel_path(typed)); }))
        return false;
    name = new_name;
    return true;
}

void VoxelEditor::new_model() {
    name.clear();
    // A 16-cell cube with an offset of minus half the size on x and y and 0 on z.
    file->reset(16, 16, 16);
    file->set_offset(-8, -8, 0);
    // Entry 255 marks empty cells and keeps whatever colour it had.
    for (int i = 0; i < 255; i++)
        file->palette[i] = STANDARD_PALETTE[i];
    ref_list.items.clear();
    ref_list.set_index(0);
    update_ref_controls();
    update_controls();
    set_palette_hsv();
}

void VoxelEditor::set_tool(ImageButton* button) {
    tool = button;
}

// Copies the file's sizes and offsets back into the fields, so after any grid change they show
// what the file kept rather than what was typed.
void VoxelEditor::update_controls() {
    x_size_field.set(file->x_size);
    y_size_field.set(file->y_size);
    z_size_field.set(file->z_size);
    x_offset_field.set(file->x_offset);
    y_offset_field.set(file->y_offset);
    z_offset_field.set(file->z_offset);
}

// Resizes one axis from its field; axis 0, 1, 2 are x, y, z.
void VoxelEditor::set_size(int axis, RangeControl& field) {
    int sizes[3] = {file->x_size, file->y_size, file->z_size};
    // The current size is get_int's fallback.
    int64_t n = field.get_int(sizes[axis]);
    // Zero or negative sizes become 1.
    if (n < 1)
        n = 1;
    // A refused size puts the old value back in the field and leaves the grid alone.
    if (!is_voxel_size(n)) {
        status = TOO_LARGE;
        field.set(sizes[axis]);
        return;
    }
    field.set(int(n));
    int start[3] = {0, 0, 0};
    // With Shift, the window passed to resize starts at old minus new size, so it ends where the
    // old grid ended: 16 to 10 starts at 6, 16 to 20 starts at -4; without Shift it starts at 0.
    if (shift)
        start[axis] = sizes[axis] - int(n);
    sizes[axis] = int(n);
    // If resize refuses, the status names the offset range and all fields are reloaded from the
    // file.
    if (!file->resize(start[0], start[1], start[2], sizes[0], sizes[1], sizes[2])) {
        status = OFFSET_RANGE;
        update_controls();
        return;
    }
    update_controls();
}

// Offsets are not clamped: an out-of-range value is refused and the field gets the old one back.
void VoxelEditor::set_offset(int axis, RangeControl& field) {
    int offsets[3] = {file->x_offset, file->y_offset, file->z_offset};
    int n = field.get_int(offsets[axis]);
    if (!is_voxel_offset(n)) {
        status = OFFSET_RANGE;
        field.set(offsets[axis]);
        return;
    }
    field.set(n);
    offsets[axis] = n;
    // The other two axes are passed on with the file's current values.
    file->set_offset(offsets[0], offsets[1], offsets[2]);
}

// Channel 0, 1, 2 is red, green, blue of the current entry; color_channel gets the typed value and
// the old byte as fallback, then the HSV state is recomputed so the picker follows.
void VoxelEditor::set_color(int channel, RangeControl& field) {
    RGBColor& color = file->palette[palette_index];
    uint8_t* channels[3] = {&color.r, &color.g, &color.b};
    *channels[channel] = uint8_t(color_channel(field.get_int(0), *channels[channel]));
    set_palette_hsv();
}

// Same as set_color for all three channels at once, each falling back to its old byte.
void VoxelEditor::set_rgb(int r, int g, int b) {
    RGBColor& color = file->palette[palette_index];
    color =
        RGBColor(color_channel(r, color.r), color_channel(g, color.g), color_channel(b, color.b));
    set_palette_hsv();
}

// Palette entry to fields and HSV; every change to palette_index or to the palette must be
// followed by this, or the picker and fields show the old colour.
void VoxelEditor::set_palette_hsv() {
    const RGBColor& color = file->palette[palette_index];
    red_field.set(int(color.r));
    green_field.set(int(color.g));
    blue_field.set(int(color.b));
    rgb_to_hsv(color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, hue, saturation, value);
}

// HSV to palette entry, the reverse of set_palette_hsv; the fields then show the stored bytes
// after hsv_color's truncation, not the exact HSV.
void VoxelEditor::set_palette_rgb() {
    file->palette[palette_index] = hsv_color(hue, saturation, value);
    const RGBColor& color = file->palette[palette_index];
    red_field.set(int(color.r));
    green_field.set(int(color.g));
    blue_field.set(int(color.b));
}

// Used while dragging with the left button; pick_hsv writes the HSV state and returns false
// outside the strip and square, in which case nothing changes.
void VoxelEditor::update_palette(int x, int y) {
    if (pick_hsv(x, y, hue, saturation, value))
        set_palette_rgb();
}

void VoxelEditor::pick_color() {
    // A target left from before the grid changed may lie outside it or on
    // a cell that is empty now; entry 255 is never the current one.
    int cell[3];
    // get_voxel_cell fails when the position lies outside the current grid.
    if (!has_target || !target_is_voxel || !get_voxel_cell(*file, hit_position, cell))
        return;
    unsigned char v = file->get(cell[0], cell[1], cell[2]);
    if (v == VOXEL_EMPTY)
        return;
    palette_index = v;
    set_palette_hsv();
}

// Null when the list is empty or its index is outside the file's points; that bound also covers a
// list and a points vector of different lengths.
ReferencePoint* VoxelEditor::get_ref() {
    if (ref_list.items.empty() || ref_list.index < 0 ||
        size_t(ref_list.index) >= file->points.size())
        return nullptr;
    return &file->points[size_t(ref_list.index)];
}

// The list and the three coordinate fields are enabled only while there is at least one point;
// with none, the fields keep their last text.
void VoxelEditor::update_ref_controls() {
    bool on = !ref_list.items.empty();
    for (EditBox* control :
         std::initializer_list<EditBox*>{&ref_list, &ref_x_field, &ref_y_field, &ref_z_field})
        control->set_enabled(on);
    ReferencePoint* point = get_ref();
    if (point == nullptr)
        return;
    ref_x_field.set(point->x);
    ref_y_field.set(point->y);
    ref_z_field.set(point->z);
}

// Axis 0 is x, 1 is y, anything else z; the field is rewritten with the value stored, and nothing
// happens without a selected point.
void VoxelEditor::set_ref(int axis, RangeControl& field) {
    ReferencePoint* point = get_ref();
    if (point == nullptr)
        return;
    int v = field.get_int(0);
    (axis == 0 ? point->x : axis == 1 ? point->y : point->z) = v;
    field.set(v);
}

// The cap comes from VOXEL_MAX_POINTS; the name counts the current items, so a list of 2 adds
// "ref3".
void VoxelEditor::add_ref() {
    if (file->points.size() >= VOXEL_MAX_POINTS) {
        status = "At most 255 reference points.";
        return;
    }
    size_t k = ref_list.items.size();
    std::string point_name = "ref" + std::to_string(k + 1);
    // If the file refuses the point the list stays as it was; on success the new item at index k
    // is selected and its fields show 0, 0, 0.
    if (!file->add_point(point_name, 0, 0, 0))
        return;
    ref_list.add_item(point_name, nullptr);
    ref_list.set_index(int(k));
    update_ref_controls();
}

// The point and the list item are removed at the same position, keeping list index and points
// index in step.
void VoxelEditor::delete_ref() {
    if (file->points.empty())
        return;
    file->remove_point(unsigned(ref_list.index));
    ref_list.remove_item(ref_list.get_item());
    update_ref_controls();
}

// get_frame_name derives the neighbouring frame's name from the current one and the step; if none
// exists or it fails to load, nothing changes and no status is set.
void VoxelEditor::set_animation_frame(int step) {
    std::string next;
    int frame;
    if (!get_frame_name(name, step, next, frame) || !load(next))
        return;
    status = "Moved to animation frame " + std::to_string(frame) + ".";
}

// Without a ray the target stays default-constructed; the two positions keep their old values
// whenever the flags are false, which is why every user checks the flags first.
void VoxelEditor::update_hit() {
    glm::vec3 start, direction;
    VoxelTarget target;
    if (camera.get_ray(float(mouse_x), float(mouse_y), start, direction))
        target = find_voxel_target(*collision, start, direction);
    has_target = target.has_target;
    target_is_voxel = target.is_voxel;
    if (target.has_target)
        add_position = target.add_position;
    if (target.is_voxel)
        hit_position = target.hit_position;
}

// The block tool fills the cell at add_position; the pencil overwrites the hit cell itself, so it
// only recolours cells that already exist.
void VoxelEditor::add_voxel() {
    if (!has_target)
        return;
    int cell[3];
    bool block = tool == &block_button;
    bool inside = block ? get_voxel_cell(*file, add_position, cell)
                        : target_is_voxel && get_voxel_cell(*file, hit_position, cell);
    if (inside)
        file->set(cell[0], cell[1], cell[2], (unsigned char)palette_index);
    // Refreshed at once so a held Insert aims its next repeat at the changed surface.
    update_hit();
}

// With the block tool this empties the hit cell; any other tool takes the hit cell's colour
// instead of deleting.
void VoxelEditor::delete_voxel() {
    if (!has_target || !target_is_voxel)
        return;
    if (tool != &block_button) {
        pick_color();
        return;
    }
    int cell[3];
    if (get_voxel_cell(*file, hit_position, cell))
        file->set(cell[0], cell[1], cell[2], VOXEL_EMPTY);
    update_hit();
}

// On refusal only the status changes; on success the size and offset fields are reloaded from the
// file.
void VoxelEditor::grid_changed(bool done, const char* refused) {
    if (!done) {
        status = refused;
        return;
    }
    update_controls();
}

void VoxelEditor::on_new(ControlBase*, void* editor) {
    get_editor(editor)->new_model();
}

void VoxelEditor::on_load(ControlBase*, void* editor) {
    VoxelEditor* self = get_editor(editor);
    // One dialog serves both load and save, so its callback is set again each time before it
    // opens, centred in the window.
    self->dialog.set_callback(on_load_now, self);
    self->dialog.start("Load model name", self->window_width / 2, self->window_height / 2);
}

void VoxelEditor::on_save(ControlBase*, void* editor) {
    VoxelEditor* self = get_editor(editor);
    self->dialog.set_callback(on_save_now, self);
    self->dialog.start("Save model name", self->window_width / 2, self->window_height / 2);
}

void VoxelEditor::on_load_now(ControlBase*, void* editor) {
    VoxelEditor* self = get_editor(editor);
    // Whatever the dialog holds goes to load, which does its own name check.
    self->load(self->dialog.get());
}

void VoxelEditor::on_save_now(ControlBase*, void* editor) {
    VoxelEditor* self = get_editor(editor);
    self->save(self->dialog.get());
}

void VoxelEditor::on_back(ControlBase*, void* editor) {
    VoxelEditor* self = get_editor(editor);
    // Back goes to the main menu, Map to the map editor.
    self->set_scene(self->manager->scenes.main_menu_scene);
}

void VoxelEditor::on_map(ControlBase*, void* editor) {
    VoxelEditor* self = get_editor(editor);
    self->set_scene(self->manager->scenes.map_editor_scene.get());
}

void VoxelEditor::on_tool_select(ControlBase* control, void* editor) {
    // The control that fired is one of the two tool ImageButtons, and it becomes the current tool.
    get_editor(editor)->set_tool(static_cast<ImageButton*>(control));
}

void VoxelEditor::on_x_size(ControlBase*, void* editor) {
    // Each field callback passes its own axis index and field to the shared setter.
    get_editor(editor)->set_size(0, get_editor(editor)->x_size_field);
}

void VoxelEditor::on_y_size(ControlBase*, void* editor) {
    get_editor(editor)->set_size(1, get_editor(editor)->y_size_field);
}

void VoxelEditor::on_z_size(ControlBase*, void* editor) {
    get_editor(editor)->set_size(2, get_editor(editor)->z_size_field);
}

void VoxelEditor::on_x_off(ControlBase*, void* editor) {
    get_editor(editor)->set_offset(0, get_editor(editor)->x_offset_field);
}

void VoxelEditor::on_y_off(ControlBase*, void* editor) {
    get_editor(editor)->set_offset(1, get_editor(editor)->y_offset_field);
}

void VoxelEditor::on_z_off(ControlBase*, void* editor) {
    get_editor(editor)->set_offset(2, get_editor(editor)->z_offset_field);
}

void VoxelEditor::on_r_color(ControlBase*, void* editor) {
    get_editor(editor)->set_color(0, get_editor(editor)->red_field);
}

void VoxelEditor::on_g_color(ControlBase*, void* editor) {
    get_editor(editor)->set_color(1, get_editor(editor)->green_field);
}

void VoxelEditor::on_b_color(ControlBase*, void* editor) {
    get_editor(editor)->set_color(2, get_editor(editor)->blue_field);
}

void VoxelEditor::on_ref_x(ControlBase*, void* editor) {
    get_editor(editor)->set_ref(0, get_editor(editor)->ref_x_field);
}

void VoxelEditor::on_ref_y(ControlBase*, void* editor) {
    get_editor(editor)->set_ref(1, get_editor(editor)->ref_y_field);
}

void VoxelEditor::on_ref_z(ControlBase*, void* editor) {
    get_editor(editor)->set_ref(2, get_editor(editor)->ref_z_field);
}

void VoxelEditor::on_ref_list(ControlBase*, void* editor) {
    VoxelEditor* self = get_editor(editor);
    // An arrow press changed the selection, so the fields show the newly chosen point; any other
    // change is typed text and renames the selected point.
    if (self->ref_list.arrow_changed) {
        self->update_ref_controls();
        return;
    }
    ReferencePoint* point = self->get_ref();
    if (point != nullptr)
        point->name = self->ref_list.text;
}

void VoxelEditor::on_new_ref(ControlBase*, void* editor) {
    get_editor(editor)->add_ref();
}

void VoxelEditor::on_del_ref(ControlBase*, void* editor) {
    get_editor(editor)->delete_ref();
}

void VoxelEditor::on_mouse_move(int x, int y) {
    // The panel sees every move first, since the dialog lives there; while the dialog has focus no
    // other list, camera or target handling sees it.
    panel_controls.on_mouse_move(x, y);
    if (dialog.has_focus())
        return;
    tool_controls.on_mouse_move(x, y);
    bottom_controls.on_mouse_move(x, y);
    CommonEditor::on_mouse_move(x, y);
    // With Alt held, moves reach the controls and CommonEditor only, and the target is not
    // refreshed until Alt is released.
    if (alt)
        return;
    // A held left button drags the picker, in panel-relative coordinates.
    if (left_button)
        update_palette(x - panel_controls.offset_x, y - panel_controls.offset_y);
    update_hit();
}

void VoxelEditor::on_mouse_key(int button, bool pressed) {
    // A release is never lost to the dialog.
    if (!pressed)
        CommonEditor::on_mouse_key(button, false);
    // Taken before the panel handles the press, because that press may close the dialog; the click
    // that closes it then neither edits cells nor picks colours.
    bool dialog_had_focus = dialog.has_focus();
    panel_controls.on_mouse_key(button, pressed);
    if (dialog_had_focus)
        return;
    tool_controls.on_mouse_key(button, pressed);
    bottom_controls.on_mouse_key(button, pressed);
    CommonEditor::on_mouse_key(button, pressed);
    // Only presses without Alt go on to editing.
    if (alt || !pressed)
        return;

    if (button == GLFW_MOUSE_BUTTON_LEFT) {
        // A click on a tool or on Back or Map is only that.
        if (any_button_hovered(tool_controls) || any_button_hovered(bottom_controls))
            return;
        // Panel-relative coordinates, so the hit tests work wherever on_resize has moved the
        // panel.
        int px = mouse_x - panel_controls.offset_x, py = mouse_y - panel_controls.offset_y;
        // Any left click outside the panel adds a voxel.
        if (!is_in_panel(px, py)) {
            add_voxel();
            return;
        }
        // The picker is tested before the palette grid; a click on the grid ignores the empty-cell
        // entry and the entry already current.
        if (pick_hsv(px, py, hue, saturation, value)) {
            set_palette_rgb();
            return;
        }
        // A negative entry means the click missed the palette grid.
        int entry = get_palette_entry(px, py);
        if (entry >= 0 && entry != VOXEL_EMPTY && entry != palette_index) {
            palette_index = entry;
            set_palette_hsv();
        }
    } else if (button == GLFW_MOUSE_BUTTON_RIGHT && has_target) {
        delete_voxel();
    }
}

void VoxelEditor::on_key(int key, bool pressed) {
    // Modifiers and releases first: the focused control must not keep a
    // key held here.
    bool was_alt = alt;
    // CommonEditor handles the key first, so the Alt state is current for the test below.
    CommonEditor::on_key(key, pressed);
    if (key == GLFW_KEY_LEFT_SHIFT || key == GLFW_KEY_RIGHT_SHIFT)
        shift = pressed;
    if (key == GLFW_KEY_LEFT_CONTROL || key == GLFW_KEY_RIGHT_CONTROL)
        ctrl = pressed;
    // Releases of Insert and Delete end the repeat before the focus check, so releasing one while
    // a field has focus still stops it.
    if (!pressed && key == GLFW_KEY_INSERT)
        insert_held = false;
    if (!pressed && key == GLFW_KEY_DELETE)
        delete_held = false;
    panel_controls.on_key(key, pressed);
    if (panel_controls.has_focus())
        return;
    // Releasing Alt refreshes the target, since mouse moves under Alt skipped update_hit.
    if (was_alt && !alt)
        update_hit();

    // A press starts the repeat with the timer at 0, so the first add or delete happens on the
    // next update.
    if (key == GLFW_KEY_INSERT) {
        insert_held = pressed;
        repeat_timer = 0.0f;
    } else if (key == GLFW_KEY_DELETE) {
        delete_held = pressed;
        repeat_timer = 0.0f;
    }
    if (!pressed)
        return;
    switch (key) {
    // C picks the target's colour; B and N copy and paste either the whole palette or, with Shift,
    // the current entry alone.
    case GLFW_KEY_C:
        pick_color();
        break;
    case GLFW_KEY_B:
        if (shift) {
            // Shift+B also remembers the entry's index, which Shift+M later swaps against.
            copied_color = file->palette[palette_index];
            copied_index = palette_index;
            status = "Palette index copied.";
        } else {
            std::copy(file->palette, file->palette + 256, palette_clipboard);
            status = "Palette copied.";
        }
        break;
    case GLFW_KEY_N:
        if (shift) {
            file->palette[palette_index] = copied_color;
            status = "Palette index pasted.";
        } else {
            std::copy(palette_clipboard, palette_clipboard + 256, file->palette);
            status = "Palette pasted.";
        }
        // Both paste forms change the palette, so the fields and HSV are refreshed.
        set_palette_hsv();
        break;
    case GLFW_KEY_M:
        if (shift) {
            // Cells of the remembered index and the current one trade places: with 3 remembered
            // and 7 current, every 3 becomes 7 and every 7 becomes 3; equal indices change
            // nothing.
            unsigned char a = (unsigned char)copied_index, b = (unsigned char)palette_index;
            for (unsigned char& cell : file->data) {
                if (cell == a)
                    cell = b;
                else if (cell == b)
                    cell = a;
            }
            // The data was written directly, so the file is told of the change.
            file->mark_changed();
            status = "Palette swapped.";
        }
        break;
    case GLFW_KEY_O:
        grid_changed(file->optimize(), OFFSET_RANGE);
        break;
    case GLFW_KEY_R:
        grid_changed(file->rotate(), OFFSET_RANGE);
        break;
    case GLFW_KEY_U:
        grid_changed(file->scale(2.0f, 2.0f, 2.0f), TOO_LARGE);
        break;
    case GLFW_KEY_I:
        grid_changed(file->scale(0.5f, 0.5f, 0.5f), OFFSET_RANGE);
        break;
    // Right and Left load the next or previous animation frame by name.
    case GLFW_KEY_RIGHT:
        set_animation_frame(1);
        break;
    case GLFW_KEY_LEFT:
        set_animation_frame(-1);
        break;
    case GLFW_KEY_S:
        // Ctrl+S saves under the current name without asking.
        if (ctrl)
            save(name);
        break;
    }
}

void VoxelEditor::on_text(const std::string& text) {
    // Typed text goes only to the panel, where the focused field or the dialog takes it.
    panel_controls.on_text(text);
}

void VoxelEditor::update(float dt) {
    tool_controls.update(dt);
    panel_controls.update(dt);
    bottom_controls.update(dt);
    CommonEditor::update(dt);

    // The model origin sits at pan plus (512, 384) in window pixels under the pixel-sized ortho
    // projection, then is zoomed and turned by pitch about x and yaw about z.
    glm::mat4 m = glm::translate(glm::mat4(1.0f), pan + glm::vec3(512.0f, 384.0f, 0.0f));
    m = glm::scale(m, glm::vec3(camera.zoom));
    m = glm::rotate(m, glm::radians(camera.pitch), glm::vec3(1.0f, 0.0f, 0.0f));
    camera.set_view(glm::rotate(m, glm::radians(camera.yaw), glm::vec3(0.0f, 0.0f, 1.0f)));

    // Insert wins when both keys are held; at most one action per update, and adding REPEAT_TIME
    // rather than setting it keeps the cadence, about one action every 5 frames at 60 frames per
    // second.
    if (insert_held || delete_held) {
        repeat_timer -= dt;
        if (repeat_timer <= 0.0f) {
            repeat_timer += REPEAT_TIME;
            if (insert_held)
                add_voxel();
            else
                delete_voxel();
        }
    }
}

// The square is rebuilt only when the hue changed since its last upload; saturation runs along x
// and value along y.
void VoxelEditor::draw_hsv_square() {
    bind_nearest_texture(hsv_texture, GL_CLAMP_TO_EDGE);
    if (hsv_texture_hue != hue) {
        // One texel per pixel of the square, row 0 at its bottom.
        static unsigned char pixels[160 * 160 * 4];
        for (int j = 0; j < 160; j++)
            for (int i = 0; i < 160; i++) {
                RGBColor c = hsv_color(hue, float(i) / 160.0f, float(j) / 160.0f);
                unsigned char* p = pixels + (j * 160 + i) * 4;
                p[0] = c.r;
                p[1] = c.g;
                p[2] = c.b;
                p[3] = 255;
            }
        // Rows are tightly packed RGBA, and alignment 1 makes that explicit.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 160, 160, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        hsv_texture_hue = hue;
    }
    glEnable(GL_TEXTURE_2D);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(849.0f, 190.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(1009.0f, 190.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(1009.0f, 350.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(849.0f, 350.0f);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void VoxelEditor::draw_model() {
    // Every cell change, palette edit and offset change shows in the next
    // frame; the list is compiled again only then, not every frame.
    const int offsets[3] = {file->x_offset, file->y_offset, file->z_offset};
    if (!model_compiled || compiled_revision != file->revision ||
        !std::equal(offsets, offsets + 3, compiled_offsets) ||
        !std::equal(file->palette, file->palette + 256, compiled_palette)) {
        update_model(file);
        model_compiled = true;
        compiled_revision = file->revision;
        std::copy(offsets, offsets + 3, compiled_offsets);
        std::copy(file->palette, file->palette + 256, compiled_palette);
    }
    model->draw();
}

void VoxelEditor::draw_floor() {
    // A checkerboard of one cell per texel: a quad per cell is thousands of
    // tiny triangles for a software rasteriser.
    bool made = floor_texture != 0;
    // The floor texture is made and uploaded only on the first call.
    bind_nearest_texture(floor_texture, GL_REPEAT);
    if (!made) {
        const unsigned char dark = 100, light = 180;
        // A 2×2 checker: dark, light on the first row, light, dark on the second.
        const unsigned char texels[2 * 2 * 4] = {dark,  dark, dark,  255,   light, light,
                                                 light, 255,  light, light, light, 255,
                                                 dark,  dark, dark,  255};
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    }
    // The floor sits 0.01 below the grid's bottom so it does not fight with bottom faces.
    float x1 = file->min.x, y1 = file->min.y, x2 = file->max.x, y2 = file->max.y;
    float z = file->min.z - 0.01f;
    // Texture repeats of half the cell count give one texel per cell: 16 cells on x give s 8, so 8
    // copies of the 2-texel pattern.
    float s = float(file->x_size) * 0.5f, t = float(file->y_size) * 0.5f;
    glEnable(GL_TEXTURE_2D);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(x1, y1, z);
    glTexCoord2f(s, 0.0f);
    glVertex3f(x2, y1, z);
    glTexCoord2f(s, t);
    glVertex3f(x2, y2, z);
    glTexCoord2f(0.0f, t);
    glVertex3f(x1, y2, z);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void VoxelEditor::draw() {
    begin_draw();

    glLineWidth(1.0f);
    glColor4ub(255, 255, 255, 255);
    // The bounding box and the model are drawn with lighting as begin_draw left it; the floor,
    // axes and markers below are unlit.
    draw_box_edges(file->min, file->max);
    draw_model();

    glDisable(GL_LIGHTING);
    glNormal3f(0.0f, 0.0f, 1.0f);
    draw_floor();

    // Axes from the origin: grey toward negative x and y, coloured toward positive x, y and z.
    glBegin(GL_LINES);
    glColor4ub(75, 75, 75, 255);
    glVertex3f(-200.0f, 0.0f, 0.0f);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glVertex3f(0.0f, -200.0f, 0.0f);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glColor4ub(248, 0, 53, 255);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glVertex3f(200.0f, 0.0f, 0.0f);
    glColor4ub(30, 117, 255, 255);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glVertex3f(0.0f, 200.0f, 0.0f);
    glColor4ub(154, 200, 2, 255);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glVertex3f(0.0f, 0.0f, 200.0f);
    glEnd();

    // Depth testing is off from here, so the reference point shows through the model.
    glDisable(GL_DEPTH_TEST);
    if (ReferencePoint* point = get_ref()) {
        glm::vec3 p(float(point->x), float(point->y), float(point->z));
        // A translucent outer cube around a small solid blue one.
        draw_cube(p, 0.5f, 127, 127, 127, 127);
        draw_cube(p, 0.2f, 0, 0, 255, 255);
    }

    // The panel, in window pixels.
    glLoadIdentity();
    glPushMatrix();
    glTranslatef(float(panel_controls.offset_x), float(panel_controls.offset_y), 0.0f);
    glBegin(GL_QUADS);
    add_rect(844.0f, 10.0f, 1014.0f, 758.0f, RGBColor(140, 140, 140));
    // 16×16 palette cells of 10 pixels with row 0 at the top: entry 17 sits at x 859, y 510; the
    // empty entry is drawn dark instead of its colour.
    for (int i = 0; i < 256; i++) {
        float x = 849.0f + float(i % 16) * 10.0f, y = 520.0f - float(i / 16) * 10.0f;
        add_rect(x, y, x + 10.0f, y + 10.0f,
                 i == VOXEL_EMPTY ? RGBColor(20, 20, 20) : file->palette[i]);
    }
    // The hue strip is 160 one-pixel columns covering 0 to 360 degrees.
    for (int i = 0; i < 160; i++)
        add_rect(849.0f + float(i), 355.0f, 850.0f + float(i), 365.0f,
                 hsv_color(float(i) / 160.0f * 360.0f, 1.0f, 1.0f));
    // The current entry's cell pulses.
    float x = 849.0f + float(palette_index % 16) * 10.0f;
    float y = 520.0f - float(palette_index / 16) * 10.0f;
    // (sin + 1) / 2 × 255 cycles the grey from 0 to 255 and back about every 0.63 seconds.
    unsigned char grey = (unsigned char)((std::sin(10.0f * get_time()) + 1.0f) * 0.5f * 255.0f);
    RGBColor pulse(grey, grey, grey);
    // Four one-pixel bars form a frame around the current entry's cell.
    add_rect(x, y, x + 10.0f, y + 1.0f, pulse);
    add_rect(x, y + 9.0f, x + 10.0f, y + 10.0f, pulse);
    add_rect(x, y + 1.0f, x + 1.0f, y + 9.0f, pulse);
    add_rect(x + 9.0f, y + 1.0f, x + 10.0f, y + 9.0f, pulse);
    glEnd();
    draw_hsv_square();
    // Markers for hue on the strip and for saturation and value on the square.
    draw_pointer(849.0f + hue / 360.0f * 160.0f, 360.0f);
    draw_pointer(849.0f + saturation * 160.0f, 190.0f + value * 160.0f);
    glPopMatrix();

    panel_controls.draw();
    bottom_controls.draw();
    // A green frame 3 pixels outside the current tool, drawn before the tool buttons so they sit
    // on top of it.
    draw_quad(float(tool->x - 3 + tool_controls.offset_x),
              float(tool->y - 3 + tool_controls.offset_y),
              float(tool->x + tool->width + 3 + tool_controls.offset_x),
              float(tool->y + tool->height + 3 + tool_controls.offset_y), 80, 200, 80, 200);
    tool_controls.draw();
    end_draw();
}

void VoxelEditor::on_resize(int width, int height) {
    // Each list moves by the change in window size, so the panel keeps its distance from the right
    // and top edges and the other lists from the top: going from 768 to 868 high adds 100 to every
    // list's offset_y.
    panel_controls.offset_x += width - window_width;
    panel_controls.offset_y += height - window_height;
    tool_controls.offset_y += height - window_height;
    bottom_controls.offset_y += height - window_height;
    window_width = width;
    window_height = height;
    // A minimised window has no shape to project onto.
    if (width <= 0 || height <= 0)
        return;
    // One unit per window pixel with y up, and a depth range wide enough for the zoomed model.
    camera.projection = glm::ortho(0.0f, float(width), 0.0f, float(height), -3000.0f, 3000.0f);
    camera.viewport = glm::vec4(0.0f, 0.0f, float(width), float(height));
}

bool VoxelEditor::on_quit() {
    return quit_unless_asking(dialog);
}
