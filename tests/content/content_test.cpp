// The shipped data: every resource the programs load at start-up or by a
// fixed name exists and loads with the loaders the programs use, and holds
// what its users rely on (reference points, palettes, spawn points, mono
// sound, seamless loops, a scalable font).

#include "world/collision.h"
#include "world/map.h"
#include "world/voxel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <iterator>
#include <map>
#include <physfs.h>
#include <set>
#include <stb/stb_image.h>
#include <string>
#include <unistd.h>
#include <vector>
#include <vorbis/vorbisfile.h>

using glm::vec3;
namespace fs = std::filesystem;

namespace {

// The root of the source tree is ZK_SOURCE_DIR when it is set and not empty. Otherwise it is the
// working directory, so the tests expect to run from the tree's top.
std::string source_dir() {
    const char* dir = std::getenv("ZK_SOURCE_DIR");
    return dir != nullptr && *dir != '\0' ? dir : ".";
}

// Joins a tree-relative path onto that root with a slash. For example, "data/maps" becomes
// "./data/maps" when the variable is unset.
std::string source_path(const std::string& relative) {
    return source_dir() + "/" + relative;
}

// PhysicsFS with the tree's "data" mounted at "data", as both programs do.
void mount_data() {
    // Mounting happens once per test process and later calls return at once, so every test can
    // call this first, in any order.
    static bool mounted = false;
    if (mounted)
        return;
    // PhysicsFS may already be running when this is first called, so init is only done when it is
    // not. An ASSERT here returns from this helper alone, which leaves mounted false so the next
    // call tries again.
    if (!PHYSFS_isInit()) {
        ASSERT_NE(PHYSFS_init(nullptr), 0);
    }
    // The last argument, 1, appends the directory to the search path. On failure the message
    // carries PhysicsFS's last error text.
    ASSERT_NE(PHYSFS_mount(source_path("data").c_str(), "data", 1), 0)
        << PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
    mounted = true;
}

// Names are the stems of the .json files directly under data/maps, read from the real directory
// rather than through PhysicsFS. Sorting keeps test order and failure output stable, since
// directory iteration order is unspecified.
std::vector<std::string> map_names() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(source_path("data/maps")))
        if (entry.path().extension() == ".json")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Reads the whole file in binary mode so line endings are compared unchanged. A missing file
// yields an empty string rather than an error.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Counts every cell that holds a palette index rather than VOXEL_EMPTY. A model with zero solid
// cells would load yet show nothing.
size_t solid_cells(const VoxelFile& file) {
    return size_t(std::count_if(file.data.begin(), file.data.end(),
                                [](unsigned char c) { return c != VOXEL_EMPTY; }));
}

// A frame file is the animation name plus a four-digit, zero-padded number, so frame 3 of
// "characterwalk" is "characterwalk0003". Sixteen bytes hold any int printed this way plus the
// terminator.
std::string frame_name(const std::string& animation, int frame) {
    char digits[16];
    std::snprintf(digits, sizeof(digits), "%04d", frame);
    return animation + digits;
}

// --- voxel models -------------------------------------------------------------

TEST(ContentModels, EveryFixedNameLoadsWithItsReferencePoint) {
    mount_data();
    // The start-up models, the train and the voxel editor's first model; the
    // tools and the kill-feed icon are turned about their "hud" point.
    const struct {
        const char* name;
        // Null means no named point is required of that model.
        const char* point;
    } models[] = {
        {"table", nullptr},       {"palette", nullptr}, {"bullet", nullptr}, {"intel", nullptr},
        {"intel1", nullptr},      {"intel2", nullptr},  {"crate", nullptr},  {"base1", nullptr},
        {"base2", nullptr},       {"base3", nullptr},   {"gun", "hud"},      {"lazergun", "hud"},
        {"lazertracer", nullptr}, {"block", "hud"},     {"rpg", "hud"},      {"pickaxe", "hud"},
        {"rocket", nullptr},      {"selfkill", "hud"},  {"train", nullptr},  {"building1", nullptr},
    };
    // Each model must load and hold at least one solid cell. Where a point is listed, the model
    // must also define that named point.
    for (const auto& m : models) {
        SCOPED_TRACE(m.name);
        VoxelFile* file = load_voxel(m.name);
        ASSERT_NE(file, nullptr);
        EXPECT_GT(solid_cells(*file), 0u);
        if (m.point != nullptr) {
            EXPECT_NE(file->get_point(m.point), nullptr);
        }
    }
}

