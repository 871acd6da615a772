/*
 * The map editor scene: a 3-D view of the map with a side panel of fields for the selected object,
 * picking and dragging along axis handles, keyboard camera moves, an add menu, copy and paste, and
 * load and save through a name dialog. GUI callbacks are registered with this editor as their void
 * pointer and cast back with get_editor. Field callbacks apply a rule from editor_logic, write the
 * result into the selected object and call its update; update_controls copies the object back into
 * the fields. selected, copied and the drag flags are shared state that end_drag and set_selected
 * clear before the map is replaced or an object deleted.
 */
#include "editor/map_editor.h"

#include "client/draw.h"
#include "client/manager.h"
#include "client/map_draw.h"
#include "editor/editor_logic.h"
#include "text/fonts.h"
#include "world/resource.h"
#include "world/world.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <iostream>

namespace {

MapEditor* get_editor(void* editor) {
    // Valid only because every callback here is registered with a MapEditor.
    return static_cast<MapEditor*>(editor);
}

bool is_finite(const glm::vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The area of the panel where a click never picks, in window pixels; it
// stays put when the panel moves with a resized window.
bool in_panel_area(int x, int y) {
    // The same pixels as is_in_panel, tested against the pointer in window coordinates.
    return x >= 845 && x <= 1013 && y >= 11 && y <= 757;
}

} // namespace

MapEditor::MapEditor(GameManager* manager)
    : CommonEditor(manager), add_menu(100, 400), id_box("Identifier", 849, 90, 160, 20),
      scale_box("Scale", 849, 40, 160, 20, false), team_box("Team", 849, 15, 160, 20, false),
      grid_box("Grid", 849, 115, 160, 20, true), health_box("Health", 849, 65, 160, 20, false),
      x_box("X", 849, 190, 160, 20, false), y_box("Y", 849, 165, 160, 20, false),
      z_box("Z", 849, 140, 160, 20, false), new_button("New", 849, 265, 160, 488),
      load_button("Load", 849, 240, 77, 20), save_button("Save", 931, 240, 77, 20),
      back_button("Back", 10, 738, 80, 20), voxel_button("Voxel", 100, 738, 80, 20),
      add_button("Add", 849, 215, 160, 20) {
    // top_controls holds the two buttons that on_resize moves only vertically; controls holds the
    // panel, moved on both axes.
    top_controls.add(&back_button);
    top_controls.add(&voxel_button);
    controls.add(&dialog);
    controls.add(&new_button);
    controls.add(&load_button);
    controls.add(&save_button);
    controls.add(&add_button);
    controls.add(&scale_box);
    controls.add(&team_box);
    controls.add(&grid_box);
    controls.add(&id_box);
    controls.add(&health_box);
    controls.add(&add_menu);
    controls.add(&x_box);
    controls.add(&y_box);
    controls.add(&z_box);

    // Each entry's callback gets this editor as its pointer.
    add_menu.add("Prop", on_add_prop, this);
    add_menu.add("Spawn", on_add_spawn, this);
    add_menu.add("Intel", on_add_intel, this);
    add_menu.add("Train", on_add_train, this);
    add_menu.add("Node", on_add_node, this);
    add_menu.add("Crate", on_add_crate, this);
    add_menu.initialize();

    // When this load fails, the map stays as constructed.
    load("republic");
    camera.pitch = -52.0f;
    camera.yaw = -150.0f;
    camera.zoom = 0.7f;
    grid_box.set(8);

    back_button.set_callback(on_back, this);
    voxel_button.set_callback(on_voxel_button, this);
    new_button.set_callback(on_new, this);
    load_button.set_callback(on_load, this);
    save_button.set_callback(on_save, this);
    add_button.set_callback(on_add, this);
    add_menu.set_callback(on_close_add, this);
    scale_box.set_callback(on_scale, this);
    grid_box.set_callback(on_grid, this);
    team_box.set_callback(on_team, this);
    health_box.set_callback(on_health, this);
    id_box.set_callback(on_id, this);
    x_box.set_callback(on_pos_x, this);
    y_box.set_callback(on_pos_y, this);
    z_box.set_callback(on_pos_z, this);
    // With nothing selected this disables every object field.
    update_controls();
}

void MapEditor::release_keys() {
    key_w = key_s = key_a = key_d = key_space = key_c = false;
    ctrl = false;
}

void MapEditor::on_start() {
    release_keys();
    // Brings the panel offsets and projections in line with the window as it is before the common
    // start runs.
    on_resize(manager->window_width, manager->window_height);
    CommonEditor::on_start();
}

void MapEditor::on_end() {
    release_keys();
    // A drag never carries over to the next visit.
    end_drag();
    CommonEditor::on_end();
}

void MapEditor::move_camera(const glm::vec3& v) {
    pan += get_camera_move(v, camera.yaw, camera.zoom);
}

glm::vec3 MapEditor::get_grid_pos(const glm::vec3& p) const {
    return snap_to_grid(p, grid);
}

void MapEditor::add_type(const std::string& type) {
    // The new object goes at the focus point and becomes the selection, so the panel shows it.
    set_selected(map.add_object(type, get_focus()));
}

void MapEditor::set_selected(MapObject* object) {
    selected = object;
    update_controls();
}

void MapEditor::update_controls() {
    bool on = selected != nullptr;
    for (EditBox* box : {static_cast<EditBox*>(&scale_box), static_cast<EditBox*>(&team_box),
                         &id_box, static_cast<EditBox*>(&health_box), static_cast<EditBox*>(&x_box),
                         static_cast<EditBox*>(&y_box), static_cast<EditBox*>(&z_box)})
        box->set_enabled(on);
    if (!on)
        return;
    scale_box.set(selected->scale);
    team_box.set(int(selected->team));
    id_box.set(selected->id);
    health_box.set(selected->health);
    x_box.set(selected->position.x);
    y_box.set(selected->position.y);
    z_box.set(selected->position.z);
}

void MapEditor::open_add_menu() {
    // The menu lives in the panel's list, which a resized window moves.
    add_menu.set_pos(mouse_x - controls.offset_x, mouse_y - controls.offset_y);
    add_menu.set_enabled(true);
    add_menu.set_focus(true);
}

void MapEditor::close_add_menu() {
    add_menu.set_enabled(false);
    add_menu.set_focus(false);
}

bool MapEditor::get_ray(glm::vec3& origin, glm::vec3& direction) const {
    return camera.get_ray(float(mouse_x), float(mouse_y), origin, direction);
}

void MapEditor::update_pan() {
    glm::vec3 origin, direction;
    // A plane along the ray has no one crossing: the point stays.
    if (get_ray(origin, direction))
        intersect_plane(origin, direction, drag_origin, drag_normal, drag_point);
}

glm::vec3 MapEditor::get_handle_corner() const {
    glm::vec3 min, max;
    // An object without a model has the 32-unit box here too.
    selected->get_box(min, max);
    // The box centre less 2 / zoom on every axis, so the handles, 4 / zoom thick, are centred on
    // it. Example: zoom 0.5 and centre (0, 0, 0) give corner (-4, -4, -4) and an x handle from -4
    // to 156.
    return (min + max) * 0.5f - glm::vec3(2.0f / camera.zoom);
}

void MapEditor::end_drag() {
    bool was_dragging = dragging;
    dragging = drag_x = drag_y = drag_z = false;
    // Only after a real drag, to put the dragged position into the fields.
    if (was_dragging)
        update_controls();
}

bool MapEditor::load(const std::string& name) {
    if (!check_resource_name(name, TYPED_NAME_MAX))
        return false;
    // Read whole before anything is thrown away, so that a typo keeps the
    // work in progress.
    MapFile file;
    if (!file.read(get_map_path(name)))
        return false;
    end_drag();
    // The copied object belongs to the map being replaced.
    copied = nullptr;
    set_selected(nullptr);
    return map.load(file);
}

bool MapEditor::save(const std::string& name) {
    return save_named(name,
                      [this](const std::string& typed) { return map.save(get_map_path(typed)); });
}

void MapEditor::on_back(ControlBase*, void* editor) {
    MapEditor* self = get_editor(editor);
    self->set_scene(self->manager->scenes.main_menu_scene);
}

void MapEditor::on_voxel_button(ControlBase*, void* editor) {
    MapEditor* self = get_editor(editor);
    self->set_scene(self->manager->scenes.voxel_editor_scene.get());
}

void MapEditor::on_new(ControlBase*, void* editor) {
    MapEditor* self = get_editor(editor);
    self->end_drag();
    self->set_selected(nullptr);
    self->copied = nullptr;
    self->map.reset(false);
}

void MapEditor::on_load(ControlBase*, void* editor) {
    MapEditor* self = get_editor(editor);
    self->dialog.set_callback(on_load_now, self);
    // The dialog opens at the window centre and hands its text to on_load_now when answered.
    self->dialog.start("Load map name", self->width / 2, self->height / 2);
}

void MapEditor::on_save(ControlBase*, void* editor) {
    MapEditor* self = get_editor(editor);
    self->dialog.set_callback(on_save_now, self);
    self->dialog.start("Save map name", self->width / 2, self->height / 2);
}

void MapEditor::on_add(ControlBase*, void* editor) {
    get_editor(editor)->open_add_menu();
}

void MapEditor::on_close_add(ControlBase*, void* editor) {
    get_editor(editor)->close_add_menu();
}

void MapEditor::on_add_prop(ControlBase*, void* editor) {
    MapEditor* self = get_editor(editor);
    self->close_add_menu();
    self->dialog.set_callback(on_add_prop_now, self);
    self->dialog.start("Load model name", self->width / 2, self->height / 2);
}

void MapEditor::on_add_spawn(ControlBase*, void* editor) {
    get_editor(editor)->close_add_menu();
    get_editor(editor)->add_type("spawn");
}

void MapEditor::on_add_intel(ControlBase*, void* editor) {
    get_editor(editor)->close_add_menu();
    get_editor(editor)->add_type("intel");
}

void MapEditor::on_add_train(ControlBase*, void* editor) {
    get_editor(editor)->close_add_menu();
    get_editor(editor)->add_type("train");
}

void MapEditor::on_add_node(ControlBase*, void* editor) {
    get_editor(editor)->close_add_menu();
    get_editor(editor)->add_type("node");
}

void MapEditor::on_add_crate(ControlBase*, void* editor) {
    get_editor(editor)->close_add_menu();
    get_editor(editor)->add_type("crate");
}

void MapEditor::on_load_now(ControlBase*, void* editor) {
    MapEditor* self = get_editor(editor);
    // A failed load leaves the current map as it was, with no message.
    self->load(self->dialog.get());
}

void MapEditor::on_save_now(ControlBase*, void* editor) {
    MapEditor* self = get_editor(editor);
    self->save(self->dialog.get());
}

void MapEditor::on_add_prop_now(ControlBase*, void* editor) {
    MapEditor* self = get_editor(editor);
    const std::string& name = self->dialog.get();
    // An invalid name adds nothing and shows no message.
    if (!check_resource_name(name, TYPED_NAME_MAX))
        return;
    self->set_selected(self->map.add_prop(name, self->get_focus()));
}

void MapEditor::on_scale(ControlBase*, void* editor) {
    MapEditor* self = get_editor(editor);
    // decreased tells whether the down arrow changed the field. Example: 3 after an up click
    // becomes 4, after a down click 2.
    int v = power_of_two(self->scale_box.get_int(0), self->scale_box.decreased);
    self->scale_box.set(v);
    if (self->selected == nullptr)
        return;
    self->selected->scale = float(v);
    self->selected->update();
}

void MapEditor::on_grid(ControlBase*, void* editor) {
    MapEditor* self = get_editor(editor);
    int typed = self->grid_box.get_int(0);
    std::cout << "Grid: " << std::max(typed, 0) << std::endl;
    int v = power_of_two(typed, self->grid_box.decreased);
    self->grid_box.set(v);
    // Grid 0 turns off snapping while dragging; the grid is also the position fields' step, so
    // their arrows move one cell.
    self->grid = float(v);
    for (RangeControl* box : {&self->x_box, &self->y_box, &self->z_box})
        box->set_step(self->grid);
}

void MapEditor::on_team(ControlBase*, void* editor) {
    MapEditor* self = get_editor(editor);
    if (self->selected == nullptr)
        return;
    // Example: team 1 with the down arrow gives 0, which team_rule turns into -1.
    int v = team_rule(self->team_box.get_int(0), self->selected->team);
    self->team_box.set(v);
    self->selected->team = int8_t(v);
    self->selected->update();
}

void MapEditor::on_health(ControlBase*, void* editor) {
    MapEditor* self = get_editor(editor);
    if (self->selected == nullptr)
        return;
    int v = self->health_box.get_int(0);
    // A negative value is shown and stored as 0.
    int h = std::max(v, 0);
    self->health_box.set(h);
    MapObject* object = self->selected;
    object->health = h;
    // A prop with health is a destructible model, kept with the objects.
    if (object->type.empty() || object->type == "model") {
        if (v <= 0) {
            object->set_list(&self->map.props);
            object->type.clear();
        } else {
            object->set_list(&self->map.objects);
            object->type = "model";
        }
    }
}

void MapEditor::on_id(ControlBase*, void* editor) {
    MapEditor* self = get_editor(editor);
    if (self->selected != nullptr)
        self->selected->id = self->id_box.text;
}

void MapEditor::set_position(int axis, const RangeControl& box) {
    if (selected == nullptr)
        return;
    float v = box.get_float(0.0f);
    // A typed NaN or infinity changes nothing.
    if (!std::isfinite(v))
        return;
    selected->position[axis] = v;
    selected->update();
}

void MapEditor::on_pos_x(ControlBase*, void* editor) {
    get_editor(editor)->set_position(0, get_editor(editor)->x_box);
}

void MapEditor::on_pos_y(ControlBase*, void* editor) {
    get_editor(editor)->set_position(1, get_editor(editor)->y_box);
}

void MapEditor::on_pos_z(ControlBase*, void* editor) {
    get_editor(editor)->set_position(2, get_editor(editor)->z_box);
}

void MapEditor::on_mouse_key(int button, bool pressed) {
    // Any press or release ends a drag.
    end_drag();
    // A release is never lost to a focused control.
    if (!pressed)
        CommonEditor::on_mouse_key(button, false);
    // The click that answers the dialog (OK) is not also a pick.
    bool dialog_had_focus = dialog.has_focus();
    controls.on_mouse_key(button, pressed);
    if (dialog_had_focus || controls.has_focus())
        return;
    top_controls.on_mouse_key(button, pressed);
    CommonEditor::on_mouse_key(button, pressed);
    // Picks happen only on a left press without Alt, outside the panel and not over a top button.
    if (alt || button != GLFW_MOUSE_BUTTON_LEFT || !pressed || in_panel_area(mouse_x, mouse_y) ||
        any_button_hovered(top_controls))
        return;

    glm::vec3 origin, direction;
    if (!get_ray(origin, direction))
        return;
    // Handles are tested in x, y, z order and the first one the ray meets wins.
    if (selected != nullptr) {
        drag_origin = get_handle_corner();
        drag_position = selected->position;
        bool* flags[3] = {&drag_x, &drag_y, &drag_z};
        for (int axis = 0; axis < 3; axis++) {
            glm::vec3 min, max;
            get_handle_box(drag_origin, axis, camera.zoom, min, max);
            float t;
            if (!test_ray_aabb(origin, direction, min, max, t))
                continue;
            *flags[axis] = true;
            dragging = true;
            // A plane through the axis, facing the camera.
            drag_normal = -direction;
            drag_normal[axis] = 0.0f;
            // The point found at the press is the reference that later moves are measured from.
            update_pan();
            return;
        }
    }
    // A null result from get_closest clears the selection.
    set_selected(map.get_closest(origin, direction));
}

void MapEditor::on_mouse_move(int x, int y) {
    controls.on_mouse_move(x, y);
    if (controls.has_focus())
        return;
    top_controls.on_mouse_move(x, y);
    // While a control has focus the pointer fields are not updated, so the next move's delta spans
    // everything moved meanwhile.
    int dx = x - mouse_x, dy = y - mouse_y;
    mouse_x = x;
    mouse_y = y;

    if (dragging && selected != nullptr) {
        glm::vec3 old_point = drag_point;
        update_pan();
        // Exactly one of the three flags is set while dragging.
        int axis = drag_x ? 0 : drag_y ? 1 : 2;
        // The unsnapped position builds up and only the applied copy is snapped, so small moves
        // add up. Example: grid 8, start 0, two moves of 3 give 6, snapped to 8; after the first
        // move 3 snaps to 0.
        drag_position[axis] += drag_point[axis] - old_point[axis];
        glm::vec3 position = grid > 0.0f ? get_grid_pos(drag_position) : drag_position;
        if (!is_finite(position))
            return;
        selected->position = position;
        selected->update();
    } else if (right_button) {
        // Right drag turns the camera without Alt, pitch held between -90 and -10.
        float p = camera.pitch - 0.25f * float(dy);
        if (p > -90.0f && p < -10.0f)
            camera.pitch = p;
        else if (p >= -10.0f)
            camera.pitch = -10.0f;
        else
            camera.pitch = -90.0f;
        camera.yaw += 0.25f * float(dx);
    } else if (alt && left_button) {
        // Negated so the scene follows the pointer; move_camera divides by zoom.
        move_camera(glm::vec3(float(-dx), float(-dy), 0.0f));
    }
}

void MapEditor::on_key(int key, bool pressed) {
    // Modifiers and releases first: the focused control must not keep a
    // key held here.
    CommonEditor::on_key(key, pressed);
    if (key == GLFW_KEY_LEFT_CONTROL || key == GLFW_KEY_RIGHT_CONTROL)
        ctrl = pressed;
    // Releases are taken before the controls see the key, so a held movement key never stays down
    // when a control takes focus.
    if (!pressed) {
        switch (key) {
        case GLFW_KEY_W:
            key_w = false;
            break;
        case GLFW_KEY_S:
            key_s = false;
            break;
        case GLFW_KEY_A:
            key_a = false;
            break;
        case GLFW_KEY_D:
            key_d = false;
            break;
        case GLFW_KEY_SPACE:
            key_space = false;
            break;
        case GLFW_KEY_C:
            key_c = false;
            break;
        }
    }
    controls.on_key(key, pressed);
    if (controls.has_focus())
        return;

    switch (key) {
    case GLFW_KEY_W:
        key_w = pressed;
        break;
    case GLFW_KEY_S:
        key_s = pressed;
        break;
    case GLFW_KEY_A:
        key_a = pressed;
        break;
    case GLFW_KEY_D:
        key_d = pressed;
        break;
    case GLFW_KEY_SPACE:
        key_space = pressed;
        break;
    case GLFW_KEY_C:
        // Ctrl+C stores only the pointer; the clone is made at paste time, so later edits of the
        // original show in pastes.
        if (pressed && ctrl)
            copied = selected;
        else
            key_c = pressed;
        break;
    case GLFW_KEY_V:
        if (pressed && ctrl && copied != nullptr) {
            MapObject* copy = copied->clone();
            // The copy goes to the focus snapped to the grid; the selection stays as it was.
            copy->position = get_grid_pos(get_focus());
            copy->update();
        }
        break;
    case GLFW_KEY_DELETE:
        if (pressed && selected != nullptr) {
            // Cleared so a later paste never clones a deleted object.
            if (copied == selected)
                copied = nullptr;
            // Drag state is cleared before the object goes away.
            dragging = drag_x = drag_y = drag_z = false;
            delete selected;
            set_selected(nullptr);
        }
        break;
    }
}

void MapEditor::on_text(const std::string& text) {
    controls.on_text(text);
}

void MapEditor::update(float dt) {
    controls.update(dt);
    top_controls.update(dt);
    CommonEditor::update(dt);

    // Opposite keys held together cancel.
    auto axis = [](bool plus, bool minus) { return plus == minus ? 0.0f : plus ? 1.0f : -1.0f; };
    // 400 units a second before zoom: D and A along x, W and S along y, C and Space along z.
    float v = 400.0f * dt;
    move_camera(v * glm::vec3(axis(key_d, key_a), axis(key_w, key_s), axis(key_c, key_space)));

    glm::vec3 focus = get_focus();
    // The eye comes from get_map_eye and +z is up.
    camera.set_view(glm::lookAt(get_map_eye(focus, camera.pitch, camera.yaw, camera.zoom), focus,
                                glm::vec3(0.0f, 0.0f, 1.0f)));
}

void MapEditor::draw() {
    begin_draw();

    // The map's props and objects, less those wholly out of view: a map of
    // thousands of props draws only the ones the camera sees.
    for (const std::vector<MapObject*>* list : {&map.props, &map.objects})
        for (MapObject* object : *list) {
            glm::vec3 min, max;
            object->get_box(min, max);
            // Room above for the label a box without a model carries.
            if (may_show(camera.view_projection, min, max + glm::vec3(0.0f, 0.0f, 16.0f)))
                draw_map_object(*object);
        }
    // A cube marks the focus point.
    draw_cube(get_focus(), 5.0f, 200, 20, 20, 255);
    glDisable(GL_LIGHTING);

    if (selected != nullptr) {
        glm::vec3 min, max;
        selected->get_box(min, max);
        glLineWidth(1.0f);
        glColor4ub(255, 255, 255, 255);
        draw_box_edges(min, max);
        // The handles show through everything.
        glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glm::vec3 corner = get_handle_corner();
        struct Handle {
            bool dragged;
            unsigned char on[3], off[3];
        };
        const Handle handles[3] = {
            {drag_x, {173, 0, 37}, {248, 0, 53}},
            {drag_y, {21, 81, 178}, {30, 117, 255}},
            {drag_z, {107, 140, 1}, {154, 200, 2}},
        };
        for (int axis = 0; axis < 3; axis++) {
            const unsigned char* c = handles[axis].dragged ? handles[axis].on : handles[axis].off;
            glm::vec3 hmin, hmax;
            // Each handle is shifted 0.01 × axis so the three boxes share no faces exactly.
            get_handle_box(corner + glm::vec3(0.01f * float(axis)), axis, camera.zoom, hmin, hmax);
            draw_cube(hmin, hmax, c[0], c[1], c[2], 255);
        }
    }

    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    // The GUI pass uses window pixels with y growing upward from the bottom edge.
    glLoadMatrixf(glm::value_ptr(gui_projection));
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    float ox = float(controls.offset_x), oy = float(controls.offset_y);
    // The panel's backdrop moves with the same offsets as its controls.
    draw_quad(844.0f + ox, 10.0f + oy, 1014.0f + ox, 758.0f + oy, 140, 140, 140, 255);
    controls.draw();
    top_controls.draw();
    end_draw();
}

void MapEditor::on_resize(int w, int h) {
    // Offsets change by the change in size, keeping the panel at the same distance from the right
    // and top edges and the top buttons from the top edge.
    controls.offset_x += w - width;
    controls.offset_y += h - height;
    top_controls.offset_y += h - height;
    width = w;
    height = h;
    // A minimised window has no shape to project onto.
    if (w <= 0 || h <= 0)
        return;
    gui_projection = glm::ortho(0.0f, float(w), 0.0f, float(h), -5000.0f, 8000.0f);
    camera.viewport = glm::vec4(0.0f, 0.0f, float(w), float(h));
    // A 50° vertical field of view, near plane 5, far plane 8000.
    camera.projection = glm::perspective(glm::radians(50.0f), float(w) / float(h), 5.0f, 8000.0f);
}

bool MapEditor::on_quit() {
    return quit_unless_asking(dialog);
}
