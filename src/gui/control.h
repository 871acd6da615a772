#pragma once

#include <string>
#include <vector>

class ControlBase;
class ControlList;

// Told when a control is activated; owners pass a static function and
// themselves as the user data.
using ControlCallback = void (*)(ControlBase* control, void* user_data);

// A GUI control. Coordinates are the owning screen's: origin bottom left,
// y upward. Controls never own each other through a list; their screen
// owns them.
class ControlBase {
public:
    ControlBase() = default;
    // Lists and dialogs keep pointers to their controls, so a control stays
    // where it was made.
    ControlBase(const ControlBase&) = delete;
    ControlBase& operator=(const ControlBase&) = delete;
    virtual ~ControlBase() = default;

    virtual void on_mouse_move(int x, int y);
    // Buttons 0 left, 1 right, 2 middle.
    virtual void on_mouse_key(int button, bool pressed);
    // One typed character per call.
    virtual void on_text(const std::string& text);
    // GLFW key codes.
    virtual void on_key(int key, bool pressed);
    virtual void update(float dt);
    virtual void draw() = 0;

    void set_callback(ControlCallback callback, void* user_data);
    void set_enabled(bool value);
    void fire_callback();
    // The focused control of this control's list; null without a list.
    ControlBase* get_focus() const;
    bool has_focus() const;
    // True takes the list's focus, enabled or not; false gives it up only
    // when this control has it, and tells nobody. Nothing without a list.
    void set_focus(bool value);

    ControlCallback callback = nullptr;
    void* user_data = nullptr;
    // For a context menu: open.
    bool enabled = true;
    ControlList* list = nullptr;
};

// Routes a screen's events to its controls: to the focused one only, or to
// every control in the order added when none has the focus. It never
// deletes the controls it holds.
class ControlList {
public:
    void add(ControlBase* control);

    // Every control, focused or not.
    void update(float dt);
    // In the order added, so later controls lie on top; translated by the
    // offsets.
    void draw();
    // The offsets are taken off the position first.
    void on_mouse_move(int x, int y);
    void on_mouse_key(int button, bool pressed);
    void on_text(const std::string& text);
    void on_key(int key, bool pressed);
    bool has_focus() const { return focus != nullptr; }

    std::vector<ControlBase*> controls;
    ControlBase* focus = nullptr;
    int offset_x = 0;
    int offset_y = 0;

private:
    // A callback may add controls or move the focus while an event is being
    // routed: who receives it is decided once, and the loop reads the
    // vector by index so that growth cannot invalidate it.
    template <class Event> void route(const Event& event);
};

// The strict hit test of every rectangle control: a point on an edge
// misses.
inline bool inside_rect(int x, int y, int width, int height, int px, int py) {
    return x < px && px < x + width && y < py && py < y + height;
}

// The hover glow of buttons and fields: 1 at 0 s, down to 0.75 and back
// with a period of about 0.94 s.
float hover_pulse(float elapsed);

// A flat quad between two corners, counter-clockwise on a y-up canvas.
void draw_quad(float x1, float y1, float x2, float y2, unsigned char r, unsigned char g,
               unsigned char b, unsigned char a);
