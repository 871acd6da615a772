// Writes every voxel model the game loads, "data/gfx/" + name + ".vox", with
// the project's own VoxelFile::save: the walk cycles, the tools, projectiles,
// entities, the HUD palette and the props of the shipped maps.
//
// Models are described in model space (one unit per voxel, Z up, characters
// and weapons facing +X) and cropped to their content, so a model's offsets
// are the minimum corner of what was drawn. Every colour comes from fixed
// tables and integer hashes: a rerun writes the same bytes.
//
// Usage: make_models ROOT   (writes ROOT/data/gfx/*.vox)

#include "protocol/color.h"
#include "world/voxel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <physfs.h>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The palette the voxel editor gives a new model; also the HUD's building
// palette (palette.vox). Sixteen rows: a grey ramp, then fifteen hue ramps.
const char* const standard_palette_rows[16] = {
    "000000 252525 343434 4e4e4e 686868 757575 8e8e8e a4a4a4 b8b8b8 c5c5c5 d0d0d0 d7d7d7 e1e1e1 "
    "eaeaea f4f4f4 ffffff",
    "412000 542800 763700 9a5000 c36806 e47b07 ff911a ffab1d ffc51f ffd03b ffd84c ffe651 fff456 "
    "fff970 ffff90 ffffaa",
    "451904 721e11 9f241e b33a20 c85120 e36920 fc8120 fd8c25 fe982c ffae38 ffb946 ffbf51 ffc66d "
    "ffd587 ffe498 ffe6ab",
    "5d1f0c 7a240d 982c0e b02f0f bf3624 d34e2a e7623e f36e4a fd7854 ff8a6a ff987c ffa48b ffb39e "
    "ffc2b2 ffd0c3 ffdad0",
    "4a1700 721f00 a81300 c8210a df2512 ec3b24 fa5236 fc6148 ff705f ff7e7e ff8f8f ff9d9e ffabad "
    "ffb9bd ffc7ce ffcade",
    "490036 66004b 80035f 950f74 aa2288 ba3d99 ca4da9 d75ab6 e467c3 ef72ce fb7eda ff8de1 ff9de5 "
    "ffa5e7 ffafea ffb8ec",
    "48036c 5c0488 650d90 7b23a7 933bbf 9d45c9 a74fd3 b25ade bd65e9 c56df1 ce76fa d583ff da90ff "
    "de9cff e2a9ff e6b6ff",
    "051e81 0626a5 082fca 263dd4 444cde 4f5aec 5a68ff 6575ff 7183ff 8091ff 90a0ff 97a9ff 9fb2ff "
    "afbeff c0cbff cdd3ff",
    "0b0779 201c8e 3531a3 4642b4 5753c5 615dcf 6d69db 7b77e9 8985f7 918dff 9c98ff a7a4ff b2afff "
    "bbb8ff c3c1ff d3d1ff",
    "1d295a 1d3876 1d4892 1d5cac 1d71c6 3286cf 489bd9 4ea8ec 55b6ff 69caff 74cbff 82d3ff 8ddaff "
    "9fd4ff b4e2ff c0ebff",
    "004b59 005d6e 006f84 00849c 0099bf 00abca 00bcde 00d0f5 10dcff 3ee1ff 64e7ff 76eaff 8bedff "
    "9aefff b1f3ff c7f6ff",
    "004800 005400 036b03 0e760e 188018 279227 36a436 4eb94e 51cd51 72da72 7ce47c 85ed85 99f299 "
    "b3f7b3 c3f9c3 cdfccd",
    "164000 1c5300 236600 287800 2e8c00 3a980c 47a519 51af23 5cba2e 71cf43 85e357 8deb5f 97f569 "
    "a0fe72 b1ff8a bcff9a",
    "2c3500 384400 445200 495600 607100 6c7f00 798d0a 8b9f1c 9eb22f abbf3c b8cc49 c2d653 cde153 "
    "dbef6c e8fc79 f2ffab",
    "463a09 4d3f09 544509 6c5809 907609 ab8b0a c1a120 d0b02f debe3d e6c645 edcd4c f5d862 fbe276 "
    "fcee98 fdf3a9 fdf3be",
    "401a02 581f05 702408 8d3a13 ab511f b56427 bf7730 d0853a e19344 eda04e f9ad58 fcb75c ffc160 "
    "ffca69 ffcf7e ffda96",
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    return c - 'a' + 10;
}

std::vector<RGBColor> standard_palette() {
    std::vector<RGBColor> colors;
    for (const char* row : standard_palette_rows) {
        std::string digits;
        for (const char* p = row; *p; p++)
            if (*p != ' ')
                digits += *p;
        for (size_t i = 0; i + 6 <= digits.size(); i += 6) {
            int v[6];
            for (int k = 0; k < 6; k++)
                v[k] = hex_digit(digits[i + k]);
            colors.emplace_back(v[0] * 16 + v[1], v[2] * 16 + v[3], v[4] * 16 + v[5]);
        }
    }
    return colors;
}

RGBColor rgb(int r, int g, int b) {
    return RGBColor(r, g, b);
}

RGBColor shade(const RGBColor& c, float f) {
    auto ch = [f](int v) { return std::min(255, std::max(0, int(std::lround(v * f)))); };
    return RGBColor(ch(c.r), ch(c.g), ch(c.b));
}

RGBColor blend(const RGBColor& a, const RGBColor& b, float t) {
    auto ch = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    return RGBColor(ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b));
}

uint32_t hash3(int x, int y, int z, int seed = 0) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(z) * 2147483647u +
                 uint32_t(seed) * 3266489917u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

float hash01(int x, int y, int z, int seed = 0) {
    return (hash3(x, y, z, seed) & 0xffffff) / float(0xffffff);
}

// Value noise on a lattice of `cell` voxels that repeats every `period`
// lattice steps, so ground tiles join without a seam.
float periodic_noise(int x, int y, int cell, int period, int seed) {
    auto corner = [&](int i, int j) {
        return hash01(((i % period) + period) % period, ((j % period) + period) % period, 0, seed);
    };
    float fx = float(x) / cell, fy = float(y) / cell;
    int i = int(std::floor(fx)), j = int(std::floor(fy));
    float tx = fx - i, ty = fy - j;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    float a = corner(i, j), b = corner(i + 1, j), c = corner(i, j + 1), d = corner(i + 1, j + 1);
    return (a + (b - a) * tx) * (1 - ty) + (c + (d - c) * tx) * ty;
}

