/*
 * A centred modal prompt built from three child controls whose positions are relative to the
 * dialog's corner. start opens it and gives the field the caret. Every input, update and draw call
 * reaches the children only while the dialog holds the focus. OK closes it and then fires the
 * callback; Cancel only closes it.
 */
#include "gui/input_dialog.h"

#include "client/draw.h"
#include "text/fonts.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

// Each button is (500 - 24) / 2 = 238 wide, so OK spans 8..246 and Cancel 254..492, with an 8-unit
// margin at both sides and between them; the field sits above them at 66..152.
InputDialog::InputDialog()
    : ok_button("OK", 8, 8, (500 - 24) / 2, 50),
      cancel_button("Cancel", (500 - 24) / 2 + 16, 8, (500 - 24) / 2, 50),
      edit("", 8, 66, 500 - 16, 200 - 114) {
    ok_button.set_callback(on_ok, this);
    cancel_button.set_callback(on_cancel, this);
    controls.add(&ok_button);
    controls.add(&cancel_button);
    controls.add(&edit);
}

// Centring on (px, py) puts the corner at px - 250, py - 100; the offsets must be set before the
// field takes the focus so its hit tests use the new place.
void InputDialog::start(const std::string& value, int px, int py) {
    set_focus(true);
    title = value;
    edit.text.clear();
    x = px - width / 2;
    y = py - height / 2;
    controls.offset_x = x;
    controls.offset_y = y;
    edit.set_focus(true);
}

void InputDialog::end(bool ok) {
    set_focus(false);
    if (ok)
        fire_callback();
}

// The callback fires even when the dialog was already closed, so a second OK repeats it.
void InputDialog::on_ok(ControlBase*, void* dialog) {
    InputDialog* self = static_cast<InputDialog*>(dialog);
    if (self->has_focus())
        self->set_focus(false);
    self->fire_callback();
}

// Closes without firing the callback, which is what makes this a cancel.
void InputDialog::on_cancel(ControlBase*, void* dialog) {
    static_cast<InputDialog*>(dialog)->set_focus(false);
}

void InputDialog::on_mouse_move(int mx, int my) {
    if (has_focus())
        controls.on_mouse_move(mx, my);
}

void InputDialog::on_mouse_key(int button, bool pressed) {
    if (has_focus())
        controls.on_mouse_key(button, pressed);
}

void InputDialog::on_text(const std::string& text) {
    if (has_focus())
        controls.on_text(text);
}

void InputDialog::on_key(int key, bool pressed) {
    if (!has_focus())
        return;
    // The first Enter only ends the editing; the next one accepts.
    if (key == GLFW_KEY_ENTER && pressed && controls.focus != &edit)
        on_ok(this, this);
    else
        controls.on_key(key, pressed);
}

void InputDialog::update(float dt) {
    if (has_focus())
        controls.update(dt);
}

void InputDialog::draw() {
    if (!has_focus())
        return;
    // The panel comes first and the title last, so the children and the title draw over the
    // background.
    draw_rounded_rect(x, y, x + width, y + height, 120, 30, 30, 255, 5.0f);
    controls.draw();
    // Resets the colour to opaque white, because the controls may leave another colour current.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    fixedsys_font->draw_left_center(title, float(x + 8), float(y + height - 24));
}