TEST(ContentModels, WalkCyclesHaveFourOrMoreFramesEachWithAGunPoint) {
    mount_data();
    // These hold the number of consecutive frames found for each of the two walk animations,
    // counted from 0000.
    int counts[2] = {0, 0};
    const char* animations[2] = {"characterwalk", "character2walk"};
    for (int a = 0; a < 2; a++) {
        SCOPED_TRACE(animations[a]);
        // The loader stops at the first missing number, as the client does.
        while (PHYSFS_exists(get_voxel_path(frame_name(animations[a], counts[a])).c_str()))
            counts[a]++;
        // Footsteps sound at frames 1 and 3.
        EXPECT_GE(counts[a], 4);
        // This keeps frame 0's cells as the standing pose. Odd frames are strides and must differ
        // from it; even frames may repeat it.
        std::vector<unsigned char> first;
        for (int n = 0; n < counts[a]; n++) {
            SCOPED_TRACE(n);
            VoxelFile* file = load_voxel(frame_name(animations[a], n));
            ASSERT_NE(file, nullptr);
            EXPECT_NE(file->get_point("gun"), nullptr);
            if (n == 0) {
                first = file->data;
            } else if (n % 2 == 1) {
                EXPECT_NE(file->data, first) << "a stride looks like the standing frame";
            }
        }
    }
    // Both figures must have the same frame count.
    EXPECT_EQ(counts[0], counts[1]);
}

TEST(ContentModels, TeamColoursReachTheFiguresAndIntel) {
    mount_data();
    // True when some non-empty cell's palette entry equals the colour. Palette entries no cell
    // uses do not count.
    auto uses = [](VoxelFile* file, const RGBColor& color) {
        for (unsigned char c : file->data)
            if (c != VOXEL_EMPTY && file->palette[c] == color)
                return true;
        return false;
    };
    EXPECT_TRUE(uses(load_voxel("characterwalk0000"), team1_color));
    EXPECT_TRUE(uses(load_voxel("character2walk0000"), team2_color));
    EXPECT_TRUE(uses(load_voxel("intel1"), team1_color));
    EXPECT_TRUE(uses(load_voxel("intel2"), team2_color));
}

TEST(ContentModels, PaletteModelHoldsTheStandardBuildPalette) {
    mount_data();
    VoxelFile* file = load_voxel("palette");
    ASSERT_NE(file, nullptr);
    // Corners of rows of the editor's standard palette, entry 0 first.
    const struct {
        int index;
        RGBColor color;
    } entries[] = {
        {0, RGBColor(0x00, 0x00, 0x00)},   {15, RGBColor(0xff, 0xff, 0xff)},
        {16, RGBColor(0x41, 0x20, 0x00)},  {127, RGBColor(0xcd, 0xd3, 0xff)},
        {176, RGBColor(0x00, 0x48, 0x00)}, {255, RGBColor(0xff, 0xda, 0x96)},
    };
    // Each sampled index must match its listed colour exactly.
    for (const auto& e : entries) {
        SCOPED_TRACE(e.index);
        EXPECT_EQ(file->palette[e.index], e.color);
    }
}

TEST(ContentModels, BlockToolIsDrawnInPaletteEntryZero) {
    // The HUD paints entry 0 with the building colour before drawing it.
    mount_data();
    VoxelFile* file = load_voxel("block");
    ASSERT_NE(file, nullptr);
    // Every cell is either empty or entry 0, so repainting that one entry colours the whole tool.
    for (unsigned char c : file->data)
        EXPECT_TRUE(c == 0 || c == VOXEL_EMPTY);
}

// --- maps ---------------------------------------------------------------------

TEST(ContentMaps, RepublicAndAnotherMapShip) {
    // "republic" is a stem, so it stands for data/maps/republic.json, and at least one other .json
    // must sit beside it.
    std::vector<std::string> names = map_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "republic"), names.end());
    EXPECT_GE(names.size(), 2u);
}