struct Point {
    std::string name;
    int x, y, z;
};

// A model under construction: sparse cells in model space with their colours.
class Model {
public:
    void put(int x, int y, int z, const RGBColor& c) { cells[{x, y, z}] = index_of(c); }
    void put_index(int x, int y, int z, unsigned char index) { cells[{x, y, z}] = index; }
    void erase(int x, int y, int z) { cells.erase({x, y, z}); }
    bool has(int x, int y, int z) const { return cells.count({x, y, z}) != 0; }

    // Half-open box [x0, x1) × [y0, y1) × [z0, z1).
    void box(int x0, int y0, int z0, int x1, int y1, int z1, const RGBColor& c) {
        for (int x = x0; x < x1; x++)
            for (int y = y0; y < y1; y++)
                for (int z = z0; z < z1; z++)
                    put(x, y, z, c);
    }
    void clear_box(int x0, int y0, int z0, int x1, int y1, int z1) {
        for (int x = x0; x < x1; x++)
            for (int y = y0; y < y1; y++)
                for (int z = z0; z < z1; z++)
                    erase(x, y, z);
    }
    // Every cell of the box whose centre `colour_at` gives a colour for.
    void fill(int x0, int y0, int z0, int x1, int y1, int z1,
              const std::function<bool(float, float, float, RGBColor&)>& colour_at) {
        for (int x = x0; x < x1; x++)
            for (int y = y0; y < y1; y++)
                for (int z = z0; z < z1; z++) {
                    RGBColor c;
                    if (colour_at(x + 0.5f, y + 0.5f, z + 0.5f, c))
                        put(x, y, z, c);
                }
    }
    // Recolours existing cells.
    void paint(const std::function<bool(int, int, int, RGBColor&)>& colour_at) {
        for (auto& cell : cells) {
            RGBColor c = colors[cell.second];
            auto [x, y, z] = cell.first;
            if (colour_at(x, y, z, c))
                cell.second = index_of(c);
        }
    }
    void point(const std::string& name, int x, int y, int z) { points.push_back({name, x, y, z}); }

    // The palette starts as the standard one; colours the model uses take
    // the first entries in the order they were first used.
    unsigned char index_of(const RGBColor& c) {
        for (size_t i = 0; i < colors.size(); i++)
            if (colors[i] == c)
                return (unsigned char)i;
        if (colors.size() >= 255) {
            std::fprintf(stderr, "make_models: a model uses more than 255 colours\n");
            std::exit(1);
        }
        colors.push_back(c);
        return (unsigned char)(colors.size() - 1);
    }

    VoxelFile to_file() const {
        VoxelFile file;
        int lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
        bool first = true;
        for (const auto& cell : cells) {
            int p[3] = {std::get<0>(cell.first), std::get<1>(cell.first), std::get<2>(cell.first)};
            for (int k = 0; k < 3; k++) {
                lo[k] = first ? p[k] : std::min(lo[k], p[k]);
                hi[k] = first ? p[k] + 1 : std::max(hi[k], p[k] + 1);
            }
            first = false;
        }
        file.reset(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]);
        file.set_offset(lo[0], lo[1], lo[2]);
        for (const auto& cell : cells)
            file.set(std::get<0>(cell.first) - lo[0], std::get<1>(cell.first) - lo[1],
                     std::get<2>(cell.first) - lo[2], cell.second);
        std::vector<RGBColor> standard = standard_palette();
        for (int i = 0; i < 256; i++)
            file.palette[i] = size_t(i) < colors.size() ? colors[i] : standard[i];
        for (const Point& p : points)
            file.add_point(p.name, p.x, p.y, p.z);
        return file;
    }

    std::map<std::tuple<int, int, int>, unsigned char> cells;
    std::vector<RGBColor> colors;
    std::vector<Point> points;
};

bool save_model(const std::string& name, const VoxelFile& file) {
    std::string path = get_voxel_path(name);
    if (!file.save(path)) {
        std::fprintf(stderr, "make_models: could not save %s\n", path.c_str());
        return false;
    }
    std::printf("model %s (%dx%dx%d)\n", name.c_str(), file.x_size, file.y_size, file.z_size);
    return true;
}

bool save_model(const std::string& name, const Model& model) {
    return save_model(name, model.to_file());
}

// --- characters --------------------------------------------------------------

struct Uniform {
    RGBColor shirt, shirt_dark, trousers, helmet, helmet_band;
};

const RGBColor skin = rgb(232, 188, 150);
const RGBColor skin_dark = rgb(200, 150, 115);
const RGBColor boot = rgb(58, 42, 32);
const RGBColor belt = rgb(72, 52, 34);
const RGBColor buckle = rgb(224, 192, 84);
const RGBColor eye = rgb(28, 28, 40);
const RGBColor pack = rgb(112, 88, 58);

// A box in limb space [x0, x1) × [y0, y1) × [z0, z1), turned by `angle`
// (radians, positive swings the far end forward to +X) about the line
// through (0, *, pivot_z) parallel to Y.
void limb(Model& m, float x0, float x1, int y0, int y1, float z0, float z1, int pivot_z,
          float angle, const std::function<RGBColor(float)>& colour_at_depth) {
    float c = std::cos(angle), s = std::sin(angle);
    for (int x = -20; x < 20; x++)
        for (int z = pivot_z - 20; z < pivot_z + 20; z++) {
            float wx = x + 0.5f, wz = z + 0.5f - pivot_z;
            // Back into limb space.
            float lx = wx * c + wz * s;
            float lz = -wx * s + wz * c;
            if (lx < x0 || lx >= x1 || lz < z0 || lz >= z1)
                continue;
            for (int y = y0; y < y1; y++)
                m.put(x, y, z, colour_at_depth(lz));
        }
}

