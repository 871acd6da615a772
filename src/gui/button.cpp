/*
 * ButtonBase tracks hover from mouse moves and fires its callback on a left press while hovered.
 * Button and ImageButton differ only in when hover time advances and in what they draw over the
 * panel. Both tint the panel with the same pulse-scaled colour.
 */
#include "gui/button.h"

#include "client/draw.h"
#include "client/image.h"
#include "text/fonts.h"

#include <GL/glew.h>

namespace {

const unsigned char BUTTON_RED = 154;
const unsigned char BUTTON_GREEN = 60;
const unsigned char BUTTON_BLUE = 60;
const unsigned char BUTTON_ALPHA = 225;

// The button colour, dimmed by the hover pulse while hovered.
void button_color(bool hover, float hover_time, unsigned char& r, unsigned char& g,
                  unsigned char& b) {
    // Scales each channel by the pulse and truncates. At a pulse of 0.75, red becomes 154 × 0.75 =
    // 115.5, stored as 115.
    float k = hover ? hover_pulse(hover_time) : 1.0f;
    r = (unsigned char)(k * BUTTON_RED);
    g = (unsigned char)(k * BUTTON_GREEN);
    b = (unsigned char)(k * BUTTON_BLUE);
}

} // namespace

ButtonBase::ButtonBase(int x, int y, int width, int height)
    : x(x), y(y), width(width), height(height) {}

void ButtonBase::on_mouse_move(int mx, int my) {
    // Leaving the rectangle resets hover_time, so the next hover starts the pulse again from full
    // brightness.
    hover = inside_rect(x, y, width, height, mx, my);
    if (!hover)
        hover_time = 0.0f;
}

void ButtonBase::on_mouse_key(int button, bool pressed) {
    // Only a left press fires; releases, other buttons and the enabled flag are not considered.
    if (button == 0 && pressed && hover)
        fire_callback();
}

Button::Button(const std::string& text, int x, int y, int width, int height)
    : ButtonBase(x, y, width, height), text(text) {}

void Button::update(float dt) {
    // While any control in its list has the focus, the glow is held at its start value.
    if (list != nullptr && list->has_focus())
        hover_time = 0.0f;
    else if (hover)
        hover_time += dt;
}

void Button::draw() {
    unsigned char r, g, b;
    button_color(hover, hover_time, r, g, b);
    draw_rounded_rect(x, y, x + width, y + height, r, g, b, BUTTON_ALPHA, 5.0f);
    // The caption is drawn in white, centred on the button.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    fixedsys_font->draw_center(text, float(x + width / 2), float(y + height / 2));
}

ImageButton::ImageButton(Image* image, int x, int y, int width, int height, float scale)
    : ButtonBase(x, y, width, height), image(image), scale(scale) {}

void ImageButton::update(float dt) {
    if (hover)
        hover_time += dt;
}
void ImageButton::draw() {
    unsigned char r, g, b;
    button_color(hover, hover_time, r, g, b);
    draw_quad(float(x), float(y), float(x + width), float(y + height), r, g, b, BUTTON_ALPHA);
    if (image == nullptr)
        return;
    // The picture is dimmed by the same pulse as the panel.
    float k = hover ? hover_pulse(hover_time) : 1.0f;
    glColor4f(k, k, k, 1.0f);
    image->draw(x + width / 2, y + height / 2, 0.0, scale, scale);
}