TEST(ContentMaps, EveryMapIsPlayable) {
    mount_data();
    for (const std::string& name : map_names()) {
        SCOPED_TRACE(name);
        Map map;
        map.load("data/maps/" + name + ".json");
        // An empty prop list is taken as a failed load, and the remaining checks for this map are
        // skipped.
        ASSERT_FALSE(map.props.empty()) << "did not load";
        EXPECT_FALSE(map.name.empty());
        EXPECT_GT(map.timer, 0.0f);
        // Music and skybox names are checked as files on disk with .ogg and .png appended, not
        // through PhysicsFS.
        EXPECT_TRUE(fs::exists(source_path("data/music/" + map.music + ".ogg"))) << map.music;
        EXPECT_TRUE(fs::exists(source_path("data/gfx/" + map.skybox + ".png"))) << map.skybox;

        for (MapObject* prop : map.props) {
            SCOPED_TRACE(prop->model);
            EXPECT_NE(prop->voxel, nullptr);
            EXPECT_GT(prop->scale, 0.0f);
        }

        // The key is the type followed by the team number, so a spawn of team 2 counts under
        // "spawn2".
        std::map<std::string, int> teams; // "spawn1", "intel2", ...
        std::set<std::string> ids;
        // Each comparison below adds 1 when true and 0 otherwise.
        int crates = 0, trains = 0;
        for (MapObject* o : map.objects) {
            SCOPED_TRACE(o->type);
            if (o->type == "spawn" || o->type == "intel")
                teams[o->type + std::to_string(o->team)]++;
            crates += o->type == "crate";
            trains += o->type == "train";
            // Objects without an id are skipped. insert reports false on a repeat, which flags the
            // duplicate id.
            if (!o->id.empty()) {
                EXPECT_TRUE(ids.insert(o->id).second) << "id used twice: " << o->id;
            }
            if (!o->icon.empty()) {
                EXPECT_TRUE(fs::exists(source_path("data/gfx/" + o->icon + ".png"))) << o->icon;
            }
            if (o->type == "model") {
                EXPECT_NE(o->voxel, nullptr);
                EXPECT_GT(o->health, 0);
                EXPECT_GT(o->scale, 0.0f);
            }
            if (o->type == "spawn" || o->type == "intel" || o->type == "crate") {
                // Standing on the floor, not inside anything: a player of
                // 25 × 25 × 72.5 units fits there.
                vec3 hit;
                // A ray cast from 100 units above the object straight down finds the prop beneath
                // it, and hit receives the point it strikes.
                MapObject* floor =
                    map.raytrace_prop(o->position + vec3(0, 0, 100), vec3(0, 0, -1), hit);
                ASSERT_NE(floor, nullptr)
                    << "nothing under " << o->position.x << ", " << o->position.y;
                // The floor's top is hit.z plus the floor's scale. It must lie no more than 0.01
                // above the object and no more than 2 below it. With the object at z 10, a top of
                // 9 passes, while 7 and 10.5 fail.
                float top = hit.z + floor->scale;
                EXPECT_LE(top, o->position.z + 0.01f);
                EXPECT_GE(top, o->position.z - 2.0f);
                // The box spans 12.5 units each way and starts 0.5 above the floor, so merely
                // touching the floor is not counted as being inside a prop. Its top at 73 covers
                // the 72.5-unit player plus that lift.
                AABBCollision player(o->position + vec3(-12.5f, -12.5f, 0.5f),
                                     o->position + vec3(12.5f, 12.5f, 73.0f));
                MapObject* inside = map.test_collision(&player);
                EXPECT_EQ(inside, nullptr) << "inside " << (inside ? inside->model : "");
            }
        }
        // Each team needs at least one spawn and exactly one intel.
        EXPECT_GE(teams["spawn1"], 1);
        EXPECT_GE(teams["spawn2"], 1);
        EXPECT_EQ(teams["intel1"], 1);
        EXPECT_EQ(teams["intel2"], 1);
        EXPECT_GE(crates, 1);
        EXPECT_GE(trains, 1);
        // The default scripts find trains and nodes by these ids.
        EXPECT_TRUE(ids.count("train1"));
        EXPECT_TRUE(ids.count("node1"));
        EXPECT_TRUE(ids.count("node2"));
    }
}