// One frame of the walk cycle, facing +X; the left side is +Y. Frames 1 and
// 3 are the strides (where the footsteps sound), 0 and 2 the upright passes.
Model make_character(const Uniform& u, int frame) {
    Model m;
    const float stride = 0.5f; // radians
    float leg = frame == 1 ? stride : (frame == 3 ? -stride : 0.0f);
    int hip = (frame == 1 || frame == 3) ? 13 : 14;

    // Legs: trousers, then boots with the toe forward.
    auto leg_colour = [&](float depth) { return depth < -11 ? boot : u.trousers; };
    limb(m, -2, 2, 1, 5, -14, 0, hip, leg, leg_colour);
    limb(m, -2, 2, -5, -1, -14, 0, hip, -leg, leg_colour);
    limb(m, 2, 3, 1, 5, -14, -12, hip, leg, [](float) { return boot; });
    limb(m, 2, 3, -5, -1, -14, -12, hip, -leg, [](float) { return boot; });

    // Torso with belt, chest pockets and a pack on the back.
    int top = hip + 12;
    m.box(-3, -5, hip, 3, 5, top, u.shirt);
    m.box(-3, -5, hip, 3, 5, hip + 1, belt);
    m.box(2, -1, hip, 3, 1, hip + 1, buckle);
    m.box(2, -4, hip + 7, 3, -2, hip + 9, u.shirt_dark);
    m.box(2, 2, hip + 7, 3, 4, hip + 9, u.shirt_dark);
    m.box(-3, -5, top - 1, 3, 5, top, u.shirt_dark); // collar line
    m.box(-5, -3, hip + 3, -3, 3, hip + 10, pack);
    m.box(-6, -2, hip + 4, -5, 2, hip + 8, shade(pack, 0.8f));

    // Left arm swings against the left leg; the hand is skin.
    limb(m, -1.5f, 1.5f, 5, 8, -11, 0, top - 1, -leg * 0.8f,
         [&](float depth) { return depth < -9 ? skin : u.shirt; });
    // Right arm holds the tool forward at the "gun" point.
    m.box(-1, -8, top - 6, 2, -5, top, u.shirt);
    m.box(-1, -8, top - 8, 6, -5, top - 5, u.shirt);
    m.box(6, -8, top - 8, 8, -5, top - 5, skin);
    m.point("gun", 7, -7, top - 7);

    // Neck, head and face.
    m.box(-1, -1, top, 1, 1, top + 1, skin_dark);
    int head = top + 1;
    m.box(-4, -4, head, 4, 4, head + 7, skin);
    m.box(3, -3, head + 3, 4, -1, head + 4, eye);
    m.box(3, 1, head + 3, 4, 3, head + 4, eye);
    m.box(4, -1, head + 2, 5, 1, head + 3, skin_dark); // nose
    m.box(3, -2, head + 1, 4, 2, head + 2, skin_dark); // mouth
    // Helmet: a rounded steel pot over the top of the head.
    auto helmet_layer = [&](int z, int half, int cut) {
        for (int x = -half; x < half; x++)
            for (int y = -half; y < half; y++) {
                int cx = std::min(x + half, half - 1 - x), cy = std::min(y + half, half - 1 - y);
                if (cx + cy < cut)
                    continue;
                m.put(x, y, z, (hash01(x, y, z, 5) < 0.2f) ? u.helmet_band : u.helmet);
            }
    };
    helmet_layer(head + 5, 5, 1);
    helmet_layer(head + 6, 5, 2);
    helmet_layer(head + 7, 4, 2);
    helmet_layer(head + 8, 3, 1);
    return m;
}

// --- tools (grip at the origin, pointing +X, "hud" at the middle) --------------

Model make_gun() {
    Model m;
    const RGBColor dark = rgb(58, 60, 68), light = rgb(120, 124, 134), grip = rgb(92, 62, 40);
    m.box(-1, -1, 1, 7, 1, 3, dark);
    m.box(-1, -1, 2, 6, 1, 3, light);
    m.box(7, -1, 2, 8, 1, 3, dark); // muzzle
    m.box(-1, -1, -3, 1, 1, 1, grip);
    m.box(1, -1, 0, 3, 1, 1, dark); // trigger guard
    m.point("hud", 3, 0, 0);
    return m;
}

Model make_lazergun() {
    Model m;
    const RGBColor body = rgb(206, 210, 220), dark = rgb(70, 74, 86), glow = rgb(80, 232, 255);
    m.box(-2, -1, 0, 10, 1, 3, body);
    m.box(-5, -1, 0, -2, 1, 2, dark); // stock
    m.box(0, -1, -3, 2, 1, 0, dark);  // grip
    m.box(1, -1, 3, 8, 1, 4, glow);   // cell on top
    m.box(10, -1, 1, 13, 1, 2, dark); // emitter
    m.box(13, -1, 1, 14, 1, 2, glow);
    for (int x = 2; x < 10; x += 3)
        m.box(x, -1, 0, x + 1, 1, 3, dark); // cooling rings
    m.point("hud", 4, 0, 1);
    return m;
}

Model make_rpg() {
    Model m;
    const RGBColor tube = rgb(92, 104, 62), ring = rgb(54, 60, 40), warhead = rgb(70, 80, 50);
    const RGBColor tip = rgb(190, 50, 40), black = rgb(30, 30, 30);
    m.box(-8, -1, 1, 12, 1, 3, tube);
    m.box(-9, -2, 0, -8, 2, 4, ring);
    m.box(11, -2, 0, 12, 2, 4, ring);
    m.box(12, -2, 0, 15, 2, 4, warhead);
    m.box(15, -1, 1, 17, 1, 3, tip);
    m.box(0, -1, -3, 2, 1, 1, black); // grip
    m.box(4, -1, 3, 6, 0, 5, black);  // sight
    m.point("hud", 3, 0, 2);
    return m;
}

Model make_pickaxe() {
    Model m;
    const RGBColor wood = rgb(140, 96, 52), wood_dark = rgb(104, 70, 38);
    const RGBColor steel = rgb(150, 154, 164), edge = rgb(210, 214, 222);
    for (int x = -2; x < 11; x++)
        m.box(x, -1, 0, x + 1, 1, 1, (x % 3 == 0) ? wood_dark : wood);
    m.box(10, -1, -5, 12, 1, 6, steel);
    m.box(9, -1, -6, 11, 1, -5, edge);
    m.box(9, -1, 6, 11, 1, 7, edge);
    m.box(12, -1, 0, 13, 1, 1, steel);
    m.point("hud", 5, 0, 0);
    return m;
}

Model make_block() {
    // One colour at palette entry 0: the HUD paints it with the building colour.
    Model m;
    m.box(0, -3, -1, 6, 3, 5, rgb(170, 170, 170));
    m.point("hud", 3, 0, 2);
    return m;
}

