// Writes the client's pictures, "data/gfx/" + name + ".png", from code: the
// sky box cross, the menu tile, markers, crosshairs, cursor, the title logo and
// the editor icons. Everything is computed from fixed inputs (no clock, no
// unseeded randomness), so a rerun writes the same bytes.
//
// Usage: make_images ROOT   (ROOT holds tools/font-04b03.txt and data/)

#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// A colour with channels nominally in 0..1 and straight, not premultiplied, alpha. Values may
// leave that range while drawing and are clamped only in Canvas::save. The default is fully
// transparent black.
struct Color {
    float r = 0, g = 0, b = 0, a = 0;
};

// Converts 0–255 channel values to 0..1, opaque unless a is given, so rgb(255, 0, 0, 128) has
// alpha about 0.5.
Color rgb(int r, int g, int b, int a = 255) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

// Linear interpolation of all four channels, alpha included; t is not clamped.
Color mix(const Color& x, const Color& y, float t) {
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t,
            x.a + (y.a - x.a) * t};
}

// Scales the colour channels by f and keeps alpha; factors above 1 can push a channel past 1,
// which save later clamps.
Color scaled(const Color& c, float f) {
    return {c.r * f, c.g * f, c.b * f, c.a};
}

float clamp01(float v) {
    return std::min(1.0f, std::max(0.0f, v));
}

// Hermite ease, 0 below e0 and 1 above e1; smoothstep(0, 0.75, 0.375) gives t = 0.5 and returns
// 0.5.
float smoothstep(float e0, float e1, float x) {
    float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

// A w × h image of float colours stored row by row at index y * w + x, every pixel starting
// transparent.
class Canvas {
public:
    Canvas(int w, int h) : w(w), h(h), pixels(size_t(w) * h) {}

    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
    // No bounds check; callers test inside first.
    Color get(int x, int y) const { return pixels[size_t(y) * w + x]; }
    // Replaces the pixel, alpha included. Writes outside the canvas are dropped, so shapes may run
    // off an edge.
    void set(int x, int y, const Color& c) {
        if (inside(x, y))
            pixels[size_t(y) * w + x] = c;
    }
    // Source-over compositing.
    void blend(int x, int y, const Color& c) {
        if (!inside(x, y))
            return;
        Color& d = pixels[size_t(y) * w + x];
        // Alpha of the source over the destination. Half-transparent white over opaque black gives
        // a = 0.5 + 1 * 0.5 = 1, and red becomes (0.5 + 0) / 1 = 0.5.
        float a = c.a + d.a * (1 - c.a);
        // When both pixels are clear, the pixel is reset to zero instead of dividing by zero.
        if (a <= 0) {
            d = Color();
            return;
        }
        d.r = (c.r * c.a + d.r * d.a * (1 - c.a)) / a;
        d.g = (c.g * c.a + d.g * d.a * (1 - c.a)) / a;
        d.b = (c.b * c.a + d.b * d.a * (1 - c.a)) / a;
        d.a = a;
    }
    // Half-open: columns x0 to x1 - 1 and rows y0 to y1 - 1, each blended, not replaced.
    void fill_rect(int x0, int y0, int x1, int y1, const Color& c) {
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                blend(x, y, c);
    }
    // Pixels off the canvas count as clear, as do pixels with alpha of 0.5 or less.
    bool opaque(int x, int y) const { return inside(x, y) && get(x, y).a > 0.5f; }

    // Rows of characters, each looked up in `colors`; unknown characters stay clear.
    void draw_art(int x0, int y0, const std::vector<std::string>& rows,
                  const std::map<char, Color>& colors) {
        for (size_t y = 0; y < rows.size(); y++)
            for (size_t x = 0; x < rows[y].size(); x++) {
                auto it = colors.find(rows[y][x]);
                if (it != colors.end())
                    blend(x0 + int(x), y0 + int(y), it->second);
            }
    }

    // A one-pixel border in `c` around everything opaque, on clear pixels only.
    void outline(const Color& c, bool diagonals = false) {
        // Border pixels are collected first and written after the scan. Otherwise a pixel just
        // given the border colour could make its clear neighbours look opaque and spread the
        // border further.
        std::vector<size_t> edge;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                if (opaque(x, y))
                    continue;
                bool near =
                    opaque(x - 1, y) || opaque(x + 1, y) || opaque(x, y - 1) || opaque(x, y + 1);
                if (diagonals)
                    near = near || opaque(x - 1, y - 1) || opaque(x + 1, y - 1) ||
                           opaque(x - 1, y + 1) || opaque(x + 1, y + 1);
                if (near)
                    edge.push_back(size_t(y) * w + x);
            }
        // Replaces, not blends, so the border's own alpha decides how dark it is.
        for (size_t i : edge)
            pixels[i] = c;
    }

    bool save(const std::string& path) const {
        std::vector<unsigned char> bytes(size_t(w) * h * 4);
        for (size_t i = 0; i < pixels.size(); i++) {
            const Color& c = pixels[i];
            float a = clamp01(c.a);
            // Clear pixels carry no colour, so equal pictures give equal files.
            bytes[i * 4 + 0] = a > 0 ? (unsigned char)std::lround(clamp01(c.r) * 255) : 0;
            bytes[i * 4 + 1] = a > 0 ? (unsigned char)std::lround(clamp01(c.g) * 255) : 0;
            bytes[i * 4 + 2] = a > 0 ? (unsigned char)std::lround(clamp01(c.b) * 255) : 0;
            bytes[i * 4 + 3] = (unsigned char)std::lround(a * 255);
        }
        // The stride is one row of w four-byte pixels; stbi_write_png returns 0 on failure.
        if (!stbi_write_png(path.c_str(), w, h, 4, bytes.data(), w * 4)) {
            std::fprintf(stderr, "Could not write %s\n", path.c_str());
            return false;
        }
        std::printf("image %s (%dx%d)\n", path.c_str(), w, h);
        return true;
    }

    int w, h;
    std::vector<Color> pixels;
};