TEST(ContentMaps, TrainRunsClearBetweenItsNodes) {
    // The train (280 units long, its wheels and cab 100 wide, 140 high) must
    // meet no prop on its way from node to node, nor while it turns round at
    // either end.
    mount_data();
    for (const std::string& name : map_names()) {
        SCOPED_TRACE(name);
        Map map;
        map.load("data/maps/" + name + ".json");
        // Nodes are kept in map.objects order. The route runs through them in that order and wraps
        // from the last node back to the first.
        std::vector<vec3> nodes;
        for (MapObject* o : map.objects)
            if (o->type == "node")
                nodes.push_back(o->position);
        ASSERT_GE(nodes.size(), 2u);
        for (size_t i = 0; i < nodes.size(); i++) {
            // With only two nodes, both legs cover the same segment, once in each direction.
            vec3 a = nodes[i], b = nodes[(i + 1) % nodes.size()];
            // The test takes 21 samples from a to b, both ends included. On a 400-unit leg, the
            // box moves 20 units between samples.
            for (int k = 0; k <= 20; k++) {
                vec3 p = a + (b - a) * (k / 20.0f);
                // The box is 104 wide, 2 units beyond the 100-wide body on each side, and reaches
                // from 1 above the node to 140.
                AABBCollision body(p + vec3(-52, -52, 1), p + vec3(52, 52, 140));
                MapObject* hit = map.test_collision(&body);
                EXPECT_EQ(hit, nullptr)
                    << "blocked at " << p.x << ", " << p.y << " by " << (hit ? hit->model : "");
            }
            // This is a 300-unit square around each node. Its half-width of 150 exceeds the
            // train's half-length of 140, so the train can swing about its middle.
            AABBCollision turn(a + vec3(-150, -150, 1), a + vec3(150, 150, 140));
            MapObject* hit = map.test_collision(&turn);
            EXPECT_EQ(hit, nullptr)
                << "no room to turn at node " << i << ": " << (hit ? hit->model : "");
        }
    }
}

TEST(ContentMaps, FilesAreWhatMapSaveWrites) {
    // Loading and saving again gives the same bytes, so the map editor will
    // not rewrite a shipped map that nobody changed.
    mount_data();
    // The process id in the name keeps concurrent runs from sharing one directory.
    fs::path dir = fs::temp_directory_path() / ("zk_content_" + std::to_string(getpid()));
    fs::create_directories(dir);
    // The saved file is read back from dir, so map.save writes through the PhysicsFS write
    // directory set here. The write directory is cleared afterwards so no later test writes there.
    ASSERT_NE(PHYSFS_setWriteDir(dir.string().c_str()), 0);
    for (const std::string& name : map_names()) {
        SCOPED_TRACE(name);
        Map map;
        map.load("data/maps/" + name + ".json");
        // The saved bytes must equal the shipped file byte for byte.
        ASSERT_TRUE(map.save(name + ".json"));
        EXPECT_EQ(read_file((dir / (name + ".json")).string()),
                  read_file(source_path("data/maps/" + name + ".json")));
    }
    PHYSFS_setWriteDir(nullptr);
    fs::remove_all(dir);
}

// --- pictures -------------------------------------------------------------------

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
    // Pixels are 4 bytes each, stored row by row, and byte 3 is alpha. For x 2, y 1 and width 10,
    // alpha sits at (10 + 2) × 4 + 3 = 51.
    int alpha(int x, int y) const { return rgba[(size_t(y) * width + x) * 4 + 3]; }
};

bool decode_png(const std::string& name, Picture& picture) {
    int channels = 0;
    std::string path = source_path("data/gfx/" + name + ".png");
    // The last argument, 4, asks stb_image for RGBA whatever the file stores. channels receives
    // the file's own count, which is not used.
    unsigned char* pixels = stbi_load(path.c_str(), &picture.width, &picture.height, &channels, 4);
    if (pixels == nullptr)
        return false;
    // This copies the pixels out, then frees stb's buffer, so the Picture owns its data.
    picture.rgba.assign(pixels, pixels + size_t(picture.width) * picture.height * 4);
    stbi_image_free(pixels);
    return true;
}

