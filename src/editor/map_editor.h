#pragma once

#include "editor/common_editor.h"
#include "gui/controls.h"
#include "world/map.h"

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <string>

// The screen in which maps are made: a camera flying over the map, props
// and typed objects placed at the focus point, picked with the mouse and
// dragged along one axis by their handles or typed into the panel, snapped
// to a power-of-two grid, copied, pasted, deleted, and maps loaded and
// saved by name.
class MapEditor : public CommonEditor {
public:
    // Loads "data/maps/republic.json".
    explicit MapEditor(GameManager* manager);

    // Forgets the held keys too, and lays the panel out for the window.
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

    // The point the camera looks at, where new objects go; never -0, which
    // the fields would show.
    glm::vec3 get_focus() const { return glm::vec3(0.0f) - pan; }
    void move_camera(const glm::vec3& v);
    glm::vec3 get_grid_pos(const glm::vec3& p) const;
    void add_type(const std::string& type);
    void set_selected(MapObject* object);
    void update_controls();
    void open_add_menu();
    void close_add_menu();
    void update_pan();
    // The mouse ray; false when the view gives none.
    bool get_ray(glm::vec3& origin, glm::vec3& direction) const;
    // The corner the selection's handles start from.
    glm::vec3 get_handle_corner() const;
    // Ends any drag, showing where it left the object.
    void end_drag();
    // "data/maps/" + name + ".json", into the map only when the name is
    // acceptable and the file reads as a map; false, with the map as it
    // was, otherwise.
    bool load(const std::string& name);
    // Under "data/maps/" + name + ".json"; the status says how it went.
    bool save(const std::string& name);
    void release_keys();

    static void on_back(ControlBase* control, void* editor);
    static void on_voxel_button(ControlBase* control, void* editor);
    static void on_new(ControlBase* control, void* editor);
    static void on_load(ControlBase* control, void* editor);
    static void on_save(ControlBase* control, void* editor);
    static void on_add(ControlBase* control, void* editor);
    static void on_close_add(ControlBase* control, void* editor);
    static void on_add_prop(ControlBase* control, void* editor);
    static void on_add_spawn(ControlBase* control, void* editor);
    static void on_add_intel(ControlBase* control, void* editor);
    static void on_add_train(ControlBase* control, void* editor);
    static void on_add_node(ControlBase* control, void* editor);
    static void on_add_crate(ControlBase* control, void* editor);
    static void on_load_now(ControlBase* control, void* editor);
    static void on_save_now(ControlBase* control, void* editor);
    static void on_add_prop_now(ControlBase* control, void* editor);
    static void on_scale(ControlBase* control, void* editor);
    static void on_grid(ControlBase* control, void* editor);
    static void on_team(ControlBase* control, void* editor);
    static void on_health(ControlBase* control, void* editor);
    static void on_id(ControlBase* control, void* editor);
    static void on_pos_x(ControlBase* control, void* editor);
    static void on_pos_y(ControlBase* control, void* editor);
    static void on_pos_z(ControlBase* control, void* editor);

    Map map;
    glm::mat4 gui_projection = glm::mat4(1.0f);
    MapObject* selected = nullptr;
    // Ctrl+V duplicates this live object of the map.
    MapObject* copied = nullptr;
    ContextMenu add_menu;
    EditBox id_box;
    RangeControl scale_box;
    RangeControl team_box;
    RangeControl grid_box;
    RangeControl health_box;
    RangeControl x_box, y_box, z_box;
    Button new_button;
    Button load_button, save_button;
    Button back_button, voxel_button;
    Button add_button;
    ControlList controls;
    ControlList top_controls;
    bool drag_x = false, drag_y = false, drag_z = false;
    glm::vec3 drag_origin = glm::vec3(0.0f);
    glm::vec3 drag_normal = glm::vec3(0.0f);
    glm::vec3 drag_point = glm::vec3(0.0f);
    bool dragging = false;
    bool key_w = false, key_s = false, key_a = false, key_d = false, key_space = false,
         key_c = false;
    bool ctrl = false;
    int width = EDITOR_WIDTH, height = EDITOR_HEIGHT;
    glm::vec3 drag_position = glm::vec3(0.0f);
    float grid = 8.0f;
    InputDialog dialog;

private:
    void set_position(int axis, const RangeControl& box);
};
