#pragma once

#include "gui/control.h"

#include <string>
#include <vector>

class Button;

// A popup panel of entry buttons, stacked from the top in the order added.
// Closed (`enabled` false) until its owner opens it; while open and focused
// it takes all input, and a click outside fires its own callback, where the
// owner closes it.
class ContextMenu : public ControlBase {
public:
    ContextMenu(int width, int height);
    // Deletes the entry buttons that initialize made.
    ~ContextMenu() override;

    // Each entry fires `callback` with the entry button and `data`.
    void add(const std::string& name, ControlCallback callback, void* data);
    // Makes the entry buttons, once all entries are added.
    void initialize();
    // Centres the panel on the point horizontally, its bottom edge 2 units
    // below it.
    void set_pos(int px, int py);

    // Tracked whether open or not.
    void on_mouse_move(int x, int y) override;
    void on_mouse_key(int button, bool pressed) override;
    void update(float dt) override;
    void draw() override;

    bool hover = false;
    ControlList buttons;
    std::vector<std::string> names;
    std::vector<ControlCallback> callbacks;
    std::vector<void*> data;
    int x = 0, y = 0, width, height;
    int mouse_x = 0, mouse_y = 0;

private:
    void delete_buttons();
};
