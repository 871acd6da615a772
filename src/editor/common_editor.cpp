/*
 * Shared input handling, frame setup and saving for the editor scenes. Mouse and key events keep
 * the Alt, button and pointer fields current; Alt drags turn or pan the camera and the scroll
 * wheel zooms it. begin_draw and end_draw bracket a frame: begin pushes GL and client-array state
 * that end pops after drawing the status line, so they must always be called in pairs.
 */
#include "editor/common_editor.h"

#include "client/draw.h"
#include "client/gl_state.h"
#include "client/manager.h"
#include "text/fonts.h"
#include "world/resource.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <glm/gtc/type_ptr.hpp>

CommonEditor::CommonEditor(GameManager* manager) : Scene(manager) {}

void CommonEditor::release_all() {
    alt = false;
    left_button = false;
    right_button = false;
}

void CommonEditor::on_start() {
    release_all();
    manager->set_normal_mouse();
    // Still in the units of the screen before: the first drag may jump.
    manager->get_mouse_pos(mouse_x, mouse_y);
    manager->set_display_size(-1, -1);
    manager->resize(EDITOR_WIDTH, EDITOR_HEIGHT);
    status = "Ready.";
}

void CommonEditor::on_end() {
    release_all();
    // Leaving sets the display size back to 800 x 600.
    manager->set_display_size(800, 600);
}

void CommonEditor::update(float) {}

void CommonEditor::on_mouse_key(int button, bool pressed) {
    if (button == GLFW_MOUSE_BUTTON_LEFT)
        left_button = pressed;
    else if (button == GLFW_MOUSE_BUTTON_RIGHT)
        right_button = pressed;
}

void CommonEditor::on_mouse_move(int x, int y) {
    int dx = x - mouse_x, dy = y - mouse_y;
    mouse_x = x;
    mouse_y = y;
    if (!alt)
        return;
    if (left_button) {
        // A quarter degree per pixel, pitch held within -180 to 0. Example: pitch -10 and dy -60
        // give p = 5, which is held at 0.
        float p = camera.pitch - 0.25f * float(dy);
        // Written so that a NaN pitch ends at -180 too.
        if (p > -180.0f && p < 0.0f)
            camera.pitch = p;
        else if (p >= 0.0f)
            camera.pitch = 0.0f;
        else
            camera.pitch = -180.0f;
        // Yaw is never wrapped and may grow without bound.
        camera.yaw += 0.25f * float(dx);
    } else if (right_button) {
        // One unit of pan per pixel here, not scaled by zoom.
        pan.x += float(dx);
        pan.y += float(dy);
    }
}

void CommonEditor::on_mouse_scroll(double, double y) {
    // Each notch adds 0.25; the negated test also catches NaN. Example: zoom 0.2 and y = -1 give
    // -0.05, raised to the floor of 0.1.
    camera.zoom += 0.25f * float(y);
    if (!(camera.zoom > 0.1f))
        camera.zoom = 0.1f;
}

void CommonEditor::on_key(int key, bool pressed) {
    if (key == GLFW_KEY_LEFT_ALT || key == GLFW_KEY_RIGHT_ALT)
        alt = pressed;
}

void CommonEditor::begin_draw() {
    // Popped in reverse order by end_draw.
    push_gl_state(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_LINE_BIT | GL_COLOR_BUFFER_BIT);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glClearColor(0.2f, 0.2f, 0.2f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(glm::value_ptr(camera.projection));
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(glm::value_ptr(camera.view));
    setup_lighting();
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    set_culling(true);
    glDisable(GL_TEXTURE_2D);
}

void CommonEditor::end_draw() {
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // Drawn after everything the caller drew in the frame, in white.
    fixedsys_font->draw(status, 20.0f, 20.0f);
    glPopClientAttrib();
    pop_gl_state();
}

bool CommonEditor::quit_unless_asking(InputDialog& dialog) {
    // True means the quit may go ahead; with the dialog up it is closed with end(false) instead
    // and false is returned.
    if (!dialog.has_focus())
        return true;
    dialog.end(false);
    return false;
}

bool any_button_hovered(const ControlList& list) {
    for (ControlBase* control : list.controls) {
        // Controls that are not ButtonBase give null here and never count.
        auto* button = dynamic_cast<ButtonBase*>(control);
        if (button != nullptr && button->hover)
            return true;
    }
    return false;
}

void draw_box_edges(const glm::vec3& min, const glm::vec3& max) {
    const glm::vec3 corner[2] = {min, max};
    glBegin(GL_LINES);
    // Four edges along each axis, one from each corner of the other two.
    for (int axis = 0; axis < 3; axis++) {
        // The other two axes in cyclic order: axis 0 gives u = 1, v = 2.
        int u = (axis + 1) % 3, v = (axis + 2) % 3;
        for (int i = 0; i < 4; i++) {
            glm::vec3 a;
            // Bit 0 of i picks min or max on u, bit 1 on v, giving the four parallel edges.
            // Example: axis 0, i = 3 gives a = (min.x, max.y, max.z) and b = (max.x, max.y,
            // max.z).
            a[u] = corner[i & 1][u];
            a[v] = corner[i >> 1][v];
            a[axis] = min[axis];
            glm::vec3 b = a;
            b[axis] = max[axis];
            glVertex3f(a.x, a.y, a.z);
            glVertex3f(b.x, b.y, b.z);
        }
    }
    glEnd();
}

bool CommonEditor::save_named(const std::string& name,
                              const std::function<bool(const std::string&)>& write) {
    // Checked first so an empty name gets its own message instead of failing the name check.
    if (name.empty()) {
        status = "No path specified.";
        return false;
    }
    // write runs only when the name passes check_resource_name.
    if (!check_resource_name(name, TYPED_NAME_MAX) || !write(name)) {
        status = "Could not save.";
        return false;
    }
    status = "Saved.";
    return true;
}
