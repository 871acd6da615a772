/*
 * Checks RGBColor construction and its saturating multiply and mix, the team colour lookup, and
 * the float RGB/HSV conversions against fixed expected values. Construction and arithmetic run as
 * a table of named cases whose factories are called only in the final loop. The HSV test checks
 * each direction on its own, including hues for which hsv_to_rgb must leave its outputs unwritten.
 * It then checks a round trip over a grid of colours.
 */
#include "protocol/color.h"
#include "wire_helpers.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

TEST(Color, ConstructorsAndArithmetic) {
    // Quiet NaN, fed both to the float constructor and to multiply, where each case still expects
    // a defined colour.
    static const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        // Building the colour lazily keeps every case's setup, including the mutating ones, inside
        // one table.
        std::function<RGBColor()> make;
        RGBColor expected;
    };
    // Works on a copy taken by value and returns it, so a mutating member such as multiply or mix
    // can be used as an expression that yields the new colour.
    auto changed = [](RGBColor c, std::function<void(RGBColor&)> f) {
        f(c);
        return c;
    };
    // Integer arguments keep only their low byte: 300 gives 44 and -1 gives 255. Float arguments
    // are scaled by 255 and truncated: 1.01 gives 257 and keeps 1, 2.0 gives 510 and keeps 254,
    // and -0.5 gives -127 and keeps 129. The packed value puts red in its lowest byte and ignores
    // the top one.
    const Case cases[] = {
        {"default", [] { return RGBColor(); }, RGBColor(0, 0, 0)},
        {"floats", [] { return RGBColor(1.0f, 0.5f, 0.0f); }, RGBColor(255, 127, 0)},
        {"ints keep the low byte", [] { return RGBColor(300, -1, 0); }, RGBColor(44, 255, 0)},
        {"packed", [] { return RGBColor(0x63332211u); }, RGBColor(17, 34, 51)},
        {"float low byte of 16 bits", [] { return RGBColor(1.01f, 2.0f, -0.5f); },
         RGBColor(1, 254, 129)},
        // Out of range and NaN are clamped first, so the result is defined.
        {"float out of range", [] { return RGBColor(nan, 1e9f, -1e9f); }, RGBColor(0, 255, 0)},
        {"multiply 2",
         [&] { return changed(RGBColor(100, 200, 0), [](RGBColor& c) { c.multiply(2.0f); }); },
         RGBColor(200, 255, 0)},
        {"multiply -1",
         [&] { return changed(RGBColor(100, 200, 5), [](RGBColor& c) { c.multiply(-1.0f); }); },
         RGBColor(0, 0, 0)},
        {"multiply 0.5",
         [&] { return changed(white_color, [](RGBColor& c) { c.multiply(0.5f); }); },
         RGBColor(127, 127, 127)},
        {"multiply huge",
         [&] { return changed(RGBColor(1, 0, 3), [](RGBColor& c) { c.multiply(1e30f); }); },
         RGBColor(255, 0, 255)},
        // The truncated product is clamped, so 254.49 stays 254.
        {"multiply just under 255",
         [&] { return changed(white_color, [](RGBColor& c) { c.multiply(0.998f); }); },
         RGBColor(254, 254, 254)},
        {"multiply minus infinity",
         [&] {
             // Minus infinity and NaN factors both give black, like any negative factor.
             return changed(white_color, [](RGBColor& c) {
                 c.multiply(-std::numeric_limits<float>::infinity());
             });
         },
         RGBColor(0, 0, 0)},
        {"multiply NaN",
         [&] { return changed(white_color, [&](RGBColor& c) { c.multiply(nan); }); },
         RGBColor(0, 0, 0)},
        {"mix half",
         [&] { return changed(RGBColor(), [](RGBColor& c) { c.mix(white_color, 0.5f); }); },
         RGBColor(127, 127, 127)},
        {"mix none",
         [&] { return changed(RGBColor(1, 2, 3), [](RGBColor& c) { c.mix(white_color, 0.0f); }); },
         RGBColor(1, 2, 3)},
        {"mix overshoot",
         [&] {
             // Expected mix results follow c + (other - c) * t per channel, then clamped: 100 +
             // 100 * 2 = 300 gives 255, 100 - 100 * 2 = -100 gives 0, and the equal blue channel
             // stays 100.
             return changed(RGBColor(100, 100, 100),
                            [](RGBColor& c) { c.mix(RGBColor(200, 0, 100), 2.0f); });
         },
         RGBColor(255, 0, 100)},
        {"mix huge",
         [&] {
             // With t = -1e30 the red step becomes a huge negative and clamps to 0, green becomes
             // a huge positive and clamps to 255, and blue's zero difference leaves 100 however
             // large t is.
             return changed(RGBColor(100, 100, 100),
                            [&](RGBColor& c) { c.mix(RGBColor(200, 0, 100), -1e30f); });
         },
         RGBColor(0, 255, 100)},
    };
    // Printing the name after a failed comparison identifies which table row failed.
    for (const Case& c : cases)
        EXPECT_EQ(c.make(), c.expected) << c.name;
}