TEST(ContentImages, EveryStartupPictureDecodes) {
    for (const char* name :
         {"skybox", "tile", "iconbox", "pencil_tool", "block_tool", "shadow", "crosshair",
          "build_crosshair", "intel", "transmitter", "cursor", "splash", "grass"}) {
        SCOPED_TRACE(name);
        Picture p;
        ASSERT_TRUE(decode_png(name, p));
        EXPECT_GT(p.width, 0);
        EXPECT_GT(p.height, 0);
    }
}

TEST(ContentImages, PicturesHaveTheShapesTheirUsersAssume) {
    Picture sky, tile, cursor, splash;
    ASSERT_TRUE(decode_png("skybox", sky));
    ASSERT_TRUE(decode_png("tile", tile));
    ASSERT_TRUE(decode_png("cursor", cursor));
    ASSERT_TRUE(decode_png("splash", splash));
    // A 4 × 3 cross of square faces.
    EXPECT_EQ(sky.width * 3, sky.height * 4);
    EXPECT_EQ(sky.width % 4, 0);
    // Repeated over the menu: square and opaque.
    EXPECT_EQ(tile.width, tile.height);
    // ASSERT stops at the first pixel that is not fully opaque rather than reporting every one.
    for (int y = 0; y < tile.height; y++)
        for (int x = 0; x < tile.width; x++)
            ASSERT_EQ(tile.alpha(x, y), 255);
    // The pointer's tip is the top-left pixel: the menu hangs the picture
    // below and to the right of the mouse position.
    EXPECT_EQ(cursor.alpha(0, 0), 255);
    // The top-right pixel must be transparent, so the picture is not a filled rectangle.
    EXPECT_EQ(cursor.alpha(cursor.width - 1, 0), 0);
    // The logo fits above the menu's top button.
    EXPECT_LE(splash.width, 780);
    EXPECT_LE(splash.height, 300);
}

// --- sound ------------------------------------------------------------------------

struct Decoded {
    int channels = 0;
    long rate = 0;
    // This stays -1 unless the file opens.
    long long total = -1; // samples per channel, as the file announces them
    std::vector<int16_t> samples;
};

// Decodes the whole file into interleaved signed 16-bit samples. It also records the channel
// count, the rate and the announced per-channel length.
bool decode_ogg(const std::string& path, Decoded& out) {
    OggVorbis_File file;
    if (ov_fopen(path.c_str(), &file) != 0)
        return false;
    vorbis_info* info = ov_info(&file, -1);
    out.channels = info->channels;
    out.rate = info->rate;
    // Passing -1 asks for the length of the whole stream rather than one section.
    out.total = ov_pcm_total(&file, -1);
    char buffer[8192];
    int section = 0;
    for (;;) {
        // The arguments ask for little-endian (0), 2-byte (2), signed (1) samples. n is a byte
        // count, so n / 2 samples arrive.
        long n = ov_read(&file, buffer, sizeof(buffer), 0, 2, 1, &section);
        // A return of 0 marks the end of the stream and a negative value an error. Both close the
        // file, and only the end of the stream counts as success.
        if (n <= 0) {
            ov_clear(&file);
            return n == 0;
        }
        const int16_t* s = reinterpret_cast<const int16_t*>(buffer);
        out.samples.insert(out.samples.end(), s, s + n / 2);
    }
}

// The jump from the last sample back to the first is an ordinary step of
// the sound, not among its largest hundredth: the loop has no click.
void expect_seamless(const Decoded& d) {
    // Steps are the absolute differences between neighbouring samples. The threshold is the step
    // at index size × 99 / 100 of the sorted list. With 1000 samples there are 999 steps, and
    // index 989 sets the limit.
    ASSERT_GT(d.samples.size(), 100u);
    std::vector<int> steps;
    for (size_t i = 1; i < d.samples.size(); i++)
        steps.push_back(std::abs(d.samples[i] - d.samples[i - 1]));
    std::sort(steps.begin(), steps.end());
    EXPECT_LE(std::abs(d.samples.front() - d.samples.back()), steps[steps.size() * 99 / 100]);
}