Model make_selfkill() {
    // A skull facing +X with Z up: the kill feed turns +X towards the viewer.
    Model m;
    const RGBColor bone = rgb(236, 230, 210), bone_dark = rgb(190, 180, 156),
                   hole = rgb(30, 26, 26);
    m.fill(-3, -4, 2, 3, 4, 9, [&](float x, float y, float z, RGBColor& c) {
        float dx = x / 3.2f, dy = y / 4.2f, dz = (z - 5.0f) / 3.8f;
        if (dx * dx + dy * dy + dz * dz > 1.0f)
            return false;
        c = bone;
        return true;
    });
    m.box(-2, -3, 0, 3, 3, 3, bone); // jaw
    m.box(2, -3, 4, 3, -1, 6, hole); // eyes
    m.box(2, 1, 4, 3, 3, 6, hole);
    m.box(1, -3, 4, 2, -1, 6, hole);
    m.box(1, 1, 4, 2, 3, 6, hole);
    m.box(2, -1, 3, 3, 1, 4, hole); // nose
    for (int y = -3; y < 3; y++)    // teeth
        m.put(2, y, 1, (y % 2 == 0) ? bone : bone_dark);
    m.box(2, -3, 0, 3, 3, 1, bone_dark);
    m.point("hud", 0, 0, 4);
    return m;
}

// --- projectiles and entities -------------------------------------------------------

Model make_bullet() {
    Model m;
    m.box(-2, -1, -1, 1, 1, 1, rgb(214, 170, 70));
    m.box(1, -1, -1, 2, 1, 1, rgb(196, 104, 56));
    return m;
}

Model make_rocket() {
    Model m;
    const RGBColor body = rgb(222, 222, 212), nose = rgb(200, 50, 40), fin = rgb(150, 40, 34);
    m.box(-4, -1, -1, 4, 1, 1, body);
    m.box(4, -1, -1, 6, 1, 1, nose);
    m.box(-5, -1, -1, -4, 1, 1, rgb(60, 60, 60));
    m.box(-4, -2, -1, -2, -1, 1, fin);
    m.box(-4, 1, -1, -2, 2, 1, fin);
    m.box(-4, -1, -2, -2, 1, -1, fin);
    m.box(-4, -1, 1, -2, 1, 2, fin);
    return m;
}

Model make_lazertracer() {
    // A thin bar along +X: the game stretches it from muzzle to tracer.
    Model m;
    for (int x = 0; x < 16; x++)
        m.put(x, 0, 0, rgb(150, 240, 255));
    return m;
}

// Briefcase of secret papers, odd-sized and centred by the half-voxel shift
// the game applies when it draws the intel.
Model make_intel(const RGBColor& body) {
    Model m;
    const RGBColor dark = shade(body, 0.62f), latch = rgb(250, 226, 120);
    m.box(-5, -3, 0, 4, 2, 5, body);
    m.box(-5, -3, 0, 4, 2, 1, dark);
    m.box(-5, -3, 2, 4, 2, 3, dark); // strap line
    m.box(-3, -3, 3, -2, 2, 4, latch);
    m.box(1, -3, 3, 2, 2, 4, latch);
    m.box(-2, -1, 5, -1, 0, 6, dark); // handle
    m.box(1, -1, 5, 2, 0, 6, dark);
    m.box(-2, -1, 6, 2, 0, 7, dark);
    return m;
}

Model make_crate() {
    Model m;
    const RGBColor plank = rgb(172, 122, 64), plank_dark = rgb(146, 102, 52);
    const RGBColor frame = rgb(104, 68, 34), paint = rgb(90, 110, 52);
    m.fill(-8, -8, 0, 8, 8, 12, [&](float x, float y, float z, RGBColor& c) {
        int edges = (x < -7 || x > 7) + (y < -7 || y > 7) + (z < 1 || z > 11);
        if (edges >= 2)
            c = frame;
        else
            c = (int(std::floor(z)) / 3) % 2 ? plank_dark : plank;
        return true;
    });
    // An olive cross on the lid and on each side.
    for (int k = -4; k < 4; k++) {
        if (k >= -1 && k < 1)
            continue;
        m.box(k, -1, 11, k + 1, 1, 12, paint);
        m.box(-1, k, 11, 1, k + 1, 12, paint);
    }
    m.box(-1, -1, 11, 1, 1, 12, paint);
    for (int s = 0; s < 4; s++) {
        for (int a = -3; a < 3; a++)
            for (int b = 3; b < 9; b++) {
                bool mark = (a >= -1 && a < 1) || (b >= 5 && b < 7);
                if (!mark)
                    continue;
                if (s == 0)
                    m.put(7, a, b, paint);
                if (s == 1)
                    m.put(-8, a, b, paint);
                if (s == 2)
                    m.put(a, 7, b, paint);
                if (s == 3)
                    m.put(a, -8, b, paint);
            }
    }
    return m;
}

// A ring pad with four pylons around the spawn point; its middle stays open
// so the players standing there keep their feet on the ground.
Model make_base(const RGBColor& team) {
    Model m;
    const RGBColor ring = shade(team, 0.55f), light = blend(team, rgb(255, 255, 255), 0.35f);
    const RGBColor pylon = rgb(120, 122, 130);
    m.fill(-6, -6, 0, 6, 6, 1, [&](float x, float y, float, RGBColor& c) {
        float r = std::sqrt(x * x + y * y);
        if (r < 4.0f || r > 6.0f)
            return false;
        c = r < 5.0f ? light : ring;
        return true;
    });
    const int corners[4][2] = {{-5, -5}, {4, -5}, {-5, 4}, {4, 4}};
    for (const auto& p : corners) {
        m.box(p[0], p[1], 0, p[0] + 1, p[1] + 1, 3, pylon);
        m.put(p[0], p[1], 3, light);
    }
    return m;
}

Model make_palette() {
    // The HUD's building palette laid out as its 16 × 16 grid; entry 255
    // marks empty cells, so that one corner stays open.
    Model m;
    m.colors = standard_palette();
    m.colors.pop_back();
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            if (y * 16 + x != VOXEL_EMPTY)
                m.put_index(x, 15 - y, 0, (unsigned char)(y * 16 + x));
    return m;
}

