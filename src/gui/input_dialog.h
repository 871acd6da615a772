#pragma once

#include "gui/button.h"
#include "gui/control.h"
#include "gui/edit_box.h"

#include <string>

// A modal text prompt with OK and Cancel, 500 x 200, open exactly while it
// holds its list's focus. OK (or Enter once the field is no longer being
// edited) closes it and fires its callback; Cancel closes it silently.
class InputDialog : public ControlBase {
public:
    InputDialog();

    // Opens the prompt centred on the point with an empty answer, the field
    // ready for typing.
    void start(const std::string& title, int px, int py);
    // Closes the prompt; `ok` also fires the callback.
    void end(bool ok);
    // The answer, read by the owner in its callback.
    std::string& get() { return edit.text; }

    static void on_ok(ControlBase* control, void* dialog);
    static void on_cancel(ControlBase* control, void* dialog);

    void on_mouse_move(int x, int y) override;
    void on_mouse_key(int button, bool pressed) override;
    void on_text(const std::string& text) override;
    void on_key(int key, bool pressed) override;
    void update(float dt) override;
    void draw() override;

    std::string title;
    int x = 0, y = 0;
    int width = 500, height = 200;
    Button ok_button;
    Button cancel_button;
    EditBox edit;
    // OK, Cancel and the field, placed relative to the dialog's corner.
    ControlList controls;
};