TEST(Color, TeamColors) {
    EXPECT_EQ(get_team_color(1), RGBColor(72, 175, 69));
    EXPECT_EQ(get_team_color(2), RGBColor(72, 69, 175));
    // Comparing addresses checks that any team other than 1 and 2, negative ones included, returns
    // a reference to the spec_color object itself rather than an equal copy.
    for (int team : {0, 3, 255, -1})
        EXPECT_EQ(&get_team_color(team), &spec_color) << team;
}

TEST(Color, HSV) {
    struct ToHSV {
        float r, g, b, h, s, v;
    };
    // Pure red, blue, magenta and green land on hues 0, 240, 300 and 120; the grey has zero
    // saturation and is expected to report hue 0.
    for (ToHSV c : {ToHSV{1, 0, 0, 0, 1, 1}, ToHSV{0, 0, 1, 240, 1, 1}, ToHSV{1, 0, 1, 300, 1, 1},
                    ToHSV{0.5f, 0.5f, 0.5f, 0, 0, 0.5f}, ToHSV{0, 1, 0, 120, 1, 1}}) {
        // Starting at -1 makes any output the function fails to write show up as a mismatch.
        float h = -1, s = -1, v = -1;
        rgb_to_hsv(c.r, c.g, c.b, h, s, v);
        EXPECT_FLOAT_EQ(h, c.h) << c.r << " " << c.g << " " << c.b;
        EXPECT_FLOAT_EQ(s, c.s);
        EXPECT_FLOAT_EQ(v, c.v);
    }

    struct ToRGB {
        float h, s, v, r, g, b;
    };
    // Sentinel for outputs hsv_to_rgb must not write: with full saturation, a hue of 360, -1, 1e30
    // or NaN leaves r, g and b at -7. With zero saturation the hue is ignored and every channel
    // becomes v, even for 400.
    const float untouched = -7;
    // At 359.9 the hue is in the last sixty-degree sector, so red stays 1, green 0, and blue falls
    // to 1 - (359.9 / 60 - 5), about 0.0017.
    for (ToRGB c : {ToRGB{120, 1, 1, 0, 1, 0}, ToRGB{359.9f, 1, 1, 1, 0, 1 - 359.9f / 60 + 5},
                    ToRGB{360, 1, 1, untouched, untouched, untouched},
                    ToRGB{-1, 1, 1, untouched, untouched, untouched},
                    ToRGB{1e30f, 1, 1, untouched, untouched, untouched},
                    ToRGB{std::nanf(""), 1, 1, untouched, untouched, untouched},
                    ToRGB{77, 0, 0.3f, 0.3f, 0.3f, 0.3f}, ToRGB{400, 0, 0.3f, 0.3f, 0.3f, 0.3f}}) {
        float r = untouched, g = untouched, b = untouched;
        hsv_to_rgb(c.h, c.s, c.v, r, g, b);
        EXPECT_NEAR(r, c.r, 1e-4) << c.h;
        EXPECT_NEAR(g, c.g, 1e-4) << c.h;
        EXPECT_NEAR(b, c.b, 1e-4) << c.h;
    }

    // Round trip over all 729 colours whose channels are multiples of 1/8, greys and pure hues
    // included; each must come back within 1e-5.
    for (int r = 0; r <= 8; r++) {
        for (int g = 0; g <= 8; g++) {
            for (int b = 0; b <= 8; b++) {
                float h, s, v, r2 = -1, g2 = -1, b2 = -1;
                rgb_to_hsv(r / 8.0f, g / 8.0f, b / 8.0f, h, s, v);
                hsv_to_rgb(h, s, v, r2, g2, b2);
                EXPECT_NEAR(r2, r / 8.0f, 1e-5);
                EXPECT_NEAR(g2, g / 8.0f, 1e-5);
                EXPECT_NEAR(b2, b / 8.0f, 1e-5);
            }
        }
    }
}