Model make_table() {
    // The main menu shows it from the front at scale 30 between the buttons
    // and the logo, so it is low and what lies on it is flat.
    Model m;
    const RGBColor wood = rgb(150, 100, 56), wood_dark = rgb(112, 72, 38);
    m.box(-5, -3, 4, 5, 3, 5, wood);
    m.box(-5, -3, 4, 5, -2, 5, wood_dark);
    for (int x : {-5, 4})
        for (int y : {-3, 2})
            m.box(x, y, 0, x + 1, y + 1, 4, wood_dark);
    m.box(-4, -2, 1, 4, -1, 2, wood_dark); // stretcher
    // On the table: a briefcase, a map and a rocket lying down.
    m.box(-4, -1, 5, -1, 1, 6, rgb(206, 150, 70));
    m.box(0, -2, 5, 3, 2, 6, rgb(232, 222, 190));
    m.put(1, -1, 5, rgb(200, 60, 50));
    m.put(2, 0, 5, rgb(60, 120, 200));
    m.box(0, 2, 5, 3, 3, 6, rgb(222, 222, 212));
    m.put(3, 2, 5, rgb(200, 50, 40));
    return m;
}

// --- vehicles and buildings ---------------------------------------------------------------

Model make_train() {
    // A steam locomotive facing +X, drawn at scale 10: 280 units long, wheels
    // at y ±40..50 to sit on the rails, steam at the cylinders behind.
    Model m;
    const RGBColor black = rgb(40, 40, 44), red = rgb(168, 40, 34), red_dark = rgb(128, 30, 26);
    const RGBColor brass = rgb(214, 176, 80), wheel = rgb(150, 36, 30), glass = rgb(150, 200, 230);
    const RGBColor roof = rgb(60, 60, 66), lamp = rgb(255, 236, 140);
    m.box(-13, -4, 2, 13, 4, 4, black); // frame
    for (int cx : {-8, -2, 4, 10}) {
        for (int y : {-5, 4})
            m.fill(cx - 3, y, 0, cx + 3, y + 1, 6, [&](float x, float, float z, RGBColor& c) {
                float dx = x - cx, dz = z - 2.5f;
                float r = std::sqrt(dx * dx + dz * dz);
                if (r > 2.6f)
                    return false;
                c = r < 1.0f ? brass : wheel;
                return true;
            });
    }
    m.box(-10, -5, 2, 11, -4, 3, black); // coupling rods
    m.box(-10, 4, 2, 11, 5, 3, black);
    // Boiler.
    m.fill(-2, -4, 4, 12, 4, 12, [&](float x, float y, float z, RGBColor& c) {
        float dy = y, dz = z - 7.5f;
        if (dy * dy + dz * dz > 3.8f * 3.8f)
            return false;
        int xi = int(std::floor(x));
        c = (xi == 1 || xi == 6) ? brass : red;
        return true;
    });
    m.box(11, -3, 4, 13, 3, 11, black); // smokebox
    m.box(13, -1, 8, 14, 1, 10, lamp);
    m.box(8, -1, 11, 10, 1, 14, black); // chimney
    m.box(7, -2, 13, 11, 2, 14, black);
    m.box(3, -1, 11, 6, 1, 12, brass); // dome
    // Cab with windows and a roof.
    m.box(-12, -5, 4, -2, 5, 13, red_dark);
    m.box(-11, -4, 5, -3, 4, 13, red_dark);
    m.clear_box(-11, -4, 5, -3, 4, 12);
    m.box(-12, -5, 4, -2, 5, 5, black);
    for (int y : {-5, 4})
        m.box(-9, y, 8, -5, y + 1, 11, glass);
    m.box(-2, -3, 8, -1, -1, 11, glass);
    m.box(-2, 1, 8, -1, 3, 11, glass);
    m.box(-13, -6, 13, -1, 6, 14, roof);
    // Cow-catcher.
    for (int k = 0; k < 3; k++)
        m.box(13 + k, -4 + k, 0, 14 + k, 4 - k, 3 - k, black);
    // Steam pipes at the cylinders, where the puffs come out.
    m.box(-12, -3, 1, -10, 3, 2, brass);
    return m;
}

struct HouseStyle {
    int width, depth, floors;
    RGBColor wall, wall_dark, roof, roof_dark, base;
    bool flat_roof;
};

// A hollow house, origin at the middle of its ground floor, with a doorway
// on the -Y side wide and tall enough for a player to walk in.
Model make_house(const HouseStyle& s) {
    Model m;
    const RGBColor glass = rgb(70, 96, 130), frame = rgb(240, 236, 220), door = rgb(110, 70, 40);
    const int hw = s.width / 2, hd = s.depth / 2, height = s.floors * 8;
    m.fill(-hw, -hd, 0, hw, hd, height, [&](float x, float y, float z, RGBColor& c) {
        bool wall = x < -hw + 1 || x > hw - 1 || y < -hd + 1 || y > hd - 1;
        if (!wall)
            return false;
        int zi = int(std::floor(z));
        if (zi < 2)
            c = s.base;
        else if (zi % 8 == 7)
            c = s.wall_dark; // floor line
        else
            c = (hash01(int(std::floor(x)), int(std::floor(y)), zi, 3) < 0.12f) ? s.wall_dark
                                                                                : s.wall;
        return true;
    });
    // Windows: every 6 voxels along each wall, on every floor.
    for (int f = 0; f < s.floors; f++) {
        int z0 = f * 8 + 3;
        for (int x = -hw + 3; x + 3 <= hw - 2; x += 6) {
            for (int y : {-hd, hd - 1}) {
                if (f == 0 && y == -hd && x <= 2 && x + 3 >= -2)
                    continue; // the door goes here
                m.box(x, y, z0 - 1, x + 3, y + 1, z0 + 4, frame);
                m.box(x, y, z0, x + 3, y + 1, z0 + 3, glass);
            }
        }
        for (int y = -hd + 3; y + 3 <= hd - 2; y += 6)
            for (int x : {-hw, hw - 1}) {
                m.box(x, y, z0 - 1, x + 1, y + 3, z0 + 4, frame);
                m.box(x, y, z0, x + 1, y + 3, z0 + 3, glass);
            }
    }
    // Doorway (5 × 11 voxels: 40 × 88 units at scale 8) in a frame.
    m.box(-3, -hd, 0, 4, -hd + 1, 12, door);
    m.clear_box(-2, -hd, 0, 3, -hd + 1, 11);
    if (s.flat_roof) {
        m.box(-hw - 1, -hd - 1, height, hw + 1, hd + 1, height + 1, s.roof_dark);
        m.fill(-hw, -hd, height + 1, hw, hd, height + 2, [&](float x, float y, float, RGBColor& c) {
            if (x > -hw + 1 && x < hw - 1 && y > -hd + 1 && y < hd - 1)
                return false;
            c = s.roof;
            return true;
        });
    } else {
        // A gable along X: each layer one voxel narrower on both sides.
        for (int k = 0; hd + 1 - k > 0; k++) {
            int y0 = -hd - 1 + k, y1 = hd + 1 - k;
            m.fill(-hw - 1, y0, height + k, hw + 1, y1, height + k + 1,
                   [&](float x, float y, float, RGBColor& c) {
                       bool edge = y < y0 + 1 || y > y1 - 1;
                       bool gable = x > -hw && x < hw; // inside the end walls
                       if (!edge && gable && k + 1 < hd)
                           return false;
                       if (!edge && !gable) {
                           c = s.wall;
                           return x < -hw + 1 || x > hw - 1;
                       }
                       c = (int(std::floor(x)) % 2 == 0) ? s.roof : s.roof_dark;
                       return true;
                   });
        }
        m.box(hw - 6, 2, height, hw - 4, 4, height + hd + 4, s.base); // chimney
    }
    return m;
}

