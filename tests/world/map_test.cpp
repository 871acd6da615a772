/*
 * Checks how a Map reads and writes its JSON file through PhysFS. Each MapFiles test mounts a
 * fresh temporary directory as both the write directory and the search root. That directory holds
 * the data/maps and data/gfx folders and a one-voxel model named h3_cube, and the tests read and
 * write raw files beside PhysFS to check exact bytes. The tests cover the exact saved format and
 * its round trip, the defaults and type checks on load, and the messages printed on failure along
 * with what a failed load leaves in the map. They also cover which objects can be placed, saves
 * that go through a .tmp file and keep the old file on failure, non-finite numbers, reset, moves
 * between lists, and the path basename.
 */
#include "world/map.h"
#include "world/voxel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <glm/vec3.hpp>
#include <iterator>
#include <limits>
#include <physfs.h>
#include <regex>
#include <string>

using glm::vec3;

namespace {

// The example file: a map reset to its defaults with one spawn of team 1.
const char* const example_map = R"({
    "name": "Untitled map",
    "music": "Zandrel Korvash",
    "skybox": "skybox",
    "objective1": "",
    "objective2": "",
    "description": "",
    "timer": 600,
    "objects": [
        {
            "pos": [
                64,
                -32,
                0
            ],
            "type": "spawn",
            "team": 1
        }
    ],
    "props": []
})";

// Every key of an entry, escapes and number formats.
const char* const full_map = R"({
    "name": "Q\"B\\S\n\t\b\f\r\u0001\u001F é/",
    "music": "m",
    "skybox": "sky",
    "objective1": "o1",
    "objective2": "o2",
    "description": "d",
    "timer": 90.5,
    "objects": [
        {
            "pos": [
                1,
                2,
                3
            ],
            "type": "model",
            "model": "h3_cube",
            "team": 2,
            "health": -5,
            "scale": 0.25,
            "id": "door",
            "icon": "flag"
        },
        {
            "pos": [
                0,
                0,
                0
            ],
            "type": "crate"
        }
    ],
    "props": [
        {
            "pos": [
                12345.7,
                0.5,
                1e+06
            ],
            "model": "h3_cube",
            "scale": 8
        }
    ]
})";

// The fixture gives each test its own directory, so files written by one test are never seen by
// another.
class MapFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // PhysFS is initialized once per process; later tests find it running and only change the
        // write directory and the mounts.
        if (!PHYSFS_isInit()) {
            ASSERT_NE(PHYSFS_init(nullptr), 0);
        }
        // mkdtemp replaces the six X characters in place and creates the directory.
        char pattern[] = "/tmp/zk_map_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // Writes through PhysFS land in the directory, and the mount makes the same files
        // readable, so a saved map can be loaded back.
        ASSERT_NE(PHYSFS_setWriteDir(dir.c_str()), 0);
        ASSERT_NE(PHYSFS_mount(dir.c_str(), nullptr, 0), 0);
        ASSERT_NE(PHYSFS_mkdir("data/maps"), 0);
        ASSERT_NE(PHYSFS_mkdir("data/gfx"), 0);
        // One solid voxel, found through the cache as "h3_cube".
        VoxelFile cube(1, 1, 1);
        cube.set(0, 0, 0, 0);
        // The model is saved under data/gfx because a model named in a map is looked for as
        // data/gfx/<name>.vox, as the missing-model messages show.
        ASSERT_TRUE(cube.save("data/gfx/h3_cube.vox"));
    }

    // The directory is unmounted and released as the write directory before it is deleted, so the
    // next test's setup starts without it.
    void TearDown() override {
        PHYSFS_unmount(dir.c_str());
        PHYSFS_setWriteDir(nullptr);
        std::filesystem::remove_all(dir);
    }

    // Reading the real path beside PhysFS in binary mode returns the exact bytes of the file.
    std::string read(const std::string& path) {
        std::ifstream in(dir + "/" + path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    void write(const std::string& path, const std::string& text) {
        // write also goes around PhysFS, so the tests can plant malformed or oversized files.
        std::ofstream(dir + "/" + path, std::ios::binary) << text;
    }

    // Loads `text` as a map file, returning what was printed.
    std::string load_text(Map& map, const std::string& text) {
        // Every load goes through the same path, which is why a loaded map's filename becomes "t".
        write("data/maps/t.json", text);
        // Load messages go to stdout, so an empty capture means the load printed nothing.
        testing::internal::CaptureStdout();
        map.load("data/maps/t.json");
        return testing::internal::GetCapturedStdout();
    }

    std::string dir;
};

} // namespace