// Integer hash noise: the same on every machine.
uint32_t hash3(int x, int y, int z) {
    // Unsigned multiplication wraps modulo 2^32, which is defined behaviour, so the same inputs
    // give the same hash with any compiler; negative coordinates wrap the same way.
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(z) * 2147483647u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

float hash01(int x, int y, int z) {
    // The low 24 bits scaled to 0..1, both ends included.
    return (hash3(x, y, z) & 0xffffff) / float(0xffffff);
}

// Random values at the integer corners around (x, y) are blended with the smoothstep curve of the
// fractions. Using floor keeps the cell correct for negative x and y.
float value_noise(float x, float y, int seed) {
    int xi = int(std::floor(x)), yi = int(std::floor(y));
    float fx = x - xi, fy = y - yi;
    float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    float a = hash01(xi, yi, seed), b = hash01(xi + 1, yi, seed);
    float c = hash01(xi, yi + 1, seed), d = hash01(xi + 1, yi + 1, seed);
    // The edges a–b and c–d are each interpolated by sx, then those two results by sy.
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

// Each octave has 2.03 times the frequency, offset coordinates, a seed 17 higher and half the
// weight. Dividing by the summed weights keeps the result in 0..1; for five octaves norm = 0.5 +
// 0.25 + ... = 0.96875.
float fbm(float x, float y, int seed, int octaves) {
    float sum = 0, amp = 0.5f, norm = 0;
    for (int i = 0; i < octaves; i++) {
        sum += value_noise(x, y, seed + i * 17) * amp;
        norm += amp;
        x = x * 2.03f + 1.7f;
        y = y * 2.03f - 3.1f;
        amp *= 0.5f;
    }
    return sum / norm;
}

// --- sky box ----------------------------------------------------------------

struct Vec3 {
    float x, y, z;
};

// Callers pass nonzero vectors: cross_direction always sets one component to ±1.
Vec3 normalized(Vec3 v) {
    float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / l, v.y / l, v.z / l};
}

const Color fog_color = {0.99f, 0.84f, 0.49f, 1};

// Colour seen along d with z up: a gradient by elevation, clouds above the horizon, then the sun.
// The result is always opaque.
Color sky_color(Vec3 d) {
    d = normalized(d);
    const Vec3 sun = normalized({0.55f, -0.62f, 0.32f});
    // Once d is unit length, e is the sine of its elevation.
    float e = d.z;
    Color horizon = fog_color;
    Color zenith = rgb(92, 150, 214);
    Color low = rgb(214, 176, 112);
    Color c;
    // Above the horizon the sky reaches zenith blue by e = 0.75, and the pow brings low elevations
    // towards it faster. Below the horizon the ground colour is reached by e = -0.25.
    if (e >= 0)
        c = mix(horizon, zenith, std::pow(smoothstep(0.0f, 0.75f, e), 0.6f));
    else
        c = mix(horizon, low, smoothstep(0.0f, 0.25f, -e));

    // Clouds on a flat layer seen in perspective, thinning towards the horizon.
    if (e > 0.02f) {
        // Projection onto a flat cloud layer: coordinates grow as 1 / elevation, and the 0.12
        // keeps them finite at the horizon. At e = 0.02, k is about 7.1; at e = 1, about 0.9.
        float k = 1.0f / (e + 0.12f);
        float px = d.x * k * 1.6f, py = d.y * k * 1.6f;
        float n = fbm(px + 11.0f, py - 7.0f, 5, 5);
        // Noise below 0.47 is clear sky; the second factor thins clouds towards the horizon.
        float density = smoothstep(0.47f, 0.7f, n) * smoothstep(0.02f, 0.25f, e);
        float shade = fbm(px * 1.7f + 40.0f, py * 1.7f, 9, 3);
        Color cloud = mix(rgb(255, 246, 230), rgb(222, 196, 170), smoothstep(0.4f, 0.8f, shade));
        c = mix(c, cloud, density * 0.85f);
    }

    // The sun and its warm halo.
    float s = std::max(0.0f, d.x * sun.x + d.y * sun.y + d.z * sun.z);
    Color glow = rgb(255, 244, 214);
    // The eighth power gives a wide halo and the 64th a tight one.
    c = mix(c, glow, clamp01(std::pow(s, 8.0f) * 0.35f + std::pow(s, 64.0f) * 0.5f));
    // Within about 3.1 degrees of the sun, the colour is replaced outright by the disc.
    if (s > 0.9985f)
        c = rgb(255, 252, 240);
    c.a = 1;
    return c;
}

// Direction of the point (s, t) in [0, 1]² of a cell of the 4 × 3 cross; t = 0
// is the cell's top row. The mapping follows the sky box quads of the game view.
bool cross_direction(int col, int row, float s, float t, Vec3& d) {
    // Maps s and t from 0..1 to -1..1, with b = 1 on the cell's top row so that up in the picture
    // is +z on the side faces.
    float a = -1 + 2 * s, b = 1 - 2 * t;
    if (row == 1) {
        switch (col) {
        case 0:
            d = {-1, a, b};
            return true; // x = -250
        case 1:
            d = {a, 1, b};
            return true; // y = +250
        case 2:
            d = {1, -a, b};
            return true; // x = +250
        case 3:
            d = {-a, -1, b};
            return true; // y = -250
        }
    }
    if (col == 1 && row == 0) {
        d = {a, -b, 1}; // z = +250: t runs from y = -1 to +1
        return true;
    }
    if (col == 1 && row == 2) {
        d = {a, b, -1}; // z = -250: t runs from y = +1 to -1
        return true;
    }
    return false;
}

// Renders a 1024 × 768 cross of six 256-pixel faces, then fills the six empty cells.
bool make_skybox(const std::string& dir) {
    const int face = 256;
    Canvas c(face * 4, face * 3);
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++) {
            int col = x / face, row = y / face;
            Color sum;
            bool used = false;
            // 2 × 2 samples per texel smooth the cloud edges.
            for (int k = 0; k < 4; k++) {
                // Samples sit at 0.25 and 0.75 of a texel on each axis; k's low bit picks the
                // column offset, its high bit the row offset.
                float s = ((x % face) + 0.25f + 0.5f * (k & 1)) / face;
                float t = ((y % face) + 0.25f + 0.5f * (k >> 1)) / face;
                Vec3 d;
                // All four samples lie in the same cell, so if the first has no face, none has.
                if (!cross_direction(col, row, s, t, d))
                    break;
                used = true;
                Color v = sky_color(d);
                sum = {sum.r + v.r / 4, sum.g + v.g / 4, sum.b + v.b / 4, 1};
            }
            // Empty cells stay transparent until the second pass.
            if (used)
                c.set(x, y, sum);
        }
    // The unused corners copy the nearest face pixel, so linear filtering at a
    // face border never pulls in a foreign colour.
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++) {
            int col = x / face, row = y / face;
            if (row == 1 || col == 1)
                continue;
            // Corners left of the middle column copy from column 256, its first; corners right of
            // it copy from 511, its last. vy picks rows the same way.
            int hx = col < 1 ? face : face * 2 - 1; // nearest column of the middle cell
            int vy = row < 1 ? face : face * 2 - 1; // nearest row of the middle strip
            int dist_h = std::abs(x - hx), dist_v = std::abs(y - vy);
            // The nearer face edge wins, and the horizontal one wins a tie: pixel (250, 250) is 6
            // from column 256 and 6 from row 256, so it copies (256, 250).
            c.set(x, y, dist_h <= dist_v ? c.get(hx, y) : c.get(x, vy));
        }
    return c.save(dir + "skybox.png");
}

