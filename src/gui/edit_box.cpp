/*
 * EditBox is a text field. A left click inside takes the focus, and a click outside or Enter gives
 * it up, which fires the callback. Typed characters are appended and Backspace removes one whole
 * UTF-8 character. RangeControl and ListControl narrow the field by the arrow column width so the
 * arrows fit right of it; their arrow clicks step a number or move through items and then fire the
 * callback.
 */
#include "gui/edit_box.h"

#include "text/fonts.h"
#include "text/utf8.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cmath>
#include <sstream>

namespace {

const int ARROW_WIDTH = 12;

// Width of the font's bounding box for the text.
float text_width(const std::string& text) {
    BoundingBox box = fixedsys_font->get_box(text);
    return float(box.upper.x - box.lower.x);
}

// The arrow column right of a field: down in the lower half, up in the
// upper one; a point on the middle line is on neither.
void arrow_hover(int x, int y, int width, int height, int mx, int my, bool& up, bool& down) {
    // Both lines are truncated. For y = 10 and height 21, mid = int(20.5) = 20 and top = int(30.5)
    // = 30, one below y + height.
    int mid = int(y + height * 0.5f);
    int top = int(mid + height * 0.5f);
    // The column lies strictly right of the field and is ARROW_WIDTH wide, with its edges
    // excluded.
    bool column = x + width < mx && mx < x + width + ARROW_WIDTH;
    down = column && y < my && my < mid;
    up = column && mid < my && my < top;
}

void draw_arrows(int x, int y, int width, int height) {
    float left = float(x + width), right = float(x + width + ARROW_WIDTH);
    int mid = int(y + height * 0.5f);
    draw_quad(left, float(y), right, float(mid), 227, 183, 184, 255);
    // The upper quad stops at mid plus half the height, using integer division.
    draw_quad(left, float(mid), right, float(mid + height / 2), 185, 184, 226, 255);
}

// The number at the start of the text after blanks, as a stream reads it.
template <class T> T read_number(const std::string& text, T fallback) {
    std::istringstream stream(text);
    T value;
    // Empty text or text that does not start with a number gives the fallback; "12abc" reads as
    // 12.
    if (stream >> value)
        return value;
    return fallback;
}

} // namespace