Model make_tower() {
    // The town hall: a square stone tower with a clock and a pointed roof.
    Model m;
    const RGBColor stone = rgb(176, 168, 150), stone_dark = rgb(140, 132, 118);
    const RGBColor roof = rgb(64, 88, 120), clock = rgb(240, 236, 214), hand = rgb(30, 30, 30);
    m.fill(-6, -6, 0, 6, 6, 44, [&](float x, float y, float z, RGBColor& c) {
        int zi = int(std::floor(z));
        bool corner = (x < -5 || x > 5) && (y < -5 || y > 5);
        c = corner || zi % 6 == 0 ? stone_dark : stone;
        return true;
    });
    m.clear_box(-5, -5, 1, 5, 5, 43); // hollow: fewer collision boxes
    // Arched doorway on -Y and windows up the shaft.
    m.clear_box(-2, -6, 0, 2, -5, 11);
    for (int z = 16; z < 32; z += 8)
        for (int side = 0; side < 4; side++) {
            int a = -1, b = 1;
            if (side == 0)
                m.box(a, -6, z, b, -5, z + 4, rgb(50, 60, 80));
            if (side == 1)
                m.box(a, 5, z, b, 6, z + 4, rgb(50, 60, 80));
            if (side == 2)
                m.box(-6, a, z, -5, b, z + 4, rgb(50, 60, 80));
            if (side == 3)
                m.box(5, a, z, 6, b, z + 4, rgb(50, 60, 80));
        }
    // Clock faces near the top on all four sides.
    for (int side = 0; side < 4; side++)
        for (int a = -3; a < 3; a++)
            for (int b = 35; b < 41; b++) {
                float da = a + 0.5f, db = b + 0.5f - 38.0f;
                if (da * da + db * db > 9.0f)
                    continue;
                bool hands = (a == 0 && b >= 38) || (b == 38 && a >= 0 && a < 2);
                RGBColor c = hands ? hand : clock;
                if (side == 0)
                    m.put(a, -7, b, c);
                if (side == 1)
                    m.put(-a - 1, 6, b, c);
                if (side == 2)
                    m.put(-7, -a - 1, b, c);
                if (side == 3)
                    m.put(6, a, b, c);
            }
    // Battlement ledge and a pointed roof.
    m.box(-7, -7, 44, 7, 7, 45, stone_dark);
    for (int k = 0; k < 7; k++)
        m.fill(-6 + k, -6 + k, 45 + 2 * k, 6 - k, 6 - k, 47 + 2 * k,
               [&](float x, float y, float, RGBColor& c) {
                   bool rim = x < -5 + k || x > 5 - k || y < -5 + k || y > 5 - k;
                   c = ((int(std::floor(x + y)) & 1) ? roof : shade(roof, 0.8f));
                   return rim || k == 6;
               });
    m.box(0, 0, 59, 1, 1, 63, rgb(200, 180, 90)); // spire
    return m;
}

Model make_tree(int seed) {
    Model m;
    const RGBColor bark = rgb(104, 74, 46);
    m.box(-1, -1, 0, 1, 1, 11, bark);
    m.fill(-7, -7, 7, 7, 7, 21, [&](float x, float y, float z, RGBColor& c) {
        float dz = (z - 14.0f) / 1.1f;
        float r = std::sqrt(x * x + y * y + dz * dz);
        float wobble =
            hash01(int(std::floor(x / 2)), int(std::floor(y / 2)), int(std::floor(z / 2)), seed);
        if (r > 5.5f + wobble * 1.6f)
            return false;
        float t = hash01(int(std::floor(x)), int(std::floor(y)), int(std::floor(z)), seed + 1);
        c = blend(rgb(48, 118, 42), rgb(96, 168, 62), t * 0.7f + (z - 7) / 14.0f * 0.3f);
        return true;
    });
    return m;
}

Model make_rock(int seed) {
    Model m;
    m.fill(-7, -6, 0, 7, 6, 8, [&](float x, float y, float z, RGBColor& c) {
        float dx = x / 6.5f, dy = y / 5.5f, dz = z / 7.0f;
        float r = std::sqrt(dx * dx + dy * dy + dz * dz);
        float bump =
            hash01(int(std::floor(x / 2)), int(std::floor(y / 2)), int(std::floor(z / 2)), seed);
        if (r > 0.8f + 0.25f * bump)
            return false;
        float t = hash01(int(std::floor(x)), int(std::floor(y)), int(std::floor(z)), seed + 5);
        c = blend(rgb(118, 114, 108), rgb(160, 156, 148), t);
        return true;
    });
    return m;
}

// A stone wall with crenellations, 32 voxels long along X (or Y).
Model make_wall(bool along_y) {
    Model m;
    const RGBColor stone = rgb(168, 160, 146), mortar = rgb(130, 122, 110);
    auto place = [&](int a, int b, int z, const RGBColor& c) {
        if (along_y)
            m.put(b, a, z, c);
        else
            m.put(a, b, z, c);
    };
    for (int a = -16; a < 16; a++)
        for (int b = -2; b < 2; b++)
            for (int z = 0; z < 12; z++) {
                if (z >= 10 && ((a + 16) / 4) % 2 == 1)
                    continue;
                int row = z / 2;
                bool joint = z % 2 == 1 || ((a + 16 + (row % 2) * 2) % 4 == 0);
                float t = hash01(a, b, z, 17);
                place(a, b, z, joint ? mortar : blend(stone, rgb(190, 182, 168), t));
            }
    return m;
}