TEST_F(MapFiles, SaveWritesTheFormatByteForByte) {
    Map map;
    map.reset(false);
    EXPECT_TRUE(map.save("data/maps/empty.json"));
    std::string empty = example_map;
    // The replacement starts at the "[" that opens the objects array and, by adding 1 to the
    // position of "],\n    \"props\"", ends just after that array's "]", so the whole array
    // becomes "[]".
    empty.replace(empty.find("[\n        {"),
                  empty.find("],\n    \"props\"") + 1 - empty.find("[\n        {"), "[]");
    EXPECT_EQ(read("data/maps/empty.json"), empty);

    // The spawn is written with pos, type and team only, while the crate below, with every other
    // field left as it is, gets just pos and type.
    map.add_object("spawn", vec3(64, -32, 0))->team = 1;
    EXPECT_TRUE(map.save("data/maps/example.json"));
    EXPECT_EQ(read("data/maps/example.json"), example_map);

    Map full;
    full.name = "Q\"B\\S\n\t\b\f\r\x01\x1f é/";
    full.music = "m";
    full.skybox = "sky";
    full.objective1 = "o1";
    full.objective2 = "o2";
    full.description = "d";
    full.timer = 90.5f;
    MapObject* object = full.add_object("model", vec3(1, 2, 3));
    object->model = "h3_cube";
    object->team = 2;
    object->health = -5;
    object->scale = 0.25f;
    object->id = "door";
    object->icon = "flag";
    full.add_object("crate", vec3(0));
    // Numbers are written with six significant digits, so 12345.678 appears as 12345.7 and 1e6 as
    // 1e+06. The prop's default scale of 8 is written too.
    full.add_prop("h3_cube", vec3(12345.678f, 0.5f, 1e6f));
    EXPECT_TRUE(full.save("data/maps/full.json"));
    EXPECT_EQ(read("data/maps/full.json"), full_map);

    // What was written loads back to the same file.
    Map again;
    // Loading the saved text and saving it again gives the same bytes, and the loaded name equals
    // the original, escapes included.
    EXPECT_EQ(load_text(again, full_map), "");
    EXPECT_TRUE(again.save("data/maps/again.json"));
    EXPECT_EQ(read("data/maps/again.json"), full_map);
    EXPECT_EQ(again.name, full.name);
    EXPECT_EQ(again.filename, "t");
}

