#pragma once

#include "gui/control.h"

#include <string>
#include <vector>

// A labelled one-line text field. A left press inside takes the focus and
// starts editing at the end of the text; a press outside or Enter ends it
// and fires the callback. Owners read and assign `text` directly.
class EditBox : public ControlBase {
public:
    EditBox(const std::string& label, int x, int y, int width, int height);

    void on_mouse_move(int x, int y) override;
    void on_mouse_key(int button, bool pressed) override;
    void on_text(const std::string& text) override;
    void on_key(int key, bool pressed) override;
    void update(float dt) override;
    void draw() override;

    void set(const std::string& value);
    void set(int value);
    // Six significant digits, shortest form: 2.5, 3, 1e+06.
    void set(float value);
    // The leading number of the text after blanks, or `fallback` when there
    // is none or it does not fit.
    int get_int(int fallback) const;
    float get_float(float fallback) const;

    // Hides the base operation: giving up the focus, when this field has
    // it, also fires the callback.
    void set_focus(bool value);

    int x, y, width, height;
    bool hover = false;
    std::string label;
    std::string text;
    // Blink and pulse clock.
    float time = 0.0f;

protected:
    // Applies the focus rules to a left press.
    void press_focus();
    // Draws the field's panel, label, text and caret.
    void draw_field();
};

// A number field with a step arrow column (12 units) to the right of the
// field: down in its lower half, up in its upper half.
class RangeControl : public EditBox {
public:
    RangeControl(const std::string& label, int x, int y, int width, int height, bool allow_decimal);

    void on_mouse_move(int x, int y) override;
    void on_mouse_key(int button, bool pressed) override;
    // Drops text that cannot start a number.
    void on_text(const std::string& text) override;
    void draw() override;

    void set_step(float value);

    bool up_hover = false;
    bool down_hover = false;
    bool allow_decimal;
    float step = 1.0f;
    // Which arrow the last arrow click was on; left set for callbacks.
    bool decreased = false;
    bool increased = false;
};

struct ListItem {
    std::string text;
    void* data = nullptr; // not owned
};

// A field that steps through its items with the arrows; typing renames the
// selected item.
class ListControl : public EditBox {
public:
    ListControl(const std::string& label, int x, int y, int width, int height);

    void on_mouse_move(int x, int y) override;
    void on_mouse_key(int button, bool pressed) override;
    void on_text(const std::string& text) override;
    void draw() override;

    // Item pointers stay valid only until the next add or remove.
    void add_item(const std::string& text, void* data);
    // A pointer that is not one of `items` is ignored.
    void remove_item(ListItem* item);
    // Clamped to the items; 0 and an empty text when there are none.
    void set_index(int value);
    // The selected item, or null when there are none.
    ListItem* get_item();

    int index = -1;
    bool up_hover = false;
    bool down_hover = false;
    std::vector<ListItem> items;
    // True only while the callback runs for an arrow click.
    bool arrow_changed = false;
};

// Removes the last whole character from UTF-8 text, as the text walker
// reads it; a byte that belongs to no whole character goes alone.
void erase_last_character(std::string& text);
