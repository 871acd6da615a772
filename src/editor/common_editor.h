#pragma once

#include "client/camera.h"
#include "client/scene.h"
#include "gui/controls.h"

#include <functional>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <string>

// What the two editor screens share: the camera state (pitch, yaw, pan,
// zoom) each builds its view from, the Alt key and mouse buttons held, the
// drag control of the camera, the scroll-wheel zoom and a status line.
// While an editor is current the window is 1024 x 768 and mouse positions
// are window pixels.
class CommonEditor : public Scene {
public:
    explicit CommonEditor(GameManager* manager);

    // Every held key and button is forgotten on entering and on leaving:
    // their releases may go to another screen.
    void on_start() override;
    void on_end() override;
    void update(float dt) override;
    void on_mouse_key(int button, bool pressed) override;
    // Alt with the left button turns the camera, Alt with the right one
    // pans it.
    void on_mouse_move(int x, int y) override;
    void on_mouse_scroll(double x, double y) override;
    // Follows the Alt keys.
    void on_key(int key, bool pressed) override;

    // Forgets Alt and the mouse buttons.
    void release_all();
    // Starts a frame: grey background, the editor's matrices, lit and
    // depth-tested; end_draw puts back what the frame changed after
    // drawing the status line.
    void begin_draw();
    void end_draw();
    // Escape while `dialog` asks for a name closes it and leaves the
    // program running, so that cancelling a save never loses the work.
    bool quit_unless_asking(InputDialog& dialog);
    // Saves under a name the user typed, through `write` (given the name),
    // and says in the status line how it went: "No path specified.",
    // "Could not save." (the reason is printed) or "Saved.".
    bool save_named(const std::string& name, const std::function<bool(const std::string&)>& write);

    // Its zoom is a scale, which each editor starts at its own value; its
    // viewport is the window in pixels.
    Camera camera;
    int mouse_x = 0, mouse_y = 0;
    glm::vec3 pan = glm::vec3(0.0f);
    bool alt = false;
    bool left_button = false;
    bool right_button = false;
    std::string status;
};

// Whether a button of the list is under the pointer: a click there is
// only a click on the button.
bool any_button_hovered(const ControlList& list);

// The 12 edges of a box as lines in the current colour and line width.
void draw_box_edges(const glm::vec3& min, const glm::vec3& max);

// The window size the editors ask for.
constexpr int EDITOR_WIDTH = 1024;
constexpr int EDITOR_HEIGHT = 768;