const char* const sound_names[] = {
    // Played by the client by name.
    "select",
    "hit2",
    "build",
    "blockdestroy",
    "jump",
    "land",
    "walk1",
    "walk2",
    "die",
    "pickaxe",
    "shoot1",
    "shoot2",
    "shoot3",
    "rocket",
    "crash",
    "hit",
    "blockhit",
    "train",
    // Sent by the server: heal and crate pick-up, the quick-chat samples and
    // the default scripts' announcements.
    "heal",
    "hello",
    "it is only a game",
    "capture",
    "roundend",
};

TEST(ContentSounds, EveryEffectIsASmallMonoOggThatDecodes) {
    // The listed names are merged with every file stem in data/sounds. A listed sound missing on
    // disk fails, and so does any extra file that is not a small mono Ogg. Duplicates are checked
    // once.
    std::set<std::string> named(std::begin(sound_names), std::end(sound_names));
    for (const auto& entry : fs::directory_iterator(source_path("data/sounds")))
        named.insert(entry.path().stem().string());
    for (const std::string& name : named) {
        SCOPED_TRACE(name);
        std::string path = source_path("data/sounds/" + name + ".ogg");
        ASSERT_TRUE(fs::exists(path));
        // Over 1,048,575 bytes a sound is streamed afresh on every play.
        EXPECT_LE(fs::file_size(path), 1048575u);
        Decoded d;
        ASSERT_TRUE(decode_ogg(path, d));
        // Positional sources need mono.
        EXPECT_EQ(d.channels, 1);
        EXPECT_GT(d.total, 0);
        // Samples are stored interleaved, so their count must equal samples per channel times
        // channels. A mismatch means the announced length differs from what actually decodes.
        EXPECT_EQ((long long)d.samples.size(), d.total * d.channels);
    }
}

TEST(ContentSounds, LoopedEffectsAreWholeSecondsThatJoinSeamlessly) {
    // One second holds whole periods of their hum, engine and chuff.
    for (const char* name : {"rocket", "train"}) {
        SCOPED_TRACE(name);
        Decoded d;
        ASSERT_TRUE(decode_ogg(source_path(std::string("data/sounds/") + name + ".ogg"), d));
        // The length must be exactly one second, for example 44100 samples at 44100 Hz.
        EXPECT_EQ(d.total, d.rate);
        expect_seamless(d);
    }
}

TEST(ContentSounds, MusicTracksDecodeAndLoop) {
    // This track is required even if it is missing from the directory. Every other .ogg found
    // there is checked as well.
    std::set<std::string> tracks = {"Zandrel Korvash"};
    for (const auto& entry : fs::directory_iterator(source_path("data/music")))
        tracks.insert(entry.path().stem().string());
    for (const std::string& name : tracks) {
        SCOPED_TRACE(name);
        std::string path = source_path("data/music/" + name + ".ogg");
        ASSERT_TRUE(fs::exists(path));
        // The limit is 1.5 MiB, or 1,572,864 bytes.
        EXPECT_LE(fs::file_size(path), 1536u * 1024u);
        Decoded d;
        ASSERT_TRUE(decode_ogg(path, d));
        // Each track must last at least ten seconds at its own rate.
        EXPECT_GE(d.total, d.rate * 10);
        expect_seamless(d);
    }
}

// --- font, shaders, configuration ---------------------------------------------------