Model make_sandbags() {
    // Three courses of bags, each course shorter and set back, ends rounded.
    Model m;
    const RGBColor bag = rgb(196, 176, 130), bag_dark = rgb(172, 152, 108),
                   seam = rgb(146, 126, 90);
    for (int row = 0; row < 3; row++) {
        int count = 4 - row;
        int x_start = -count * 2;
        for (int b = 0; b < count; b++) {
            int x0 = x_start + b * 4;
            for (int x = x0; x < x0 + 4; x++)
                for (int y = -3 + row; y < 3 - row; y++)
                    for (int z = row * 2; z < row * 2 + 2; z++) {
                        bool end = x == x0 || x == x0 + 3;
                        bool rim = y == -3 + row || y == 2 - row;
                        if (end && rim && z == row * 2 + 1)
                            continue; // rounded corners
                        RGBColor c = end ? seam : ((b + row) % 2 ? bag_dark : bag);
                        m.put(x, y, z, c);
                    }
        }
    }
    return m;
}

Model make_barrel(const RGBColor& body) {
    Model m;
    const RGBColor band = shade(body, 0.6f), lid = shade(body, 0.8f), cap = rgb(60, 60, 64);
    m.fill(-4, -4, 0, 4, 4, 10, [&](float x, float y, float z, RGBColor& c) {
        float r = std::sqrt(x * x + y * y);
        int zi = int(std::floor(z));
        float radius = (zi == 0 || zi == 9) ? 3.3f : 3.9f; // bulging middle
        if (r > radius)
            return false;
        c = (zi == 2 || zi == 7) ? band : (zi == 9 ? lid : body);
        return true;
    });
    m.box(1, 1, 10, 2, 2, 11, cap);
    return m;
}

Model make_cactus() {
    Model m;
    const RGBColor green = rgb(70, 140, 66), dark = rgb(46, 104, 46);
    auto column = [&](int x0, int y0, int z0, int z1) {
        for (int z = z0; z < z1; z++)
            for (int x = x0; x < x0 + 2; x++)
                for (int y = y0; y < y0 + 2; y++)
                    m.put(x, y, z, ((x + y + z) % 3 == 0) ? dark : green);
    };
    column(-1, -1, 0, 16);
    column(-3, -1, 6, 12);
    m.box(-2, -1, 6, -1, 1, 8, green);
    column(1, -1, 9, 14);
    m.box(1, -1, 9, 2, 1, 10, green);
    m.put(0, 0, 16, rgb(230, 90, 120)); // a flower
    return m;
}

Model make_fountain() {
    Model m;
    const RGBColor stone = rgb(190, 184, 170), water = rgb(70, 140, 210),
                   light = rgb(140, 200, 240);
    m.fill(-10, -10, 0, 10, 10, 3, [&](float x, float y, float z, RGBColor& c) {
        float r = std::sqrt(x * x + y * y);
        if (r > 9.5f)
            return false;
        if (r > 8.2f || z < 1) {
            c = stone;
            return true;
        }
        if (z < 2) {
            c = (hash01(int(std::floor(x)), int(std::floor(y)), 0, 23) < 0.2f) ? light : water;
            return true;
        }
        return false;
    });
    m.box(-1, -1, 1, 1, 1, 8, stone);
    m.fill(-3, -3, 8, 3, 3, 9, [&](float x, float y, float, RGBColor& c) {
        if (x * x + y * y > 8.0f)
            return false;
        c = stone;
        return true;
    });
    m.box(-1, -1, 9, 1, 1, 10, light);
    return m;
}

Model make_lamp() {
    Model m;
    const RGBColor iron = rgb(44, 46, 52), glow = rgb(255, 230, 140);
    m.box(-1, -1, 0, 1, 1, 1, iron);
    m.box(0, 0, 1, 1, 1, 18, iron);
    m.box(-1, -1, 18, 2, 2, 21, glow);
    m.box(-1, -1, 21, 2, 2, 22, iron);
    return m;
}

Model make_water_tower() {
    Model m;
    const RGBColor wood = rgb(150, 104, 60), wood_dark = rgb(112, 76, 42), roof = rgb(90, 60, 40);
    for (int x : {-5, 4})
        for (int y : {-5, 4})
            m.box(x, y, 0, x + 1, y + 1, 16, wood_dark);
    m.box(-5, -5, 7, 5, -4, 8, wood_dark);
    m.box(-5, 4, 7, 5, 5, 8, wood_dark);
    m.box(-5, -5, 7, -4, 5, 8, wood_dark);
    m.box(4, -5, 7, 5, 5, 8, wood_dark);
    m.fill(-7, -7, 16, 7, 7, 28, [&](float x, float y, float z, RGBColor& c) {
        float r = std::sqrt(x * x + y * y);
        if (r > 6.8f)
            return false;
        if (r < 5.8f && z > 17)
            return false; // hollow
        int zi = int(std::floor(z));
        c = (zi == 18 || zi == 25) ? wood_dark : wood;
        return true;
    });
    for (int k = 0; k < 5; k++)
        m.fill(-7 + k, -7 + k, 28 + k, 7 - k, 7 - k, 29 + k,
               [&](float x, float y, float, RGBColor& c) {
                   float r = std::sqrt(x * x + y * y);
                   if (r > 6.8f - k * 1.4f || (r < 5.4f - k * 1.4f && k < 4))
                       return false;
                   c = roof;
                   return true;
               });
    return m;
}

// --- ground and track -------------------------------------------------------------------