TEST_F(MapFiles, LoadReadsEveryKeyWithItsDefault) {
    Map map;
    EXPECT_EQ(load_text(map, full_map), "");
    EXPECT_EQ(map.skybox, "sky");
    EXPECT_EQ(map.timer, 90.5f);
    EXPECT_EQ(map.objective1, "o1");
    EXPECT_EQ(map.objective2, "o2");
    EXPECT_EQ(map.description, "d");
    ASSERT_EQ(map.objects.size(), 2u);
    ASSERT_EQ(map.props.size(), 1u);
    const MapObject& object = *map.objects[0];
    EXPECT_EQ(object.type, "model");
    EXPECT_EQ(object.model, "h3_cube");
    EXPECT_EQ(object.team, 2);
    EXPECT_EQ(object.health, -5);
    EXPECT_EQ(object.scale, 0.25f);
    EXPECT_EQ(object.id, "door");
    EXPECT_EQ(object.icon, "flag");
    EXPECT_EQ(object.position, vec3(1, 2, 3));
    // The model object loads its voxel file and gets a voxel collision; the crate, which has no
    // model, gets a box.
    EXPECT_NE(object.voxel, nullptr);
    ASSERT_NE(object.collision, nullptr);
    EXPECT_EQ(object.collision->type, COLLISION_VOXEL);
    EXPECT_EQ(map.objects[1]->collision->type, COLLISION_AABB);
    // The position read back is the written 12345.7, not the 12345.678 that was set before the
    // save.
    EXPECT_EQ(map.props[0]->position, vec3(12345.7f, 0.5f, 1e6f));
    // Each loaded entry points back to the list it is in.
    EXPECT_EQ(map.props[0]->list, &map.props);

    // Top-level keys: missing or of the wrong type give the defaults.
    EXPECT_EQ(load_text(map, "{}"), "");
    // Loading {} replaces everything: name, music and description become empty, skybox and timer
    // take the defaults "skybox" and 600, and both lists lose the full map's entries.
    EXPECT_EQ(map.name, "");
    EXPECT_EQ(map.music, "");
    EXPECT_EQ(map.skybox, "skybox");
    EXPECT_EQ(map.description, "");
    EXPECT_EQ(map.timer, 600.0f);
    EXPECT_TRUE(map.objects.empty());
    EXPECT_TRUE(map.props.empty());
    // Each document must load silently and leave the map as its predicate says. Values of the
    // wrong type, and an empty skybox, take the defaults, and a timer must be a finite,
    // non-negative number that fits a float. A duplicate key keeps its first value, an escaped NUL
    // ends the name, non-object entries of objects are dropped, and unknown keys are ignored.
    const struct {
        const char* text;
        std::function<bool(const Map&)> holds;
    } documents[] = {
        {R"({"name": 5, "music": null, "skybox": ""})",
         [](const Map& m) { return m.name.empty() && m.music.empty() && m.skybox == "skybox"; }},
        {R"({"timer": "10"})", [](const Map& m) { return m.timer == 600.0f; }},
        // A timer is sent to every player and counted down: it must be a
        // time, else it takes the default.
        {R"({"timer": 3e300})", [](const Map& m) { return m.timer == 600.0f; }},
        {R"({"timer": -5})", [](const Map& m) { return m.timer == 600.0f; }},
        {R"({"timer": 0})", [](const Map& m) { return m.timer == 0.0f; }},
        {R"({"name": "ab\u0000cd", "name": "second"})",
         [](const Map& m) { return m.name == "ab"; }},
        {R"({"objects": {}, "props": 3})",
         [](const Map& m) { return m.objects.empty() && m.props.empty(); }},
        {R"({"objects": [1, [], {"type": "a"}], "props": [{}], "extra": [1]})",
         [](const Map& m) {
             // The number 1 and the empty array [] in objects are dropped, and the {} in props is
             // kept as a prop with an empty type.
             return m.objects.size() == 1 && m.objects[0]->type == "a" && m.props.size() == 1 &&
                    m.props[0]->type.empty();
         }},
    };
    for (const auto& d : documents) {
        EXPECT_EQ(load_text(map, d.text), "") << d.text;
        EXPECT_TRUE(d.holds(map)) << d.text;
    }

    // Entry keys, each read from an entry of "objects".
    const struct {
        // Each entry is read alone as the one object. A pos array fills the axes it has numbers
        // for, leaves 0 for the others and ignores extras. Team and health take integer literals
        // only, so 2.0 and 2e0 keep the default -1. Team 258 reads as 2, but 255 and 4294967298
        // give -1, and health 2147483648 keeps 0.
        const char* entry;
        std::function<bool(const MapObject&)> holds;
    } entries[] = {
        {R"({})",
         [](const MapObject& o) {
             // An empty entry gives the defaults: empty strings, scale 0, position 0, team -1 and
             // health 0.
             return o.type.empty() && o.model.empty() && o.scale == 0 && o.position == vec3(0) &&
                    o.team == -1 && o.health == 0 && o.id.empty() && o.icon.empty();
         }},
        {R"({"pos": [1, "a", 3, 4]})",
         [](const MapObject& o) { return o.position == vec3(1, 0, 3); }},
        {R"({"pos": [1, 2]})", [](const MapObject& o) { return o.position == vec3(1, 2, 0); }},
        {R"({"pos": "here"})", [](const MapObject& o) { return o.position == vec3(0); }},
        {R"({"team": 2.0})", [](const MapObject& o) { return o.team == -1; }},
        {R"({"team": "2"})", [](const MapObject& o) { return o.team == -1; }},
        {R"({"team": 2e0})", [](const MapObject& o) { return o.team == -1; }},
        {R"({"team": 258})", [](const MapObject& o) { return o.team == 2; }},
        {R"({"team": 255})", [](const MapObject& o) { return o.team == -1; }},
        {R"({"team": 4294967298})", [](const MapObject& o) { return o.team == -1; }},
        {R"({"health": -5})", [](const MapObject& o) { return o.health == -5; }},
        {R"({"health": 1.5})", [](const MapObject& o) { return o.health == 0; }},
        {R"({"health": 2147483648})", [](const MapObject& o) { return o.health == 0; }},
        {R"({"scale": "8"})", [](const MapObject& o) { return o.scale == 0; }},
        {R"({"scale": 2})", [](const MapObject& o) { return o.scale == 2; }},
        {R"({"type": 1, "id": [], "icon": {}, "model": false})",
         [](const MapObject& o) {
             return o.type.empty() && o.id.empty() && o.icon.empty() && o.model.empty();
         }},
    };
    for (const auto& e : entries) {
        // The entry becomes the only element of objects, for example {"objects": [{"team": 258}]}.
        std::string text = std::string(R"({"objects": [)") + e.entry + "]}";
        EXPECT_EQ(load_text(map, text), "") << e.entry;
        ASSERT_EQ(map.objects.size(), 1u) << e.entry;
        EXPECT_TRUE(e.holds(*map.objects[0])) << e.entry;
    }
}

