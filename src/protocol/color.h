#pragma once

#include <cstdint>

struct RGBColor {
    uint8_t r = 0, g = 0, b = 0;

    RGBColor() = default;
    RGBColor(int r, int g, int b);
    RGBColor(unsigned char r, unsigned char g, unsigned char b) : r(r), g(g), b(b) {}
    explicit RGBColor(unsigned int packed);
    RGBColor(float r, float g, float b);

    void multiply(float factor);
    void mix(const RGBColor& other, float amount);

    bool operator==(const RGBColor& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const RGBColor& o) const { return !(*this == o); }
};

extern const RGBColor team1_color;
extern const RGBColor team2_color;
extern const RGBColor spec_color;
extern const RGBColor server_color;
extern const RGBColor hud_color;
extern const RGBColor white_color;
extern const RGBColor smoke_color;
extern const RGBColor fire_color;

const RGBColor& get_team_color(int team);

void rgb_to_hsv(float r, float g, float b, float& h, float& s, float& v);
void hsv_to_rgb(float h, float s, float v, float& r, float& g, float& b);

// The low byte of x * 255 truncated to 16 bits, with the float clamped first
// so that out-of-range or non-finite input is defined behaviour.
unsigned char float_to_byte(float x);