// --- menu tile ----------------------------------------------------------------

bool make_tile(const std::string& dir) {
    // Four by four light blocks with bevelled edges; 64 pixels repeat exactly.
    Canvas c(64, 64);
    for (int by = 0; by < 4; by++)
        for (int bx = 0; bx < 4; bx++) {
            // Each of the 16 blocks gets its own brightness, 0.86 to 0.92, from the hash.
            float v = 0.86f + 0.06f * hash01(bx, by, 3);
            Color base = {v, v * 0.985f, v * 0.95f, 1};
            for (int y = 0; y < 16; y++)
                for (int x = 0; x < 16; x++) {
                    Color p = base;
                    // The checks run in order, so at corners the top and left rules win over the
                    // bottom and right ones.
                    if (x == 0 || y == 0)
                        p = scaled(base, 1.1f);
                    else if (x == 15 || y == 15)
                        p = scaled(base, 0.82f);
                    else if (x == 1 || y == 1)
                        p = scaled(base, 1.04f);
                    else if ((x == 4 || x == 11) && (y == 4 || y == 11))
                        p = scaled(base, 0.93f); // rivets
                    c.set(bx * 16 + x, by * 16 + y, p);
                }
        }
    return c.save(dir + "tile.png");
}

// --- markers ------------------------------------------------------------------