// Every failure prints its reason, leaves objects empty and sets filename from the path. A failure
// to read or parse the file also empties props but keeps name, while a model that cannot be loaded
// leaves its prop in place.
TEST_F(MapFiles, FailuresArePrintedAndLeaveTheMapEmpty) {
    std::string deep(1000000, '[');
    // Nesting 200000 deep inside a valid object must load with no message, which is checked at the
    // end of the test.
    std::string deep_valid =
        R"({"x": )" + std::string(200000, '[') + std::string(200000, ']') + "}";
    write("data/maps/deep_valid.json", deep_valid);
    const struct {
        const char* what;
        const char* path;
        std::string text;    // written to `path` unless empty
        std::string printed; // a regular expression
    } cases[] = {
        {"missing", "data/maps/none.json", "",
         R"(Filesystem error \(data/maps/none\.json\): .+
Could not load map: data/maps/none\.json
)"},
        {"not JSON", "data/maps/bad.json",
         "{\"name\": ", "Error parsing map: data/maps/bad\\.json\n"},
        {"text after the value", "data/maps/bad.json", "{} x",
         "Error parsing map: data/maps/bad\\.json\n"},
        {"not an object", "data/maps/bad.json", "[]", "Error parsing map: data/maps/bad\\.json\n"},
        {"NUL byte", "data/maps/bad.json", std::string("{\"a\0\": 1}", 10),
         "Error parsing map: data/maps/bad\\.json\n"},
        {"deep nesting", "data/maps/bad.json", deep, "Error parsing map: data/maps/bad\\.json\n"},
        {"too large", "data/maps/big.json", std::string(size_t(MAP_MAX_FILE_BYTES) - 1, ' ') + "{}",
         R"(Map file too large \(over 16 MB\): data/maps/big\.json
Could not load map: data/maps/big\.json
)"},
        {"unsafe path", "../outside.json", "",
         R"(Invalid resource name: \.\./outside\.json
Could not load map: \.\./outside\.json
)"},
        {"missing model", "data/maps/model.json", R"({"props": [{"model": "h3_none"}]})",
         R"(Filesystem error \(data/gfx/h3_none\.vox\): .+
)"},
        {"unsafe model", "data/maps/model.json", R"({"props": [{"model": "../h3_cube"}]})",
         R"(Invalid resource name: \.\./h3_cube
)"},
    };
    for (const auto& c : cases) {
        Map map;
        // Each case first loads a small map, so the test can see what the failure clears and what
        // it keeps.
        load_text(map, R"({"objects": [{}], "props": [{}], "name": "kept"})");
        ASSERT_EQ(map.objects.size(), 1u);
        // An empty text writes nothing, so the missing and unsafe-path cases have no file written
        // for them.
        if (!c.text.empty())
            write(c.path, c.text);
        testing::internal::CaptureStdout();
        map.load(c.path);
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(std::regex_match(printed, std::regex(c.printed))) << c.what << ": " << printed;
        EXPECT_TRUE(map.objects.empty()) << c.what;
        // The cases named with "model" parse the file but fail on a prop's model file.
        if (std::string(c.what).find("model") == std::string::npos) {
            EXPECT_TRUE(map.props.empty()) << c.what;
            EXPECT_EQ(map.name, "kept") << c.what;
            // A caller that reports the failure itself hears why, and the
            // file code prints nothing.
            MapFile file;
            std::string why;
            testing::internal::CaptureStdout();
            EXPECT_FALSE(file.read(c.path, &why)) << c.what;
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.what;
            EXPECT_FALSE(why.empty()) << c.what;
            EXPECT_EQ(why.find(c.path), std::string::npos) << c.what;
        } else {
            // The prop stays, without a file, as the box at its position.
            ASSERT_EQ(map.props.size(), 1u) << c.what;
            EXPECT_EQ(map.props[0]->voxel, nullptr);
            vec3 min, max;
            map.props[0]->get_box(min, max);
            // The box runs from the prop's position (0, 0, 0) out to -16..16 in X and Y and 0..32
            // in Z, and a ray going down from z = 100 hits it.
            EXPECT_EQ(min, vec3(-16, -16, 0));
            EXPECT_EQ(max, vec3(16, 16, 32));
            EXPECT_EQ(map.get_closest(vec3(0, 0, 100), vec3(0, 0, -1)), map.props[0]);
        }
        // get_path_basename gives "none", "bad", "big", "outside" or "model" here, and filename is
        // set to it even when the load fails.
        EXPECT_EQ(map.filename, get_path_basename(c.path)) << c.what;
    }

    Map deep_map;
    testing::internal::CaptureStdout();
    deep_map.load("data/maps/deep_valid.json");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Objects far outside any real map, or drawn absurdly large, stay in their
// list (and are saved again) but are never put into a world.
TEST_F(MapFiles, ObjectsOutOfBoundsAreNotPlaceable) {
    // A coordinate must stay within 1e6 in magnitude, so 1e6 is placeable and 1000001 is not, nor
    // is -3e38 or 1e39, which does not fit a float. A model's scale must be above 0 and at most
    // 1000, so 1000.5, 3e38, -1 and a missing scale, which leaves 0, are not placeable.
    const struct {
        const char* entry;
        bool placeable;
    } entries[] = {
        {R"({"pos": [1e6, -1e6, 0], "type": "spawn"})", true},
        {R"({"pos": [1000001, 0, 0], "type": "spawn"})", false},
        {R"({"pos": [0, 0, -3e38], "type": "intel"})", false},
        {R"({"pos": [0, 1e39, 0], "type": "intel"})", false},
        {R"({"type": "model", "model": "h3_cube", "scale": 8})", true},
        {R"({"type": "model", "model": "h3_cube", "scale": 1000})", true},
        {R"({"type": "model", "model": "h3_cube", "scale": 1000.5})", false},
        {R"({"type": "model", "model": "h3_cube", "scale": 3e38})", false},
        {R"({"type": "model", "model": "h3_cube"})", false},
        {R"({"type": "model", "model": "h3_cube", "scale": -1})", false},
    };
    for (const auto& e : entries) {
        Map map;
        load_text(map, std::string(R"({"objects": [)") + e.entry + "]}");
        ASSERT_EQ(map.objects.size(), 1u) << e.entry;
        EXPECT_EQ(map.objects[0]->is_placeable(), e.placeable) << e.entry;
    }
}

// Three entries name the same missing model, yet each load prints exactly one line naming
// data/gfx/h3_none.vox, and the second load prints it again, so the record of failures lasts for
// one load.
TEST_F(MapFiles, AMissingModelIsReportedOncePerLoad) {
    const std::string text = R"({"objects": [{"type": "model", "model": "h3_none", "scale": 1}],
        "props": [{"model": "h3_none", "scale": 8}, {"model": "h3_none", "scale": 4}]})";
    Map map;
    for (int load = 0; load < 2; load++) {
        std::string printed = load_text(map, text);
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
        EXPECT_NE(printed.find("data/gfx/h3_none.vox"), std::string::npos) << printed;
        // Asking for the model again does not try (and print) again.
        testing::internal::CaptureStdout();
        EXPECT_EQ(map.objects[0]->get_voxel(), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
}

// save first writes to the path plus ".tmp" and then renames that file onto the path, so a failure
// at either step leaves the old file as it was.
TEST_F(MapFiles, FailedSaveKeepsThePreviousFile) {
    Map map;
    map.reset(false);
    ASSERT_TRUE(map.save("data/maps/kept.json"));
    const std::string before = read("data/maps/kept.json");
    map.name = "changed";

    // The temporary file cannot be created.
    std::filesystem::create_directory(dir + "/data/maps/kept.json.tmp");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(map.save("data/maps/kept.json"));
    EXPECT_TRUE(std::regex_match(testing::internal::GetCapturedStdout(),
                                 std::regex(R"(Filesystem error \(data/maps/kept\.json\): .+
Could not save map: data/maps/kept\.json
)")));
    // The previous file still holds the text that was saved before the name changed.
    EXPECT_EQ(read("data/maps/kept.json"), before);
    std::filesystem::remove(dir + "/data/maps/kept.json.tmp");

    // The rename fails: the target is a directory that is not empty.
    std::filesystem::create_directories(dir + "/data/maps/dir.json/x");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(map.save("data/maps/dir.json"));
    EXPECT_TRUE(std::regex_match(testing::internal::GetCapturedStdout(),
                                 std::regex(R"(Filesystem error \(data/maps/dir\.json\): .+
Could not save map: data/maps/dir\.json
)")));
    // The failed rename leaves no .tmp file behind.
    EXPECT_FALSE(std::filesystem::exists(dir + "/data/maps/dir.json.tmp"));

    // No such directory, and a path that must not be written.
    testing::internal::CaptureStdout();
    // Both failures are printed in order: a missing directory gives a filesystem error, while
    // ../x.json is refused by its name.
    EXPECT_FALSE(map.save("data/none/x.json"));
    EXPECT_FALSE(map.save("../x.json"));
    EXPECT_TRUE(std::regex_match(testing::internal::GetCapturedStdout(),
                                 std::regex(R"(Filesystem error \(data/none/x\.json\): .+
Could not save map: data/none/x\.json
Invalid resource name: \.\./x\.json
Could not save map: \.\./x\.json
)")));

    // After the failures a plain save works, replacing the old text and leaving no .tmp file.
    EXPECT_TRUE(map.save("data/maps/kept.json"));
    EXPECT_NE(read("data/maps/kept.json"), before);
    EXPECT_FALSE(std::filesystem::exists(dir + "/data/maps/kept.json.tmp"));
}

// Four values are not finite (timer, pos x, pos z and scale), so four warnings are printed, one
// per number.
TEST_F(MapFiles, NonFiniteNumbersAreWrittenAsZero) {
    const float nan_f = std::numeric_limits<float>::quiet_NaN();
    const float inf_f = std::numeric_limits<float>::infinity();
    Map map;
    map.reset(false);
    map.timer = nan_f;
    MapObject* object = map.add_object("spawn", vec3(inf_f, 1, -inf_f));
    object->scale = nan_f;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(map.save("data/maps/nan.json"));
    const std::string warning = "Warning: non-finite number written to map as 0\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), warning + warning + warning + warning);
    const std::string text = read("data/maps/nan.json");
    EXPECT_NE(text.find("\"timer\": 0,"), std::string::npos);
    EXPECT_NE(text.find("\"scale\": 0\n"), std::string::npos);

    Map loaded;
    EXPECT_EQ(load_text(loaded, text), "");
    EXPECT_EQ(loaded.timer, 0.0f);
    ASSERT_EQ(loaded.objects.size(), 1u);
    // The infinite x and z load back as 0, and y stays 1.
    EXPECT_EQ(loaded.objects[0]->position, vec3(0, 1, 0));
    EXPECT_EQ(loaded.objects[0]->scale, 0.0f);
}

// reset(true) only empties the lists and keeps every other field, filename included. reset(false)
// also restores name, filename, music, skybox and timer, but keeps description and both
// objectives.
TEST_F(MapFiles, ResetLoadAndObjectLists) {
    Map map;
    load_text(map, full_map);
    map.reset(true);
    EXPECT_TRUE(map.objects.empty());
    EXPECT_TRUE(map.props.empty());
    EXPECT_EQ(map.skybox, "sky");
    EXPECT_EQ(map.timer, 90.5f);
    EXPECT_EQ(map.filename, "t");
    map.reset(false);
    EXPECT_EQ(map.name, "Untitled map");
    EXPECT_EQ(map.filename, "newmap");
    EXPECT_EQ(map.music, "Zandrel Korvash");
    EXPECT_EQ(map.skybox, "skybox");
    EXPECT_EQ(map.timer, 600.0f);
    EXPECT_EQ(map.description, "d");
    EXPECT_EQ(map.objective1, "o1");
    EXPECT_EQ(map.objective2, "o2");

    // Props, objects, clones and moves between the lists.
    MapObject* prop = map.add_prop("h3_cube", vec3(1, 2, 3));
    // A new prop takes scale 8 and, since h3_cube exists, a voxel model and a voxel collision.
    EXPECT_EQ(prop->scale, 8.0f);
    EXPECT_NE(prop->get_voxel(), nullptr);
    ASSERT_EQ(prop->collision->type, COLLISION_VOXEL);
    MapObject* spawn = map.add_object("spawn", vec3(0));
    EXPECT_EQ(spawn->get_voxel(), nullptr);
    spawn->health = 7;
    spawn->id = "s";
    spawn->team = 1;
    // A clone is appended to the same list, here at index 1 after the spawn. It copies type and
    // team but not health, id or a collision.
    MapObject* copy = spawn->clone();
    EXPECT_EQ(copy->list, &map.objects);
    EXPECT_EQ(copy->get_index(), 1);
    EXPECT_EQ(copy->type, "spawn");
    EXPECT_EQ(copy->team, 1);
    EXPECT_EQ(copy->health, 0);
    EXPECT_EQ(copy->id, "");
    EXPECT_EQ(copy->collision, nullptr);
    // set_list moves the clone to the end of props, after the prop at index 0.
    copy->set_list(&map.props);
    EXPECT_EQ(map.objects.size(), 1u);
    EXPECT_EQ(copy->get_index(), 1);
    EXPECT_EQ(map.props[1], copy);
    // Deleting an object removes it from its list, so the clone moves from index 1 to index 0.
    delete prop;
    EXPECT_EQ(map.props.size(), 1u);
    EXPECT_EQ(copy->get_index(), 0);

    // Loading replaces both lists even when the new file is missing.
    for (int i = 0; i < 100; i++)
        map.add_prop("", vec3(float(i)));
    testing::internal::CaptureStdout();
    // A failed load of a missing file still empties both lists, dropping all 101 props.
    map.load("data/maps/none.json");
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(map.objects.empty());
    EXPECT_TRUE(map.props.empty());
}

// The basename drops every directory and the last extension: a dot in a directory name is ignored,
// "a.b.c" keeps "a.b", and a path ending in / gives an empty name.
TEST(MapPath, Basename) {
    const struct {
        const char* path;
        const char* base;
    } cases[] = {
        {"data/maps/republic.json", "republic"},
        {"newmap", "newmap"},
        {"maps/a.b/c", "c"},
        {"a.b.c", "a.b"},
        {"maps/", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(get_path_basename(c.path), c.base) << c.path;
}