TEST(ContentFont, GameFontIsAScalableFaceOfPrintableAscii) {
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, source_path("data/fonts/04B03.ttf").c_str(), 0, &face), 0);
    // Text boxes are measured from outlines, so bitmap-only fonts will not do.
    EXPECT_TRUE(FT_IS_SCALABLE(face));
    // 16 × 64 is 16 points in 26.6 fixed point, and at 72 dpi that is 16 pixels.
    ASSERT_EQ(FT_Set_Char_Size(face, 0, 16 * 64, 72, 72), 0);
    // This walks printable ASCII, codes 32 to 126.
    for (FT_ULong c = 32; c < 127; c++) {
        SCOPED_TRACE(c);
        FT_UInt glyph = FT_Get_Char_Index(face, c);
        // Index 0 means the face has no glyph for this character.
        ASSERT_NE(glyph, 0u);
        // FT_LOAD_NO_BITMAP loads the outline even where an embedded bitmap exists, so the contour
        // check below sees outlines.
        ASSERT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP), 0);
        EXPECT_GT(face->glyph->advance.x, 0);
        // A space advances the pen but has no contours.
        if (c != ' ') {
            EXPECT_GT(face->glyph->outline.n_contours, 0);
        }
    }
    // The line height is the face's box at 16 pixels: HUD lines are
    // spaced by it, so it must stay close to the size.
    float line = (face->bbox.yMax - face->bbox.yMin) * 16.0f / face->units_per_EM;
    // For example, a box 1024 units tall in a 1024-unit EM gives a line height of 16.
    EXPECT_GE(line, 12.0f);
    EXPECT_LE(line, 22.0f);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

TEST(ContentShaders, SsaoDeclaresTheUniformsTheClientSets) {
    std::string vertex = read_file(source_path("data/shaders/ssao.vert"));
    std::string fragment = read_file(source_path("data/shaders/ssao.frag"));
    // An empty string here means the file is missing or empty.
    ASSERT_FALSE(vertex.empty());
    ASSERT_FALSE(fragment.empty());
    EXPECT_NE(vertex.find("void main"), std::string::npos);
    // The search is for the literal text "uniform " followed by type and name with single spaces,
    // so other spacing in the shader would not match.
    for (const char* uniform : {"sampler2D color_texture", "sampler2D depth_texture",
                                "vec2 texture_size", "float znear", "float zfar"})
        EXPECT_NE(fragment.find(std::string("uniform ") + uniform), std::string::npos) << uniform;
}

TEST(ContentConfig, SampleWritesOutEveryClientDefault) {
    // The file is parsed INI-style: lines are trimmed, ';' and '#' comment lines are skipped, and
    // [section] headers are tracked. Only keys under [client] are kept.
    std::ifstream in(source_path("config.txt"));
    ASSERT_TRUE(in.good());
    std::map<std::string, std::string> client;
    std::string line, section;
    while (std::getline(in, line)) {
        auto trim = [](std::string s) {
            s.erase(0, s.find_first_not_of(" \t\r"));
            s.erase(s.find_last_not_of(" \t\r") + 1);
            return s;
        };
        line = trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            // The section name is the text between '[' and the first ']'.
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        size_t eq = line.find('=');
        // Every other line must contain '='.
        ASSERT_NE(eq, std::string::npos) << line;
        std::string value = line.substr(eq + 1);
        // An inline comment begins at a space followed by ';'. For example, "W ; forward" gives
        // the value "W" once trimmed.
        size_t comment = value.find(" ;");
        if (comment != std::string::npos)
            value = value.substr(0, comment);
        if (section == "client")
            client[trim(line.substr(0, eq))] = trim(value);
    }
    const std::map<std::string, std::string> defaults = {
        {"name", "Blockhead"},
        {"up", "W"},
        {"down", "S"},
        {"left", "A"},
        {"right", "D"},
        {"shoot", "LEFT"},
        {"orient", "RIGHT"},
        {"chat", "T"},
        {"team_chat", "Y"},
        {"jump", "SPACE"},
        {"show_map", "M"},
        {"pick_color", "C"},
        {"change_team", "COMMA"},
        {"switch_camera", "E"},
        {"quick_chat", "V"},
        {"graphics", "1"},
        {"samples", "4"},
        {"music", "true"},
        {"vsync", "true"},
        {"particles", "true"},
        {"smoke", "true"},
        {"rotation_sensitivity", "0.5"},
        {"mouse_sensitivity", "1.0"},
        {"locked_sensitivity", "0.25"},
    };
    // Map equality requires the same keys with the same values, so an extra, missing or changed
    // client setting fails.
    EXPECT_EQ(client, defaults);
}

} // namespace