bool make_iconbox(const std::string& dir) {
    // A rounded callout, 20 × 18, with a tail below; the box centre sits two
    // pixels above the picture centre, where the marker puts its icon.
    Canvas c(20, 22);
    const Color border = rgb(235, 235, 235, 235);
    const Color fill = rgb(24, 24, 28, 170);
    // The 20 × 18 box with three pixels cut off each corner, then the tail rows below it.
    auto in_shape = [](int x, int y) {
        if (x < 0 || x > 19 || y < 0)
            return false;
        if (y < 18) {
            int cy = std::min(y, 17 - y), cx = std::min(x, 19 - x);
            // cx and cy are distances to the nearest vertical and horizontal edge, so one test
            // cuts all four corners.
            return !((cy == 0 && cx < 2) || (cy == 1 && cx < 1));
        }
        // At y = 18, half is 3 and the tail spans x 7 to 12; each row below loses a pixel on each
        // side.
        int half = 21 - y; // the tail narrows to the picture's bottom row
        return x >= 10 - half && x <= 9 + half;
    };
    for (int y = 0; y < 22; y++)
        for (int x = 0; x < 20; x++) {
            if (!in_shape(x, y))
                continue;
            // A pixel is border when any of its four neighbours is outside the shape.
            bool edge = !in_shape(x - 1, y) || !in_shape(x + 1, y) || !in_shape(x, y - 1) ||
                        !in_shape(x, y + 1) || y == 21;
            c.set(x, y, edge ? border : fill);
        }
    return c.save(dir + "iconbox.png");
}

