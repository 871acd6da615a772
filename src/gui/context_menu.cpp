/*
 * Entries are collected by add and turned into Buttons by initialize. Those buttons live in the
 * menu's own ControlList, whose coordinates are relative to the panel's corner. Draw translates to
 * (x, y) before drawing the buttons, and mouse moves subtract the same corner. Events are ignored
 * until the menu is enabled.
 */
#include "gui/context_menu.h"

#include "gui/button.h"

#include <GL/glew.h>

ContextMenu::ContextMenu(int width, int height) : width(width), height(height) {
    // The menu starts closed; its owner opens it.
    enabled = false;
}

ContextMenu::~ContextMenu() {
    delete_buttons();
}

void ContextMenu::delete_buttons() {
    for (ControlBase* button : buttons.controls)
        delete button;
    buttons.controls.clear();
    // Resets the focus so the list never points at a deleted button.
    buttons.focus = nullptr;
}

void ContextMenu::add(const std::string& name, ControlCallback entry_callback, void* entry_data) {
    names.push_back(name);
    callbacks.push_back(entry_callback);
    data.push_back(entry_data);
}

void ContextMenu::initialize() {
    // A second call lays the entries out afresh rather than stacking a
    // second set of buttons over the first.
    delete_buttons();
    int n = int(names.size());
    if (n == 0)
        return;
    int button_width = width - 10;
    // The entries share the height left after 5-unit gaps above, below and between them. With a
    // height of 100 and 3 entries, (100 − 20) / 3 = 26.
    int button_height = (height - 5 * (n + 1)) / n;
    for (int i = 0; i < n; i++) {
        // The first entry sits highest. With 3 entries of height 26, entry 0 is at y 67, entry 1
        // at 36 and entry 2 at 5.
        Button* button = new Button(names[i], 5, 5 + (n - 1 - i) * (button_height + 5),
                                    button_width, button_height);
        button->set_callback(callbacks[i], data[i]);
        buttons.add(button);
    }
}

void ContextMenu::set_pos(int px, int py) {
    x = px - width / 2;
    y = py - 2;
    // Hover is recomputed from the last known mouse position, since moving the panel may put it
    // under or away from the pointer.
    hover = inside_rect(x, y, width, height, mouse_x, mouse_y);
}

void ContextMenu::on_mouse_move(int mx, int my) {
    mouse_x = mx;
    mouse_y = my;
    hover = inside_rect(x, y, width, height, mx, my);
    // Positions are passed on relative to the panel corner, matching the translation used when
    // drawing.
    buttons.on_mouse_move(mx - x, my - y);
}

void ContextMenu::on_mouse_key(int button, bool pressed) {
    if (!enabled)
        return;
    // Inside the panel the key goes to the entry buttons. Outside it, any button, whether pressed
    // or released, clears the stored mouse position and fires the menu's own callback.
    if (hover) {
        buttons.on_mouse_key(button, pressed);
        return;
    }
    mouse_x = 0;
    mouse_y = 0;
    fire_callback();
}

void ContextMenu::update(float dt) {
    if (enabled)
        buttons.update(dt);
}

void ContextMenu::draw() {
    if (!enabled)
        return;
    glPushMatrix();
    glTranslatef(float(x), float(y), 0.0f);
    draw_quad(0.0f, 0.0f, float(width), float(height), 127, 127, 127, 220);
    buttons.draw();
    glPopMatrix();
}
