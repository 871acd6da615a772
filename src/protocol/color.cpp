/*
 * Named palette colours and RGB byte triples built from ints, packed words or unit floats.
 * multiply and mix change a colour in place, and each result channel saturates to 0..255. HSV
 * conversion works on floats in the same scale as the RGB inputs.
 */
#include "protocol/color.h"

#include <cmath>

const RGBColor team1_color(72, 175, 69);
const RGBColor team2_color(72, 69, 175);
const RGBColor spec_color(127, 127, 127);
const RGBColor server_color(240, 100, 100);
const RGBColor hud_color(20, 20, 20);
const RGBColor white_color(255, 255, 255);
const RGBColor smoke_color(30, 30, 30);
const RGBColor fire_color(255, 119, 0);

// Keeps only each value's low byte, so 300 becomes 44 and -1 becomes 255.
RGBColor::RGBColor(int r, int g, int b) : r(uint8_t(r)), g(uint8_t(g)), b(uint8_t(b)) {}

// Red is the low byte and the top byte is ignored: 0x00FF8040 gives r 0x40, g 0x80, b 0xFF.
RGBColor::RGBColor(unsigned int packed)
    : r(uint8_t(packed)), g(uint8_t(packed >> 8)), b(uint8_t(packed >> 16)) {}

unsigned char float_to_byte(float x) {
    float scaled = x * 255.0f;
    // NaN fails this comparison too, and is told apart from large negatives by being unequal to
    // itself. Examples: 0.5 gives 127.5, then 127; 1.5 gives 382, whose low byte is 126; -0.1
    // gives -25, which becomes 231.
    if (!(scaled >= -32768.0f))
        scaled = scaled != scaled ? 0.0f : -32768.0f;
    else if (scaled > 32767.0f)
        scaled = 32767.0f;
    return (unsigned char)(short)scaled;
}

RGBColor::RGBColor(float r, float g, float b)
    : r(float_to_byte(r)), g(float_to_byte(g)), b(float_to_byte(b)) {}

static uint8_t clamp_channel(double n) {
    // Truncation toward zero to int, clamped; both ends are tested before the
    // conversion, which is undefined beyond int range (and for NaN).
    if (!(n > 0.0))
        return 0;
    if (n >= 255.0)
        return 255;
    return uint8_t(int(n));
}

void RGBColor::multiply(float factor) {
    // A channel of 200 times 1.5 saturates to 255; 201 times 0.5 is 100.5, truncated to 100.
    r = clamp_channel(double(float(r) * factor));
    g = clamp_channel(double(float(g) * factor));
    b = clamp_channel(double(float(b) * factor));
}

void RGBColor::mix(const RGBColor& other, float amount) {
    // Linear blend: amount 0 keeps this colour and 1 takes the other; 100 toward 200 at 0.25 gives
    // 125. Amounts outside 0..1 extrapolate and are then clamped.
    auto mix_one = [amount](uint8_t a, uint8_t o) {
        int diff = int(o) - int(a);
        return clamp_channel(double(float(a) + float(diff) * amount));
    };
    r = mix_one(r, other.r);
    g = mix_one(g, other.g);
    b = mix_one(b, other.b);
}

const RGBColor& get_team_color(int team) {
    if (team == 1)
        return team1_color;
    if (team == 2)
        return team2_color;
    // Any team number other than 1 or 2 gets the spectator grey.
    return spec_color;
}

// Hue comes out in degrees in [0, 360). Example: (1, 0.5, 0) has max 1 and delta 1, so s is 1, v
// is 1 and h is 0.5 * 60 = 30.
void rgb_to_hsv(float r, float g, float b, float& h, float& s, float& v) {
    float max = std::fmax(r, std::fmax(g, b));
    float min = std::fmin(r, std::fmin(g, b));
    v = max;
    float delta = max - min;
    if (delta == 0.0f) {
        h = 0.0f;
        s = 0.0f;
        v = min;
        return;
    }
    s = delta / max;
    // On ties the earlier test wins, red before green.
    if (max == r)
        h = (g - b) / delta;
    else if (max == g)
        h = (b - r) / delta + 2.0f;
    else
        h = (r - g) / delta + 4.0f;
    h *= 60.0f;
    if (h < 0.0f)
        h += 360.0f;
}

// Example: h 30, s 1, v 1 gives sector 0 and f 0.5, so p is 0 and t is 0.5, which yields (1, 0.5,
// 0), inverting the example above.
void hsv_to_rgb(float h, float s, float v, float& r, float& g, float& b) {
    if (s == 0.0f) {
        r = g = b = v;
        return;
    }
    float x = h / 60.0f;
    float fl = std::floor(x);
    // Hues outside [0, 360) leave the outputs alone; checking in float first
    // keeps the int conversion defined for any input.
    if (!(fl >= 0.0f && fl < 6.0f))
        return;
    int i = int(fl);
    float f = x - float(i);
    float p = v * (1.0f - s);
    float q = v * (1.0f - s * f);
    float t = v * (1.0f - s * (1.0f - f));
    switch (i) {
    case 0: r = v; g = t; b = p; break;
    case 1: r = q; g = v; b = p; break;
    case 2: r = p; g = v; b = t; break;
    case 3: r = p; g = q; b = v; break;
    case 4: r = t; g = p; b = v; break;
    case 5: r = v; g = p; b = q; break;
    }
}