bool make_intel_icon(const std::string& dir) {
    Canvas c(14, 14);
    std::vector<std::string> art = {
        "..............", ".....KKKK.....", "....K....K....", "....K....K....", ".KKKKKKKKKKKK.",
        "KHHHHHHHHHHHHK", "KBBBBBBBBBBBBK", "KBBBBBBBBBBBBK", "KbbbbbLLbbbbbK", "KBBBBBLLBBBBBK",
        "KBBBBBBBBBBBBK", "KBBBBBBBBBBBBK", ".KKKKKKKKKKKK.", "..............",
    };
    // Characters missing from the map, such as '.', stay transparent.
    c.draw_art(0, 0, art,
               {{'K', rgb(30, 20, 10)},
                {'H', rgb(240, 196, 110)},
                {'B', rgb(206, 150, 70)},
                {'b', rgb(150, 100, 45)},
                {'L', rgb(255, 236, 140)}});
    return c.save(dir + "intel.png");
}

bool make_transmitter(const std::string& dir) {
    Canvas c(14, 14);
    const float cx = 6.5f, cy = 3.5f;
    // Radio waves on both sides of the mast top.
    for (int y = 0; y < 14; y++)
        for (int x = 0; x < 14; x++) {
            // Offsets from the mast top's pixel centre (7, 4) to each pixel's centre.
            float dx = x + 0.5f - (cx + 0.5f), dy = y + 0.5f - (cy + 0.5f);
            float r = std::sqrt(dx * dx + dy * dy);
            // Keeps directions nearer horizontal than vertical, so the arcs appear only left and
            // right of the mast.
            bool side = std::fabs(dy) < std::fabs(dx) * 0.9f;
            // Two rings, of radius 3.6 and 5.8, each about one pixel wide.
            if (side && (std::fabs(r - 3.6f) < 0.5f || std::fabs(r - 5.8f) < 0.5f))
                c.set(x, y, rgb(120, 220, 255));
        }
    std::vector<std::string> art = {
        "..............", "..............", "..............", "......RR......", "......RR......",
        "......MM......", "......MM......", ".....MMMM.....", ".....M..M.....", "....MM..MM....",
        "....M....M....", "...MMMMMMMM...", "...M......M...", "..MM......MM..",
    };
    c.draw_art(0, 0, art, {{'R', rgb(240, 60, 50)}, {'M', rgb(200, 200, 210)}});
    c.outline(rgb(20, 20, 30));
    return c.save(dir + "transmitter.png");
}

bool make_station(const std::string& dir) {
    // Editor icon of train nodes: a small locomotive.
    Canvas c(14, 14);
    std::vector<std::string> art = {
        "..............", "..............", "..SS..........", "..SS....CCCC..", "..SS....CWWC..",
        "RRRRRRRRCWWC..", "RRRRRRRRCCCCC.", "RRRRRRRRRRRRR.", "YRRRRRRRRRRRR.", "DDDDDDDDDDDDD.",
        ".GG..GG...GG..", ".GG..GG...GG..", "..............", "..............",
    };
    c.draw_art(0, 0, art,
               {{'S', rgb(70, 70, 80)},
                {'C', rgb(60, 90, 160)},
                {'W', rgb(190, 230, 255)},
                {'R', rgb(200, 50, 40)},
                {'Y', rgb(255, 220, 90)},
                {'D', rgb(60, 60, 66)},
                {'G', rgb(150, 150, 160)}});
    c.outline(rgb(20, 20, 25));
    return c.save(dir + "station.png");
}

// --- crosshairs and cursor -------------------------------------------------------

bool make_crosshair(const std::string& dir) {
    Canvas c(16, 16);
    const Color w = rgb(255, 255, 255);
    // Four arms of 4 × 2 pixels around a 2 × 2 centre at 7..8, each arm 2 pixels away from the
    // centre.
    c.fill_rect(1, 7, 5, 9, w);
    c.fill_rect(11, 7, 15, 9, w);
    c.fill_rect(7, 1, 9, 5, w);
    c.fill_rect(7, 11, 9, 15, w);
    c.fill_rect(7, 7, 9, 9, w);
    c.outline(rgb(0, 0, 0, 200));
    return c.save(dir + "crosshair.png");
}

