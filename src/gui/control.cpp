/*
 * ControlBase gives every handler a no-op default, and it keeps the callback and its user data and
 * answers focus queries through the list it belongs to. ControlList holds control pointers,
 * records itself in each control as it is added, and routes events by focus. Focus is one pointer
 * per list, set and cleared by the controls themselves. hover_pulse and draw_quad are drawing
 * helpers shared by the controls.
 */
#include "gui/control.h"

#include <GL/glew.h>

#include <cmath>

void ControlBase::on_mouse_move(int, int) {}
void ControlBase::on_mouse_key(int, bool) {}
void ControlBase::on_text(const std::string&) {}
void ControlBase::on_key(int, bool) {}
void ControlBase::update(float) {}

void ControlBase::set_callback(ControlCallback value, void* data) {
    callback = value;
    user_data = data;
}

void ControlBase::set_enabled(bool value) {
    enabled = value;
}

void ControlBase::fire_callback() {
    // Nothing happens when no callback is set.
    if (callback != nullptr)
        callback(this, user_data);
}

ControlBase* ControlBase::get_focus() const {
    return list != nullptr ? list->focus : nullptr;
}

bool ControlBase::has_focus() const {
    return list != nullptr && list->focus == this;
}

void ControlBase::set_focus(bool value) {
    if (list == nullptr)
        return;
    if (value)
        list->focus = this;
    else if (list->focus == this)
        list->focus = nullptr;
}

void ControlList::add(ControlBase* control) {
    // The control records its list so that its focus queries and set_focus have a list to act on.
    control->list = this;
    controls.push_back(control);
}

template <class Event> void ControlList::route(const Event& event) {
    // The receiver is fixed before dispatch, so a handler that moves the focus affects only the
    // next event.
    ControlBase* target = focus;
    if (target != nullptr) {
        event(target);
        return;
    }
    // The size is re-read on every pass, so a control added by a handler during this loop also
    // receives the event.
    for (size_t i = 0; i < controls.size(); i++)
        event(controls[i]);
}

void ControlList::update(float dt) {
    for (size_t i = 0; i < controls.size(); i++)
        controls[i]->update(dt);
}

void ControlList::draw() {
    // Without an offset, the matrix push and pop are skipped.
    bool moved = offset_x != 0 || offset_y != 0;
    if (moved) {
        glPushMatrix();
        glTranslatef(float(offset_x), float(offset_y), 0.0f);
    }
    for (size_t i = 0; i < controls.size(); i++)
        controls[i]->draw();
    if (moved)
        glPopMatrix();
}

void ControlList::on_mouse_move(int x, int y) {
    x -= offset_x;
    y -= offset_y;
    // Only mouse moves carry a position, so only they are shifted by the offsets.
    route([x, y](ControlBase* control) { control->on_mouse_move(x, y); });
}

void ControlList::on_mouse_key(int button, bool pressed) {
    route([button, pressed](ControlBase* control) { control->on_mouse_key(button, pressed); });
}

void ControlList::on_text(const std::string& text) {
    route([&text](ControlBase* control) { control->on_text(text); });
}

void ControlList::on_key(int key, bool pressed) {
    route([key, pressed](ControlBase* control) { control->on_key(key, pressed); });
}

float hover_pulse(float elapsed) {
    const float two_pi = 6.2831855f;
    // Time is turned into radians at one radian per 0.15 s, giving a period of 0.15 × 2π ≈ 0.94 s.
    float t = elapsed / 0.15f;
    // Wraps t into [0, 2π) before taking the cosine.
    t = t - std::floor(t / two_pi) * two_pi;
    // Maps the cosine's range onto [0.75, 1]: 1 at t = 0 and 0.75 at t = π.
    return (std::cos(t) + 1.0f) * 0.5f * 0.25f + 0.75f;
}

void draw_quad(float x1, float y1, float x2, float y2, unsigned char r, unsigned char g,
               unsigned char b, unsigned char a) {
    glColor4ub(r, g, b, a);
    glBegin(GL_QUADS);
    glVertex2f(x1, y1);
    glVertex2f(x2, y1);
    glVertex2f(x2, y2);
    glVertex2f(x1, y2);
    glEnd();
}
