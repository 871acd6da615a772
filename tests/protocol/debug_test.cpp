/*
 * Checks Debugger, which reads named values from data/debug.json through PhysicsFS on every call.
 * The fixture creates a temporary directory with a data subdirectory and mounts it at the
 * PhysicsFS root. Each test then writes the file with ordinary file streams, and the debugger
 * finds it by its virtual path. The tests cover numbers, colors and vectors from each kind of JSON
 * value, documents that are not objects or do not parse, very deep nesting and a missing file.
 * They check both the returned values and what gets printed to stdout.
 */
#include "protocol/debug.h"
#include "wire_helpers.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <physfs.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// A temporary directory mounted at the root of PhysicsFS, holding (or not)
// data/debug.json.
class DebugFile : public testing::Test {
protected:
    void SetUp() override {
        // PhysicsFS stays initialized across tests in the process, so init runs only for the first
        // fixture.
        if (!PHYSFS_isInit()) {
            ASSERT_TRUE(PHYSFS_init(nullptr));
        }
        char tmpl[] = "/tmp/zk-debug-XXXXXX";
        // mkdtemp fills in the XXXXXX in place, so tmpl then names the directory it created.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        ASSERT_EQ(mkdir((root + "/data").c_str(), 0700), 0);
        // A null mount point puts the directory at the PhysicsFS root, so its data/debug.json is
        // the path the debugger asks for.
        ASSERT_TRUE(PHYSFS_mount(root.c_str(), nullptr, 1));
    }
    void TearDown() override {
        PHYSFS_unmount(root.c_str());
        // Results are ignored because a test may never have written the file.
        unlink(path().c_str());
        rmdir((root + "/data").c_str());
        rmdir(root.c_str());
    }
    std::string path() const { return root + "/data/debug.json"; }
    // Truncates and rewrites the file each time; the stream is closed at the end of the statement,
    // before the debugger reads.
    void write(const std::string& text) { std::ofstream(path(), std::ios::binary) << text; }

    std::string root;
    Debugger debugger;
};

} // namespace

TEST_F(DebugFile, ReadsEachKindOfValue) {
    write(R"({"speed": 2.5, "count": 3, "text": "x", "col": [300, -1, 7, 9],
              "odd": [1, 2.5, 5000000000], "short": [1, 2], "vec": [1, 2.5, "x"],
              "big": 1e300})");
    struct Case {
        const char* name;
        float number;
        RGBColor color;
        glm::vec3 vec;
    };
    // For col, channels wrap as bytes (300 gives 44, -1 gives 255) and the fourth entry is
    // ignored, while the vector keeps 300 and -1 as floats. A non-integer, an integer beyond int
    // or a string gives a zero channel, and a string also gives a zero vector component. An array
    // of fewer than three entries gives all zeros, and so does any non-number for get_float.
    const Case cases[] = {
        {"speed", 2.5f, RGBColor(), glm::vec3(0)},
        {"count", 3.0f, RGBColor(), glm::vec3(0)},
        {"text", 0, RGBColor(), glm::vec3(0)},
        {"absent", 0, RGBColor(), glm::vec3(0)},
        {"col", 0, RGBColor(44, 255, 7), glm::vec3(300, -1, 7)},
        // Only integers that fit an int become channels.
        {"odd", 0, RGBColor(1, 0, 0), glm::vec3(1, 2.5f, 5e9f)},
        {"short", 0, RGBColor(), glm::vec3(0)},
        {"vec", 0, RGBColor(1, 0, 0), glm::vec3(1, 2.5f, 0)},
    };
    CaptureStdout();
    for (const Case& c : cases) {
        EXPECT_EQ(debugger.get_float(c.name), c.number) << c.name;
        EXPECT_EQ(debugger.get_color(c.name), c.color) << c.name;
        EXPECT_EQ(debugger.get_vec3(c.name), c.vec) << c.name;
    }
    // 1e300 is beyond float range, so the conversion gives infinity rather than an error.
    EXPECT_TRUE(std::isinf(debugger.get_float("big")));
    // None of these lookups print, not even for the absent key or the wrong types.
    EXPECT_EQ(GetCapturedStdout(), "");

    // Read afresh on every call.
    write(R"({"speed": 4})");
    // Nothing is cached: the next call sees the rewritten file.
    EXPECT_EQ(debugger.get_float("speed"), 4.0f);
}

TEST_F(DebugFile, BadDocumentsGiveZero) {
    struct Case {
        const char* text;
        const char* printed;
    };
    // A valid document that is not an object gives zeros silently. One that fails to parse prints
    // a line on every getter call; trailing text and an empty file count as failing to parse.
    const Case cases[] = {
        {"[1, 2, 3]", ""},
        {"7", ""},
        {"{\"speed\": ", "Error parsing debug values: data/debug.json\n"},
        {"{\"speed\": 1} trailing", "Error parsing debug values: data/debug.json\n"},
        {"", "Error parsing debug values: data/debug.json\n"},
    };
    for (const Case& c : cases) {
        write(c.text);
        CaptureStdout();
        EXPECT_EQ(debugger.get_float("speed"), 0.0f) << c.text;
        EXPECT_EQ(debugger.get_color("speed"), RGBColor()) << c.text;
        EXPECT_EQ(debugger.get_vec3("speed"), glm::vec3(0)) << c.text;
        std::string printed = GetCapturedStdout();
        // Three getter calls, so the expected text is the message three times over, or empty.
        EXPECT_EQ(printed, std::string(c.printed) + c.printed + c.printed) << c.text;
    }

    // Nesting deep enough to overflow a recursive parser.
    write(std::string(200000, '[') + std::string(200000, ']'));
    EXPECT_EQ(debugger.get_vec3("x"), glm::vec3(0));
}

TEST_F(DebugFile, MissingFileIsReported) {
    CaptureStdout();
    EXPECT_EQ(debugger.get_float("speed"), 0.0f);
    std::string printed = GetCapturedStdout();
    // rfind at position 0 checks only the prefix; the rest of the line is the filesystem's error
    // text, which this test does not fix.
    EXPECT_EQ(printed.rfind("Filesystem error (data/debug.json): ", 0), 0u) << printed;
    EXPECT_EQ(printed.back(), '\n');
}