// A 32 × 32 ground tile two voxels thick whose top face is at z = 0, so a
// tile placed at height 0 makes the floor there. The colour noise repeats
// with the tile, so neighbouring tiles join without a seam.
Model make_ground(int kind) {
    Model m;
    for (int x = -16; x < 16; x++)
        for (int y = -16; y < 16; y++) {
            float n = periodic_noise(x + 16, y + 16, 8, 4, 31 + kind);
            float fine = hash01(x, y, 0, 41 + kind);
            RGBColor top, under;
            if (kind == 0) { // grass
                top = blend(rgb(74, 138, 52), rgb(118, 172, 70), n * 0.7f + fine * 0.3f);
                if (fine > 0.97f)
                    top = rgb(232, 220, 110); // flowers
                under = rgb(112, 84, 56);
            } else if (kind == 1) { // sand
                top = blend(rgb(214, 184, 128), rgb(236, 210, 150), n * 0.6f + fine * 0.4f);
                under = rgb(184, 150, 100);
            } else { // paving slabs of 4 × 4 with grout
                bool grout = ((x + 16) % 4 == 0) || ((y + 16) % 4 == 0);
                float slab = hash01((x + 16) / 4, (y + 16) / 4, 0, 51);
                top = grout ? rgb(128, 124, 118)
                            : blend(rgb(170, 166, 158), rgb(200, 196, 188),
                                    slab * 0.8f + fine * 0.2f);
                under = rgb(120, 114, 106);
            }
            m.put(x, y, -1, top);
            m.put(x, y, -2, under);
        }
    return m;
}

// 256 units of track along Y at scale 4: sleepers and two rails whose inner
// edges are 80 units apart, under the train's wheels.
Model make_rails() {
    Model m;
    const RGBColor sleeper = rgb(98, 72, 50), steel = rgb(150, 152, 160),
                   gravel = rgb(120, 116, 110);
    for (int y = -32; y < 32; y++) {
        for (int x = -13; x < 13; x++) {
            if ((y + 32) % 4 < 2 && x >= -14 && x < 14)
                m.put(x, y, 0, sleeper);
            else if (x >= -11 && x < 11 && hash01(x, y, 0, 61) < 0.25f)
                m.put(x, y, 0, gravel);
        }
        for (int x : {-12, -11, 10, 11}) {
            m.put(x, y, 0, steel);
            m.put(x, y, 1, steel);
        }
    }
    return m;
}

Model make_platform() {
    Model m;
    const RGBColor concrete = rgb(176, 172, 164), edge = rgb(236, 200, 60);
    m.fill(-5, -32, 0, 5, 32, 3, [&](float x, float y, float z, RGBColor& c) {
        bool rim = z > 2 && (x < -4 || x > 4);
        float t = hash01(int(std::floor(x)), int(std::floor(y)), int(std::floor(z)), 71);
        c = rim ? edge : blend(concrete, rgb(150, 146, 140), t * 0.5f);
        return true;
    });
    // A bench and a sign post in the middle.
    m.box(-2, -3, 3, 0, 3, 4, rgb(120, 84, 50));
    m.box(0, 6, 3, 1, 7, 14, rgb(44, 46, 52));
    m.box(-1, 4, 11, 2, 9, 13, rgb(40, 80, 150));
    return m;
}

} // namespace

int main(int argc, char** argv) {
    std::string root = argc > 1 ? argv[1] : ".";
    if (!PHYSFS_init(argv[0]) || !PHYSFS_setWriteDir(root.c_str())) {
        std::fprintf(stderr, "make_models: cannot use %s: %s\n", root.c_str(),
                     PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
        return 1;
    }
    PHYSFS_mkdir("data/gfx");

    const Uniform green = {rgb(72, 175, 69), rgb(52, 136, 50), rgb(58, 98, 52), rgb(44, 104, 44),
                           rgb(112, 196, 100)};
    const Uniform blue = {rgb(72, 69, 175), rgb(52, 50, 136), rgb(56, 56, 98), rgb(44, 44, 110),
                          rgb(112, 110, 206)};

    bool ok = true;
    for (int frame = 0; frame < 4; frame++) {
        char suffix[8];
        std::snprintf(suffix, sizeof(suffix), "%04d", frame);
        ok &= save_model(std::string("characterwalk") + suffix, make_character(green, frame));
        ok &= save_model(std::string("character2walk") + suffix, make_character(blue, frame));
    }
    ok &= save_model("table", make_table());
    ok &= save_model("palette", make_palette());
    ok &= save_model("bullet", make_bullet());
    ok &= save_model("intel", make_intel(rgb(206, 150, 70)));
    ok &= save_model("intel1", make_intel(team1_color));
    ok &= save_model("intel2", make_intel(team2_color));
    ok &= save_model("crate", make_crate());
    ok &= save_model("base1", make_base(team1_color));
    ok &= save_model("base2", make_base(team2_color));
    ok &= save_model("base3", make_base(spec_color));
    ok &= save_model("gun", make_gun());
    ok &= save_model("lazergun", make_lazergun());
    ok &= save_model("lazertracer", make_lazertracer());
    ok &= save_model("block", make_block());
    ok &= save_model("rpg", make_rpg());
    ok &= save_model("pickaxe", make_pickaxe());
    ok &= save_model("rocket", make_rocket());
    ok &= save_model("selfkill", make_selfkill());
    ok &= save_model("train", make_train());

    const HouseStyle plaster = {24,
                                20,
                                2,
                                rgb(228, 214, 184),
                                rgb(206, 190, 160),
                                rgb(176, 64, 46),
                                rgb(148, 50, 36),
                                rgb(150, 140, 128),
                                false};
    const HouseStyle timber = {20,
                               16,
                               2,
                               rgb(164, 116, 70),
                               rgb(136, 94, 56),
                               rgb(96, 70, 50),
                               rgb(80, 58, 40),
                               rgb(120, 110, 100),
                               true};
    ok &= save_model("building1", make_house(plaster));
    ok &= save_model("building2", make_house(timber));
    ok &= save_model("tower", make_tower());
    ok &= save_model("tree", make_tree(1));
    ok &= save_model("rock", make_rock(2));
    ok &= save_model("wall", make_wall(false));
    ok &= save_model("wall_ns", make_wall(true));
    ok &= save_model("sandbags", make_sandbags());
    ok &= save_model("barrel", make_barrel(rgb(176, 52, 40)));
    ok &= save_model("cactus", make_cactus());
    ok &= save_model("fountain", make_fountain());
    ok &= save_model("lamp", make_lamp());
    ok &= save_model("water_tower", make_water_tower());
    ok &= save_model("ground_grass", make_ground(0));
    ok &= save_model("ground_sand", make_ground(1));
    ok &= save_model("pavement", make_ground(2));
    ok &= save_model("rails", make_rails());
    ok &= save_model("platform", make_platform());

    PHYSFS_deinit();
    return ok ? 0 : 1;
}