void erase_last_character(std::string& text) {
    if (text.empty())
        return;
    size_t end = text.size();
    // Look back over continuation bytes for the lead byte of the last
    // character; the longest sequence the walker reads is six bytes.
    size_t start = end - 1;
    // Steps back over bytes whose top two bits are 10, going at most five bytes back from the end.
    while (start > 0 && end - start < 6 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        start--;
    unsigned char lead = static_cast<unsigned char>(text[start]);
    // The whole sequence is erased only when its lead byte's length in the table matches the bytes
    // found. Otherwise only the last byte goes.
    if (lead >= 0xC0 && FTUnicodeStringItr::utf8bytes[lead] == end - start)
        text.erase(start);
    else
        text.pop_back();
}

EditBox::EditBox(const std::string& label, int x, int y, int width, int height)
    : x(x), y(y), width(width), height(height), label(label) {}

void EditBox::on_mouse_move(int mx, int my) {
    hover = inside_rect(x, y, width, height, mx, my);
    // Time keeps running while focused, so the caret keeps blinking after the pointer leaves.
    if (!hover && !has_focus())
        time = 0.0f;
}

// A press inside takes the focus. A press outside gives it up through EditBox::set_focus, which
// fires the callback.
void EditBox::press_focus() {
    if (hover)
        ControlBase::set_focus(true);
    else if (has_focus())
        set_focus(false);
}

void EditBox::on_mouse_key(int button, bool pressed) {
    if (enabled && button == 0 && pressed)
        press_focus();
}

void EditBox::on_text(const std::string& value) {
    // Text is always appended at the end; there is no caret position.
    if (has_focus() && enabled)
        text += value;
}

void EditBox::on_key(int key, bool pressed) {
    if (!pressed || !has_focus() || !enabled)
        return;
    if (key == GLFW_KEY_BACKSPACE)
        erase_last_character(text);
    else if (key == GLFW_KEY_ENTER)
        set_focus(false);
}

void EditBox::update(float dt) {
    // The time drives both the hover pulse and the caret blink.
    if (hover || has_focus())
        time += dt;
}

void EditBox::draw() {
    bool editing = has_focus() && enabled;
    if (editing) {
        draw_quad(float(x), float(y), float(x + width), float(y + height), 255, 255, 255, 225);
    } else if (hover && enabled) {
        // The pulse scales grey from 230 down to 172 (0.75 × 230, truncated).
        unsigned char grey = (unsigned char)(hover_pulse(time) * 230.0f);
        draw_quad(float(x), float(y), float(x + width), float(y + height), grey, grey, grey, 225);
    } else {
        draw_quad(float(x), float(y), float(x + width), float(y + height), 230, 230, 230, 225);
    }

    float label_width = 0.0f;
    if (!label.empty()) {
        glColor4f(0.4f, 0.4f, 0.4f, 1.0f);
        fixedsys_font->draw(label, float(x + 5), float(y + 5));
        label_width = text_width(label);
    }
    // A disabled field shows only its label, not its text.
    if (!enabled)
        return;
    // Centres the text in the space right of the label. With x = 0, width = 200 and a label 40
    // wide, cx = 40 + 80 = 120.
    float cx = x + label_width + (width - label_width) * 0.5f;
    glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
    fixedsys_font->draw_center(text, cx, y + height * 0.5f + 1.0f);
    // The caret shows during the first half of each unit of time.
    if (editing && time - std::floor(time) < 0.5f) {
        // The caret sits 3 to 5 units past the right end of the centred text.
        float caret = cx + text_width(text) * 0.5f;
        draw_quad(caret + 3.0f, float(y + 3), caret + 5.0f, float(y + height - 3), 0, 0, 0, 255);
    }
}

void EditBox::set(const std::string& value) {
    text = value;
}

void EditBox::set(int value) {
    text = std::to_string(value);
}

void EditBox::set(float value) {
    std::ostringstream stream;
    // Written as a double with the stream's default formatting.
    stream << double(value);
    text = stream.str();
}

int EditBox::get_int(int fallback) const {
    return read_number(text, fallback);
}

float EditBox::get_float(float fallback) const {
    return read_number(text, fallback);
}

void EditBox::set_focus(bool value) {
    if (value) {
        ControlBase::set_focus(true);
    } else if (has_focus()) {
        ControlBase::set_focus(false);
        // The callback fires only when focus this field actually held is given up.
        fire_callback();
    }
}

RangeControl::RangeControl(const std::string& label, int x, int y, int width, int height,
                           bool allow_decimal)
    : EditBox(label, x, y, width - ARROW_WIDTH, height), allow_decimal(allow_decimal) {}

void RangeControl::on_mouse_move(int mx, int my) {
    EditBox::on_mouse_move(mx, my);
    arrow_hover(x, y, width, height, mx, my, up_hover, down_hover);
}

void RangeControl::on_mouse_key(int button, bool pressed) {
    if (!enabled || button != 0 || !pressed)
        return;
    // An arrow lies outside the field, so clicking one while focused first gives up the focus and
    // fires the callback once before the step.
    press_focus();
    decreased = false;
    increased = false;
    float value;
    if (up_hover) {
        increased = true;
        // Text that does not start with a number counts as 0 before stepping.
        value = get_float(0.0f) + step;
    } else if (down_hover) {
        decreased = true;
        value = get_float(0.0f) - step;
    } else {
        return;
    }
    set(value);
    // The increased and decreased flags stay set after the callback until the next press.
    fire_callback();
}

void RangeControl::on_text(const std::string& value) {
    if (value.empty())
        return;
    char first = value[0];
    // Only the first character is checked. The decimal point is accepted only when allow_decimal
    // is set.
    bool number = (first >= '0' && first <= '9') || first == '-' || (allow_decimal && first == '.');
    if (number)
        EditBox::on_text(value);
}

void RangeControl::draw() {
    EditBox::draw();
    draw_arrows(x, y, width, height);
}

void RangeControl::set_step(float value) {
    step = value;
}

ListControl::ListControl(const std::string& label, int x, int y, int width, int height)
    : EditBox(label, x, y, width - ARROW_WIDTH, height) {}

void ListControl::on_mouse_move(int mx, int my) {
    EditBox::on_mouse_move(mx, my);
    arrow_hover(x, y, width, height, mx, my, up_hover, down_hover);
}

void ListControl::on_mouse_key(int button, bool pressed) {
    // An empty list cannot even take the focus.
    if (!enabled || items.empty() || button != 0 || !pressed)
        return;
    press_focus();
    // The up arrow moves to the next item and the down arrow to the previous one; set_index clamps
    // both.
    if (up_hover)
        set_index(index + 1);
    else if (down_hover)
        set_index(index - 1);
    else
        return;
    // The flag is true only during this callback, letting it tell arrow changes from typed edits.
    arrow_changed = true;
    fire_callback();
    arrow_changed = false;
}

void ListControl::on_text(const std::string& value) {
    EditBox::on_text(value);
    // Typing while focused renames the current item to the field's text.
    ListItem* item = get_item();
    if (has_focus() && item != nullptr)
        item->text = text;
}

void ListControl::draw() {
    EditBox::draw();
    draw_arrows(x, y, width, height);
}

void ListControl::add_item(const std::string& value, void* data) {
    items.push_back(ListItem{value, data});
    // The first item added becomes current and is shown.
    if (items.size() == 1)
        set_index(0);
}

void ListControl::remove_item(ListItem* item) {
    for (size_t i = 0; i < items.size(); i++) {
        if (&items[i] == item) {
            items.erase(items.begin() + i);
            // Re-clamps the index after the erase. With 3 items at index 2, removing one leaves
            // index 1. A pointer that is not into items changes nothing.
            set_index(index);
            return;
        }
    }
}

void ListControl::set_index(int value) {
    // With no items, the index resets to 0 and the field is cleared.
    if (items.empty()) {
        index = 0;
        text.clear();
        return;
    }
    int last = int(items.size()) - 1;
    // Clamps into range; asking for 5 with 3 items gives index 2, and −1 gives 0.
    index = value < 0 ? 0 : value > last ? last : value;
    text = items[index].text;
}

ListItem* ListControl::get_item() {
    // Null when the index is outside the item list.
    if (index < 0 || size_t(index) >= items.size())
        return nullptr;
    return &items[index];
}