bool make_build_crosshair(const std::string& dir) {
    // Four corner brackets around a dot: the Blocks tool places a whole cell.
    Canvas c(16, 16);
    const Color w = rgb(255, 255, 255);
    for (int k = 0; k < 4; k++) {
        // k's low bit picks the right side and its high bit the bottom.
        bool right = k & 1, bottom = k & 2;
        int x = right ? 10 : 1, y = bottom ? 13 : 1;
        // A 5 × 2 bar and a 2 × 5 bar meet in the corner; for k = 3 they cover x 10..14, y 13..14
        // and x 13..14, y 10..14.
        c.fill_rect(x, y, x + 5, y + 2, w);
        x = right ? 13 : 1;
        y = bottom ? 10 : 1;
        c.fill_rect(x, y, x + 2, y + 5, w);
    }
    c.fill_rect(7, 7, 9, 9, w);
    c.outline(rgb(0, 0, 0, 200));
    return c.save(dir + "build_crosshair.png");
}

bool make_cursor(const std::string& dir) {
    // The tip is the top-left pixel: the menu hangs the picture below and to
    // the right of the pointer position.
    Canvas c(12, 19);
    std::vector<std::string> art = {
        "K...........", "KK..........", "KWK.........", "KWWK........", "KWWWK.......",
        "KWWWWK......", "KWWWWWK.....", "KWWWWWWK....", "KWWWWWWWK...", "KWWWWWWWWK..",
        "KWWWWWWWWWK.", "KWWWWWWKKKKK", "KWWWKWWK....", "KWWKKWWK....", "KWK..KWWK...",
        "KK...KWWK...", "K.....KWWK..", "......KWWK..", ".......KK...",
    };
    c.draw_art(0, 0, art, {{'K', rgb(10, 10, 10)}, {'W', rgb(255, 255, 255)}});
    return c.save(dir + "cursor.png");
}

// --- editor tool icons --------------------------------------------------------------

bool make_pencil_tool(const std::string& dir) {
    Canvas c(16, 16);
    // A pencil from the eraser at the top right to the point at the bottom left.
    const float ax = 13.5f, ay = 2.5f, bx = 2.5f, by = 13.5f;
    const float len = std::hypot(bx - ax, by - ay);
    const float ux = (bx - ax) / len, uy = (by - ay) / len;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            float px = x + 0.5f - ax, py = y + 0.5f - ay;
            // t is the position along the axis as a fraction of its length; d is the signed
            // distance across it in pixels.
            float t = (px * ux + py * uy) / len; // 0 at the eraser, 1 at the point
            float d = px * -uy + py * ux;        // across the pencil
            // Small margins past both ends round off the eraser and the tip.
            if (t < -0.05f || t > 1.02f)
                continue;
            float half = 2.1f;
            if (t > 0.72f)
                half = 2.1f * (1.02f - t) / 0.30f; // the sharpened cone
            if (std::fabs(d) > half)
                continue;
            Color p;
            if (t < 0.14f)
                p = rgb(240, 130, 150); // eraser
            else if (t < 0.22f)
                p = rgb(190, 190, 200); // ferrule
            else if (t < 0.72f)
                p = d < -0.6f ? rgb(255, 226, 90)
                              : (d > 0.6f ? rgb(214, 160, 30) : rgb(246, 196, 50));
            else if (t < 0.9f)
                p = rgb(230, 190, 140); // wood
            else
                p = rgb(50, 50, 60); // graphite
            c.set(x, y, p);
        }
    c.outline(rgb(20, 20, 20));
    return c.save(dir + "pencil_tool.png");
}

// Even-odd rule: a ray from (x, y) towards +x is tested against each edge, and an odd number of
// crossings means inside.
bool inside_polygon(float x, float y, const std::vector<std::pair<float, float>>& p) {
    bool in = false;
    // j trails i and starts at the last vertex, so the closing edge from the last vertex back to
    // the first is tested too.
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
        // The first condition holds only when the edge's ends lie on opposite sides of y, so the
        // division never meets a zero height.
        if ((p[i].second > y) != (p[j].second > y) &&
            x < (p[j].first - p[i].first) * (y - p[i].second) / (p[j].second - p[i].second) +
                    p[i].first)
            in = !in;
    }
    return in;
}

