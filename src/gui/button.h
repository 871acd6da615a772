#pragma once

#include "gui/control.h"

#include <string>

class Image;

// What every button shares: a rectangle that fires on a left press while
// hovered, enabled or not, and never takes the focus.
class ButtonBase : public ControlBase {
public:
    ButtonBase(int x, int y, int width, int height);

    void on_mouse_move(int x, int y) override;
    void on_mouse_key(int button, bool pressed) override;

    int x, y, width, height;
    bool hover = false;
    float hover_time = 0.0f;
};

// A captioned button on a rounded panel that glows while hovered, except
// while anything in its list has the focus.
class Button : public ButtonBase {
public:
    Button(const std::string& text, int x, int y, int width, int height);

    void update(float dt) override;
    void draw() override;

    std::string text;
};

// A button showing a picture (not owned; null draws only the panel) at its
// centre, scaled by `scale`; it glows while hovered whatever the focus.
class ImageButton : public ButtonBase {
public:
    ImageButton(Image* image, int x, int y, int width, int height, float scale);

    void update(float dt) override;
    void draw() override;

    Image* image;
    float scale;
};