bool make_block_tool(const std::string& dir) {
    Canvas c(16, 16);
    const std::vector<std::pair<float, float>> top = {{8, 1}, {15, 4.5f}, {8, 8}, {1, 4.5f}};
    const std::vector<std::pair<float, float>> left = {{1, 4.5f}, {8, 8}, {8, 15}, {1, 11.5f}};
    const std::vector<std::pair<float, float>> right = {{8, 8}, {15, 4.5f}, {15, 11.5f}, {8, 15}};
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            float px = x + 0.5f, py = y + 0.5f;
            // At shared edges the first face tested wins: top, then left, then right.
            if (inside_polygon(px, py, top))
                c.set(x, y, rgb(120, 200, 110));
            else if (inside_polygon(px, py, left))
                c.set(x, y, rgb(72, 150, 66));
            else if (inside_polygon(px, py, right))
                c.set(x, y, rgb(46, 104, 44));
        }
    c.outline(rgb(15, 25, 15));
    return c.save(dir + "block_tool.png");
}

// --- shadow and grass ----------------------------------------------------------------

bool make_shadow(const std::string& dir) {
    Canvas c(16, 16);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            float dx = x + 0.5f - 8, dy = y + 0.5f - 8;
            // r is the distance from the centre in units of the radius 8, so the corners lie
            // beyond 1 and stay clear.
            float r = std::sqrt(dx * dx + dy * dy) / 8;
            // The exponent below 1 keeps the outer shadow darker than a linear fade; the centre
            // pixels, r about 0.088, get alpha about 0.93.
            float a = std::pow(clamp01(1 - r), 0.8f);
            c.set(x, y, {0, 0, 0, a});
        }
    return c.save(dir + "shadow.png");
}

bool make_grass(const std::string& dir) {
    Canvas c(16, 16);
    // Blades from the bottom edge, each a bent line in its own green.
    for (int k = 0; k < 7; k++) {
        // Bases are spaced 2 pixels apart from x = 2, each shifted by up to half a pixel.
        float base = 2.0f + k * 2.0f + (hash01(k, 1, 7) - 0.5f);
        float height = 7.0f + hash01(k, 2, 7) * 7.0f;
        float lean = (hash01(k, 3, 7) - 0.5f) * 6.0f;
        Color color = mix(rgb(60, 140, 40), rgb(150, 210, 80), hash01(k, 4, 7));
        // 41 points along a bend that grows with t squared; int truncates, and set drops points
        // off the canvas.
        for (int s = 0; s <= 40; s++) {
            float t = s / 40.0f;
            float x = base + lean * t * t;
            float y = 15.5f - height * t;
            c.set(int(x), int(y), t > 0.8f ? mix(color, rgb(200, 230, 120), 0.5f) : color);
        }
    }
    return c.save(dir + "grass.png");
}

// --- title logo ----------------------------------------------------------------------

std::map<char, std::vector<std::string>> read_font_table(const std::string& path) {
    std::map<char, std::vector<std::string>> glyphs;
    std::ifstream in(path);
    std::string line, name;
    std::vector<std::string> rows;
    while (std::getline(in, line)) {
        // A line "char " plus a name opens a glyph. Its next eight non-empty lines that do not
        // start with ';' are its rows.
        if (line.rfind("char ", 0) == 0) {
            name = line.substr(5);
            rows.clear();
            continue;
        }
        if (name.empty() || line.empty() || line[0] == ';')
            continue;
        rows.push_back(line);
        if (rows.size() == 8) {
            // Names longer than one character still use up their eight rows but are not stored.
            if (name.size() == 1)
                glyphs[name[0]] = rows;
            // Clearing the name skips the lines after the eighth row until the next "char" line.
            name.clear();
        }
    }
    return glyphs;
}

// One font pixel as a bevelled block with a dark extruded side.
void draw_logo_block(Canvas& c, int x0, int y0, int size, int depth, const Color& face, bool side) {
    // Side pass: depth copies, each shifted one more pixel down and right and darkened to 0.42,
    // form the extrusion.
    if (side) {
        for (int k = 1; k <= depth; k++)
            c.fill_rect(x0 + k, y0 + k, x0 + size + k, y0 + size + k, scaled(face, 0.42f));
        return;
    }
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            Color p = face;
            if (x < 2 || y < 2)
                p = mix(face, rgb(255, 255, 255), 0.35f);
            else if (x >= size - 2 || y >= size - 2)
                p = scaled(face, 0.75f);
            c.set(x0 + x, y0 + y, p);
        }
}

bool make_splash(const std::string& dir, const std::string& font_path) {
    auto font = read_font_table(font_path);
    if (font.empty()) {
        std::fprintf(stderr, "Could not read %s\n", font_path.c_str());
        return false;
    }
    const int block = 14, depth = 6, margin = 12;
    const std::string lines[2] = {"ZANDREL", "KORVASH"};
    const Color colors[2] = {rgb(72, 175, 69), rgb(72, 69, 175)};
    // Width in font pixels: each glyph's first-row width plus one spacing column, minus the
    // spacing after the last glyph.
    auto width_of = [&](const std::string& s) {
        int w = 0;
        for (char ch : s)
            w += int(font[ch][0].size()) + 1;
        return w - 1;
    };
    int text_w = std::max(width_of(lines[0]), width_of(lines[1]));
    int line_h = 5 * block;
    int gap = 3 * block;
    // The canvas holds the wider line, the extrusion depth and a margin on every side; the two
    // five-block lines stand three blocks apart.
    int w = text_w * block + depth + 2 * margin;
    int h = 2 * line_h + gap + depth + 2 * margin;
    Canvas c(w, h);
    // All sides are drawn in pass 0 before any face in pass 1, so no extrusion covers a
    // neighbouring block's face.
    for (int pass = 0; pass < 2; pass++) {
        for (int l = 0; l < 2; l++) {
            // The narrower line is centred under the wider one.
            int x = margin + (text_w - width_of(lines[l])) * block / 2;
            int y = margin + l * (line_h + gap);
            for (char ch : lines[l]) {
                const auto& rows = font[ch];
                for (int r = 1; r <= 5; r++) // the capital rows, y = 4 down to 0
                    for (size_t col = 0; col < rows[r].size(); col++)
                        if (rows[r][col] == 'X')
                            draw_logo_block(c, x + int(col) * block, y + (r - 1) * block, block,
                                            depth, colors[l], pass == 0);
                x += (int(rows[0].size()) + 1) * block;
            }
        }
    }
    // With diagonals on, the first outline's alpha of 230/255 counts as opaque, so the second
    // outline lands one pixel further out, giving a two-pixel halo that fades outwards.
    c.outline(rgb(16, 16, 20, 230), true);
    c.outline(rgb(16, 16, 20, 90), true);
    return c.save(dir + "splash.png");
}

} // namespace

int main(int argc, char** argv) {
    // The root is taken from the first argument, or is the current directory.
    std::string root = argc > 1 ? std::string(argv[1]) + "/" : std::string("./");
    std::string dir = root + "data/gfx/";
    std::error_code error;
    // Errors go into error instead of throwing; a directory that could not be made shows up as
    // failed saves.
    std::filesystem::create_directories(dir, error);
    // &= runs every maker even after a failure, and the exit code is 1 if any of them failed.
    bool ok = true;
    ok &= make_skybox(dir);
    ok &= make_tile(dir);
    ok &= make_iconbox(dir);
    ok &= make_pencil_tool(dir);
    ok &= make_block_tool(dir);
    ok &= make_shadow(dir);
    ok &= make_crosshair(dir);
    ok &= make_build_crosshair(dir);
    ok &= make_intel_icon(dir);
    ok &= make_transmitter(dir);
    ok &= make_cursor(dir);
    ok &= make_splash(dir, root + "tools/font-04b03.txt");
    ok &= make_grass(dir);
    ok &= make_station(dir);
    return ok ? 0 : 1;
}
