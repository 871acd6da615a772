/*
 * Tests the voxel model file format, the edits on a model's grid, its reference points and the
 * faces built for drawing. Small helpers turn a VoxelFile into bytes through an in-memory
 * DataStream and back, and build byte images by hand so the tests can check the exact layout: a
 * 24-byte header of six little-endian 32-bit ints (sizes, then offsets), one byte per cell, a
 * 768-byte palette, a one-byte point count and then the points. The VoxelFiles fixture gives each
 * test a fresh temporary directory mounted in PhysicsFS, so load, save, cache and reload can be
 * checked against real files. A single table of corrupt inputs is shared by the format, loading
 * and reload tests.
 */
#include "protocol/datastream.h"
#include "world/voxel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <glm/glm.hpp>
#include <iterator>
#include <physfs.h>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes to_bytes(const VoxelFile& file) {
    // The writer fills an in-memory stream, and the written bytes are copied out so the stream's
    // buffer can go away with it.
    DataStream stream;
    EXPECT_TRUE(file.write(stream));
    return Bytes(stream.data, stream.data + stream.size);
}

// Bytes is taken by value so the stream can wrap a mutable buffer of its own for the reader.
bool from_bytes(VoxelFile& file, Bytes bytes) {
    DataStream stream(reinterpret_cast<char*>(bytes.data()), unsigned(bytes.size()));
    return file.read(stream);
}

void put_int(Bytes& out, int32_t v) {
    // Little-endian: the lowest byte goes first, so 1 becomes 01 00 00 00.
    for (int i = 0; i < 4; i++)
        out.push_back((unsigned char)(uint32_t(v) >> (8 * i)));
}

Bytes header(int32_t xs, int32_t ys, int32_t zs, int32_t xo = 0, int32_t yo = 0, int32_t zo = 0) {
    Bytes out;
    for (int32_t v : {xs, ys, zs, xo, yo, zo})
        put_int(out, v);
    return out;
}

// The smallest interesting file: one red voxel at the origin, no points.
Bytes one_red_voxel() {
    // 24 header bytes, then the one cell holding palette index 0, then entry 0 as (255, 0, 0) and
    // 767 zero bytes, which finish the 768-byte palette (2 + 255 * 3).
    Bytes out = header(1, 1, 1);
    out.push_back(0);
    out.push_back(255);
    out.insert(out.end(), 767, 0);
    out.push_back(0); // point count
    return out;
}

VoxelFile random_file(std::mt19937& rng, int xs, int ys, int zs) {
    // One draw in four leaves a cell empty; otherwise a second draw picks a palette index from 0
    // to 3, so index 0 appears as a filled colour too.
    VoxelFile file(xs, ys, zs);
    std::uniform_int_distribution<int> cell(0, 3), offset(-20, 20);
    for (unsigned char& c : file.data)
        c = cell(rng) == 0 ? VOXEL_EMPTY : (unsigned char)cell(rng);
    file.set_offset(offset(rng), offset(rng), offset(rng));
    // The cells were written straight into data rather than through set, so the change is
    // signalled by hand.
    file.mark_changed();
    return file;
}

// Value of the cell at model-space position p, VOXEL_EMPTY outside the grid.
unsigned char at_model(const VoxelFile& f, int px, int py, int pz) {
    // get takes grid coordinates, so the offset is subtracted first: with offset (-3, 0, 0), model
    // x -1 is grid x 2.
    return f.get(px - f.x_offset, py - f.y_offset, pz - f.z_offset);
}

void expect_same_cells_and_offsets(const VoxelFile& a, const VoxelFile& b) {
    EXPECT_EQ(a.x_size, b.x_size);
    EXPECT_EQ(a.y_size, b.y_size);
    EXPECT_EQ(a.z_size, b.z_size);
    EXPECT_EQ(a.x_offset, b.x_offset);
    EXPECT_EQ(a.y_offset, b.y_offset);
    EXPECT_EQ(a.z_offset, b.z_offset);
    // Comparing min and max as well catches an edit that changes the cells but leaves the bounds
    // stale.
    EXPECT_EQ(a.data, b.data);
    EXPECT_EQ(a.min, b.min);
    EXPECT_EQ(a.max, b.max);
}

// A fresh temporary directory, mounted at the root of PhysicsFS and used as
// its write directory, with "data/gfx" made inside.
class VoxelFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // PhysicsFS stays initialised for the whole process, so only the first test starts it.
        if (!PHYSFS_isInit()) {
            ASSERT_NE(PHYSFS_init(nullptr), 0);
        }
        // mkdtemp replaces the trailing X's in place, which is why the pattern is a writable
        // array.
        char pattern[] = "/tmp/zk_voxel_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // The same directory is both the write directory and mounted at the root, so a path
        // written through PhysicsFS can be read back through it and also reached on disk through
        // real().
        ASSERT_NE(PHYSFS_setWriteDir(dir.c_str()), 0);
        ASSERT_NE(PHYSFS_mount(dir.c_str(), nullptr, 0), 0);
        ASSERT_NE(PHYSFS_mkdir("data/gfx"), 0);
    }

    void TearDown() override {
        PHYSFS_unmount(dir.c_str());
        PHYSFS_setWriteDir(nullptr);
        // Unmounting and clearing the write directory first keep the next test's SetUp from seeing
        // this test's files.
        std::filesystem::remove_all(dir);
    }

    // Turns a PhysicsFS path into the file's place on disk, which put_file and get_file use to go
    // around PhysicsFS.
    std::string real(const std::string& path) { return dir + "/" + path; }

    void put_file(const std::string& path, const Bytes& bytes) {
        std::ofstream out(real(path), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    Bytes get_file(const std::string& path) {
        std::ifstream in(real(path), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Cache entries live for the whole process, so every test uses its own.
    std::string unique_name(const char* base) {
        return std::string(base) + "_" + std::to_string(counter++);
    }

    std::string dir;
    // Static so the counter keeps growing across fixture instances, and no two tests in one run
    // share a cache name.
    static inline int counter = 0;
};

TEST(VoxelFormat, WritesTheDocumentedBytes) {
    VoxelFile file(1, 1, 1);
    file.data[0] = 0;
    file.palette[0] = RGBColor(255, 0, 0);
    Bytes expected = one_red_voxel();
    // 24 + 1 + 768 + 1: header, one cell, palette, point count.
    ASSERT_EQ(expected.size(), 794u);
    EXPECT_EQ(to_bytes(file), expected);

    ASSERT_TRUE(file.add_point("gun", 1, 2, 3));
    // Adding a point changes the count byte from 0 to 1 and appends a null-terminated name
    // followed by three 32-bit coordinates, 4 + 12 = 16 bytes, giving 810.
    expected.back() = 1;
    for (unsigned char c : {'g', 'u', 'n', '\0'})
        expected.push_back(c);
    put_int(expected, 1);
    put_int(expected, 2);
    put_int(expected, 3);
    ASSERT_EQ(expected.size(), 810u);
    EXPECT_EQ(to_bytes(file), expected);

    VoxelFile back;
    ASSERT_TRUE(from_bytes(back, expected));
    EXPECT_EQ(back.data, Bytes{0});
    EXPECT_EQ(back.palette[0], RGBColor(255, 0, 0));
    ASSERT_EQ(back.points.size(), 1u);
    EXPECT_EQ(back.points[0].name, "gun");
    EXPECT_EQ(back.points[0].z, 3);
    // Writing what was read gives the same bytes, so nothing is lost or reordered on the way back.
    EXPECT_EQ(to_bytes(back), expected);
}

TEST(VoxelFormat, RoundTripsEveryField) {
    std::mt19937 rng(7);
    VoxelFile file = random_file(rng, 5, 3, 4);
    // Offsets at both ends of the allowed range must survive the trip.
    file.set_offset(-VOXEL_MAX_OFFSET, VOXEL_MAX_OFFSET, -3);
    for (int i = 0; i < 256; i++)
        file.palette[i] = RGBColor(i, 255 - i, i / 2);
    // The coordinate 70000 needs more than two bytes, and the repeated name "hud" with an empty
    // name in between checks that duplicates and empty names are both written.
    file.add_point("hud", -1, 0, 70000);
    file.add_point("", 0, 0, 0);
    file.add_point("hud", 5, 5, 5);
    Bytes bytes = to_bytes(file);
    // 60 cells for 5 * 3 * 4; the points take 4 + 12 for "hud", 1 + 12 for the empty name (only
    // its terminator) and 4 + 12 again.
    ASSERT_EQ(bytes.size(), 24u + 60 + 768 + 1 + (4 + 12) + (1 + 12) + (4 + 12));

    VoxelFile back;
    ASSERT_TRUE(from_bytes(back, bytes));
    expect_same_cells_and_offsets(back, file);
    // Lookup by name returns the first of the two points called "hud".
    EXPECT_EQ(back.get_point("hud"), &back.points[0]);
    EXPECT_EQ(to_bytes(back), bytes);
}

// Inputs the reader accepts that a careless check would refuse.
TEST(VoxelFormat, AcceptsOptionalAndEmptyParts) {
    struct Case {
        const char* what;
        Bytes bytes;
        size_t cells;
        size_t points;
    };
    Bytes no_points = one_red_voxel();
    // Dropping the last byte removes the point count, and the reader takes the missing count as no
    // points.
    no_points.pop_back();
    Bytes empty_grid = header(0, 7, 0, 3, 4, 5);
    // A grid with a zero size has no cells, so the palette (768 bytes) and a zero count (1 byte)
    // follow the header directly.
    empty_grid.insert(empty_grid.end(), 769, 0);
    Bytes trailing = one_red_voxel();
    trailing.push_back(0xAB);
    const Case cases[] = {
        {"ends right after the palette", no_points, 1, 0},
        {"no cells", empty_grid, 0, 0},
        {"bytes after the last point", trailing, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VoxelFile file;
        ASSERT_TRUE(from_bytes(file, c.bytes));
        EXPECT_EQ(file.data.size(), c.cells);
        EXPECT_EQ(file.points.size(), c.points);
    }

    // Written back, a file without a point block gains the count byte.
    VoxelFile file;
    ASSERT_TRUE(from_bytes(file, no_points));
    // The written form always carries the count, so the file becomes the full 794-byte image.
    EXPECT_EQ(to_bytes(file), one_red_voxel());
}

struct CorruptCase {
    const char* what;
    Bytes bytes;
};

std::vector<CorruptCase> corrupt_cases() {
    Bytes good = one_red_voxel();
    // cut(n) keeps the first n bytes of a valid file; with_header swaps in a new 24-byte header
    // over the same cells, palette and count.
    auto cut = [&](size_t n) { return Bytes(good.begin(), good.begin() + n); };
    auto with_header = [&](Bytes head) {
        head.insert(head.end(), good.begin() + 24, good.end());
        return head;
    };
    auto with_points = [&](std::initializer_list<unsigned char> tail) {
        // 793 bytes stop just before the point count, so the tail supplies the count and the
        // points.
        Bytes b = cut(793);
        b.insert(b.end(), tail);
        return b;
    };
    return {
        {"empty file", {}},
        {"ends inside the header", cut(10)},
        {"negative size", with_header(header(-1, 1, 1))},
        {"size over the cap", with_header(header(513, 1, 1))},
        {"sizes whose product overflows", with_header(header(65536, 65536, 2))},
        {"cells beyond the file", with_header(header(512, 512, 512))},
        {"ends inside the cells",
         [] {
             Bytes b = header(2, 2, 2);
             // Four cell bytes follow the header where 2 * 2 * 2 = 8 are needed.
             b.resize(28, 1);
             return b;
         }()},
        {"offset beyond the bound", with_header(header(1, 1, 1, VOXEL_MAX_OFFSET + 1, 0, 0))},
        {"offset near the top of int", with_header(header(1, 1, 1, 0, 2147483647, 0))},
        {"offset near the bottom of int", with_header(header(1, 1, 1, 0, 0, -2147483647 - 1))},
        {"ends inside the palette", cut(400)},
        {"count with no point", with_points({1})},
        {"name without its end", with_points({1, 'g', 'u', 'n'})},
        {"ends inside a coordinate", with_points({1, 'g', '\0', 1, 0, 0, 0, 2, 0})},
        {"fewer points than counted",
         with_points({2, 'a', '\0', 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0})},
    };
}

TEST(VoxelFormat, RejectsCorruptInputAndKeepsContents) {
    VoxelFile file(2, 1, 1);
    file.data = {3, VOXEL_EMPTY};
    file.set_offset(4, 5, 6);
    file.add_point("gun", 1, 1, 1);
    // Every rejected read is compared with this, so a read that fails part way must not have
    // replaced any field of the file.
    const Bytes before = to_bytes(file);
    for (const CorruptCase& c : corrupt_cases()) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(from_bytes(file, c.bytes));
        EXPECT_EQ(to_bytes(file), before);
        // min follows the offset, so it must also stay at the offset set before the failed reads.
        EXPECT_EQ(file.min, glm::vec3(4, 5, 6));
    }
}

TEST_F(VoxelFiles, CorruptFilesAreNeitherLoadedNorCached) {
    for (const CorruptCase& c : corrupt_cases()) {
        SCOPED_TRACE(c.what);
        std::string name = unique_name("corrupt");
        std::string path = get_voxel_path(name);
        put_file(path, c.bytes);
        testing::internal::CaptureStdout();
        // A corrupt file yields no model and prints one line naming the path.
        EXPECT_EQ(load_voxel(name), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid voxel file (" + path + ")\n");
        // Failures are not cached, so a later call can try the file again.
        EXPECT_EQ(voxel_cache.count(name), 0u);

        VoxelFile file(1, 1, 1);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(file.load(path));
        testing::internal::GetCapturedStdout();
        // The constructor left one empty cell, and the failed load keeps it.
        EXPECT_EQ(file.data, Bytes{VOXEL_EMPTY});
    }
}

TEST_F(VoxelFiles, SaveWritesTheFormatAndLoadReadsIt) {
    VoxelFile file(1, 1, 1);
    file.data[0] = 0;
    file.palette[0] = RGBColor(255, 0, 0);
    ASSERT_TRUE(file.save("data/gfx/red.vox"));
    EXPECT_EQ(get_file("data/gfx/red.vox"), one_red_voxel());
    // Saving goes through a temporary ".tmp" file; none may be left once the save succeeds.
    EXPECT_FALSE(std::filesystem::exists(real("data/gfx/red.vox.tmp")));

    // Constructing with a path loads the file.
    VoxelFile back("data/gfx/red.vox");
    EXPECT_EQ(to_bytes(back), one_red_voxel());
}

TEST_F(VoxelFiles, FailedSaveKeepsThePreviousFile) {
    const std::string path = "data/gfx/kept.vox";
    put_file(path, one_red_voxel());

    VoxelFile too_many(1, 1, 1);
    // 256 points are more than the one-byte count can hold, so the save is refused before anything
    // is written and the old file stays.
    too_many.points.assign(256, ReferencePoint("p", 0, 0, 0));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(too_many.save(path));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid voxel file (" + path + ")\n");
    EXPECT_EQ(get_file(path), one_red_voxel());

    // A directory in the way makes the final rename fail after a whole write.
    std::filesystem::create_directories(real("data/gfx/blocked.vox/inside"));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(VoxelFile(2, 2, 2).save("data/gfx/blocked.vox"));
    EXPECT_NE(
        testing::internal::GetCapturedStdout().find("Filesystem error (data/gfx/blocked.vox)"),
        std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(real("data/gfx/blocked.vox/inside")));

    testing::internal::CaptureStdout();
    EXPECT_FALSE(VoxelFile(1, 1, 1).save("no/such/dir.vox"));
    // rfind with start 0 only matches at the beginning, so this checks that the message starts
    // with the prefix; the system's error text follows it.
    EXPECT_EQ(
        testing::internal::GetCapturedStdout().rfind("Filesystem error (no/such/dir.vox): ", 0),
        0u);
    // None of the three failed saves may leave a temporary file anywhere in the directory.
    for (auto& entry : std::filesystem::recursive_directory_iterator(dir))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

TEST_F(VoxelFiles, CacheLoadsOnceAndRetriesMisses) {
    std::string name = unique_name("cached");
    std::string path = get_voxel_path(name);

    testing::internal::CaptureStdout();
    EXPECT_EQ(load_voxel(name), nullptr);
    EXPECT_EQ(load_voxel(name), nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    std::string line = "Filesystem error (" + path + "): ";
    // A missing file is not cached, so the second call tries again and prints the same error a
    // second time after the first.
    ASSERT_EQ(out.rfind(line, 0), 0u);
    EXPECT_NE(out.find(line, line.size()), std::string::npos);
    EXPECT_EQ(voxel_cache.count(name), 0u);

    put_file(path, one_red_voxel());
    VoxelFile* file = load_voxel(name);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->name, name);
    // Once loaded, the model is kept in the cache, so removing the file does not stop the next
    // load from returning the same object.
    std::filesystem::remove(real(path));
    EXPECT_EQ(load_voxel(name), file);

    testing::internal::CaptureStdout();
    // A name that climbs out with "../" gives no model.
    EXPECT_EQ(load_voxel("../" + name), nullptr);
    testing::internal::GetCapturedStdout();
}

TEST_F(VoxelFiles, ReloadReplacesInPlaceOrKeepsOldContents) {
    std::string name = unique_name("reloaded");
    std::string path = get_voxel_path(name);
    put_file(path, one_red_voxel());
    VoxelFile* file = load_voxel(name);
    ASSERT_NE(file, nullptr);

    VoxelFile bigger(2, 1, 1);
    bigger.data = {5, 6};
    ASSERT_TRUE(bigger.save(path));
    // The hook is passed as a captureless lambda, so the counter it increments must be static
    // rather than a local it would have to capture.
    static int hook_calls;
    hook_calls = 0;
    reload_voxels([](VoxelFile*) { hook_calls++; });
    // The hook runs once for each cached model, not just the one that changed.
    EXPECT_EQ(hook_calls, int(voxel_cache.size()));
    // Reloading fills the cached object in place, so pointers held elsewhere stay valid and see
    // the new cells and bounds.
    EXPECT_EQ(load_voxel(name), file);
    EXPECT_EQ(file->data, (Bytes{5, 6}));
    EXPECT_EQ(file->max, glm::vec3(2, 1, 1));

    for (const CorruptCase& c : corrupt_cases()) {
        SCOPED_TRACE(c.what);
        put_file(path, c.bytes);
        testing::internal::CaptureStdout();
        reload_voxels();
        EXPECT_NE(
            testing::internal::GetCapturedStdout().find("Invalid voxel file (" + path + ")\n"),
            std::string::npos);
        // A reload that finds a corrupt file prints the error and keeps what was loaded before.
        EXPECT_EQ(file->data, (Bytes{5, 6}));
    }

    std::filesystem::remove(real(path));
    testing::internal::CaptureStdout();
    reload_voxels();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(file->data, (Bytes{5, 6}));
    // A missing file is handled the same way: contents and name stay.
    EXPECT_EQ(file->name, name);
}

// The edge cases of each edit, as sizes and offsets before and after.
TEST(VoxelEdit, SizesAndOffsets) {
    struct Case {
        const char* what;
        int size[3], offset[3];
        bool (*edit)(VoxelFile&);
        int new_size[3], new_offset[3];
    };
    // resize takes a start relative to the current grid and a new size, so the new offset is the
    // old offset plus the start: (0, 0, 0) plus (-1, -2, 0) gives (-1, -2, 0).
    const Case cases[] = {
        {"resize to itself",
         {4, 5, 6},
         {1, 2, 3},
         [](VoxelFile& f) { return f.resize(0, 0, 0, 4, 5, 6); },
         {4, 5, 6},
         {1, 2, 3}},
        {"resize with a negative start",
         {2, 2, 2},
         {0, 0, 0},
         [](VoxelFile& f) { return f.resize(-1, -2, 0, 3, 4, 2); },
         {3, 4, 2},
         {-1, -2, 0}},
        {"scale by a half",
         {3, 3, 3},
         {-8, -8, 0},
         [](VoxelFile& f) { return f.scale(0.5f, 0.5f, 0.5f); },
         {1, 1, 1},
         {-4, -4, 0}},
        {"scale truncates offsets toward zero",
         {3, 3, 3},
         {-7, -7, 1},
         [](VoxelFile& f) { return f.scale(0.5f, 0.5f, 0.5f); },
         {1, 1, 1},
         {-3, -3, 0}},
        {"scale one axis",
         {3, 2, 1},
         {-5, 1, 1},
         [](VoxelFile& f) { return f.scale(2, 1, 1); },
         {6, 2, 1},
         {-10, 1, 1}},
        {"rotate",
         {2, 3, 1},
         {0, 0, 0},
         [](VoxelFile& f) { return f.rotate(); },
         {3, 2, 1},
         {-3, 0, 0}},
        {"optimize an empty grid",
         {4, 5, 6},
         {1, 1, 1},
         [](VoxelFile& f) { return f.optimize(); },
         {0, 0, 0},
         {5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VoxelFile file(c.size[0], c.size[1], c.size[2]);
        file.set_offset(c.offset[0], c.offset[1], c.offset[2]);
        EXPECT_TRUE(c.edit(file));
        EXPECT_EQ(glm::ivec3(file.x_size, file.y_size, file.z_size),
                  glm::ivec3(c.new_size[0], c.new_size[1], c.new_size[2]));
        glm::ivec3 offset(c.new_offset[0], c.new_offset[1], c.new_offset[2]);
        EXPECT_EQ(glm::ivec3(file.x_offset, file.y_offset, file.z_offset), offset);
        // After each edit the cell vector must match the new sizes and min and max must follow the
        // new offset and size.
        EXPECT_EQ(file.data.size(), file.get_cell_count());
        EXPECT_EQ(file.min, glm::vec3(offset));
        EXPECT_EQ(file.max, glm::vec3(offset) + glm::vec3(file.x_size, file.y_size, file.z_size));
    }
}

TEST(VoxelEdit, RefusedEditsChangeNothing) {
    struct Case {
        const char* what;
        bool (*edit)(VoxelFile&);
    };
    const Case cases[] = {
        {"reset negative", [](VoxelFile& f) { return f.reset(-1, 2, 2); }},
        {"reset over the cap", [](VoxelFile& f) { return f.reset(2, VOXEL_MAX_SIZE + 1, 2); }},
        {"resize negative", [](VoxelFile& f) { return f.resize(0, 0, 0, 2, 2, -2); }},
        {"resize over the cap", [](VoxelFile& f) { return f.resize(0, 0, 0, 1000, 1, 1); }},
        {"resize offset overflow",
         [](VoxelFile& f) { return f.resize(-2147483647 - 1, 0, 0, 1, 1, 1); }},
        {"scale over the cap", [](VoxelFile& f) { return f.scale(1, 1, 300); }},
        {"scale negative", [](VoxelFile& f) { return f.scale(-1, 1, 1); }},
        {"scale not a number", [](VoxelFile& f) { return f.scale(1, NAN, 1); }},
        {"scale infinite", [](VoxelFile& f) { return f.scale(1, 1, INFINITY); }},
        {"offset beyond the bound",
         [](VoxelFile& f) { return f.set_offset(0, -VOXEL_MAX_OFFSET - 1, 0); }},
    };
    std::mt19937 rng(3);
    VoxelFile original = random_file(rng, 2, 3, 2);
    original.set_offset(-3, 4, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the same copy, and the point added here shows that a refused edit
        // keeps points too.
        VoxelFile file = original;
        file.add_point("gun", 1, 1, 1);
        unsigned revision = file.revision;
        EXPECT_FALSE(c.edit(file));
        expect_same_cells_and_offsets(file, original);
        EXPECT_EQ(file.points.size(), 1u);
        // A refused edit also leaves the revision alone.
        EXPECT_EQ(file.revision, revision);
    }
}

TEST(VoxelEdit, CellsFollowTheirEdit) {
    VoxelFile file(2, 2, 2);
    file.set(0, 1, 1, 9);
    file.add_point("gun", 7, 7, 7);
    // The grid becomes x from -1 to 1, y 0 to 1 and z 1 only. With cells laid out as (x * y_size +
    // y) * z_size + z, the old cell (0, 1, 1) lands at new (1, 1, 0), which is index (1 * 2 + 1) *
    // 1 + 0 = 3.
    ASSERT_TRUE(file.resize(-1, 0, 1, 3, 2, 1));
    EXPECT_EQ(file.data, (Bytes{255, 255, 255, 9, 255, 255}));
    EXPECT_EQ(file.points[0].x, 7) << "edits never move points";

    VoxelFile one(6, 6, 6);
    one.set_offset(10, 20, 30);
    one.set(3, 4, 5, 2);
    // The single filled cell at grid (3, 4, 5) becomes the whole grid, so the offset moves by the
    // same amount, to (13, 24, 35).
    ASSERT_TRUE(one.optimize());
    EXPECT_EQ(one.data, Bytes{2});
    EXPECT_EQ(glm::ivec3(one.x_offset, one.y_offset, one.z_offset), glm::ivec3(13, 24, 35));

    VoxelFile row(3, 1, 1);
    row.data = {1, 2, 3};
    ASSERT_TRUE(row.scale(2, 1, 1));
    // Scaling by 2 along x repeats each cell once in its place.
    EXPECT_EQ(row.data, (Bytes{1, 1, 2, 2, 3, 3}));
    unsigned revision = row.revision;
    EXPECT_TRUE(row.scale(1, 1, 1));
    // A scale by 1 changes nothing, and the revision stays where it was.
    EXPECT_EQ(row.revision, revision);

    row.add_point("a", 0, 0, 0);
    // reset clears the cells to empty at the new size and drops every point.
    ASSERT_TRUE(row.reset(1, 2, 3));
    EXPECT_EQ(row.data, Bytes(6, VOXEL_EMPTY));
    EXPECT_TRUE(row.points.empty());
}

TEST(VoxelEdit, PropertiesOnRandomGrids) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> extent(1, 6);
    for (int round = 0; round < 50; round++) {
        VoxelFile original = random_file(rng, extent(rng), extent(rng), extent(rng));

        VoxelFile turned = original;
        ASSERT_TRUE(turned.rotate());
        // A quarter turn takes the cell at (px, py) to the one whose corner is
        // at (-py - 1, px).
        for (int x = 0; x < original.x_size; x++)
            for (int y = 0; y < original.y_size; y++)
                for (int z = 0; z < original.z_size; z++) {
                    int px = original.x_offset + x, py = original.y_offset + y;
                    int pz = original.z_offset + z;
                    ASSERT_EQ(at_model(turned, -py - 1, px, pz), original.get(x, y, z));
                }
        // Three more quarter turns make four in all, which must give back the original exactly.
        for (int i = 0; i < 3; i++)
            ASSERT_TRUE(turned.rotate());
        expect_same_cells_and_offsets(turned, original);

        VoxelFile scaled = original;
        ASSERT_TRUE(scaled.scale(2, 2, 2));
        // Doubling and then halving must give back every cell and the original offsets.
        ASSERT_TRUE(scaled.scale(0.5f, 0.5f, 0.5f));
        expect_same_cells_and_offsets(scaled, original);

        VoxelFile cropped = original;
        ASSERT_TRUE(cropped.optimize());
        // at_model reads cells outside the cropped grid as empty, so this only passes if every
        // removed cell was empty in the original.
        for (int x = 0; x < original.x_size; x++)
            for (int y = 0; y < original.y_size; y++)
                for (int z = 0; z < original.z_size; z++)
                    ASSERT_EQ(at_model(cropped, original.x_offset + x, original.y_offset + y,
                                       original.z_offset + z),
                              original.get(x, y, z));
        VoxelFile again = cropped;
        // A second optimize finds nothing left to crop.
        ASSERT_TRUE(again.optimize());
        expect_same_cells_and_offsets(again, cropped);
    }
}

TEST(VoxelPoints, AddRemoveAndLookUp) {
    VoxelFile file;
    EXPECT_EQ(file.get_point("gun"), nullptr);
    for (unsigned i = 0; i < VOXEL_MAX_POINTS; i++)
        ASSERT_TRUE(file.add_point(i == 1 ? "gun" : "p" + std::to_string(i), int(i), 0, 0));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(file.add_point("one too many", 0, 0, 0));
    EXPECT_FALSE(testing::internal::GetCapturedStdout().empty());
    EXPECT_EQ(file.points.size(), VOXEL_MAX_POINTS);

    file.add_point("gun", 0, 0, 0); // refused: still full
    file.remove_point(0);
    // An index past the end is ignored.
    file.remove_point(1000);
    ASSERT_EQ(file.points.size(), VOXEL_MAX_POINTS - 1);
    EXPECT_EQ(file.points[0].name, "gun");
    EXPECT_EQ(file.points[1].name, "p2");
    // A second "gun" is accepted, and lookup still returns the first one.
    ASSERT_TRUE(file.add_point("gun", 9, 9, 9));
    EXPECT_EQ(file.get_point("gun"), &file.points[0]);
    EXPECT_EQ(file.get_point("Gun"), nullptr);
    // Names are compared exactly: a different case or an embedded null after "gun" does not match.
    EXPECT_EQ(file.get_point(std::string("gun\0", 4)), nullptr);
}

size_t count_faces(const VoxelFile& file) {
    std::vector<VoxelFace> faces;
    file.build_faces(faces);
    return faces.size();
}

TEST(VoxelMesh, FaceCounts) {
    VoxelFile single(3, 3, 3);
    single.set(1, 1, 1, 0);
    // A lone cell shows all six faces.
    EXPECT_EQ(count_faces(single), 6u);

    VoxelFile pair(2, 1, 1);
    pair.data = {0, 0};
    // Two cells side by side hide the two faces they share: 12 - 2 = 10.
    EXPECT_EQ(count_faces(pair), 10u);

    for (int n : {1, 4, 7}) {
        SCOPED_TRACE(n);
        VoxelFile solid(n, n, n);
        std::fill(solid.data.begin(), solid.data.end(), 1);
        // Faces are counted per cell side, so a solid n-cube shows 6 * n * n.
        EXPECT_EQ(count_faces(solid), size_t(6 * n * n));

        // A closed shell shows its outside and its inside.
        VoxelFile hollow = solid;
        for (int x = 1; x < n - 1; x++)
            for (int y = 1; y < n - 1; y++)
                for (int z = 1; z < n - 1; z++)
                    hollow.set(x, y, z, VOXEL_EMPTY);
        // For n = 4 the 2 * 2 * 2 hollow adds 6 * 2 * 2 = 24 inner faces; for n of 1 or 2 nothing
        // is hollowed and the factor (n > 2) is zero.
        EXPECT_EQ(count_faces(hollow), size_t(6 * n * n + 6 * (n - 2) * (n - 2) * (n > 2)));
    }
}

TEST(VoxelMesh, FacesInDrawingOrder) {
    VoxelFile file(2, 1, 2);
    // Only cells (0, 0, 0) and (1, 0, 1) are filled; they touch at an edge only, so each shows six
    // faces.
    file.data = {4, VOXEL_EMPTY, VOXEL_EMPTY, 8};
    const std::vector<VoxelFace>& faces = file.get_faces();
    ASSERT_EQ(faces.size(), 12u);
    for (unsigned i = 0; i < 12; i++) {
        EXPECT_EQ(faces[i].side, i % 6);
        EXPECT_EQ(faces[i].x, i / 6);
        EXPECT_EQ(faces[i].z, i / 6);
        // Faces come cell by cell in grid order, and within a cell by side 0 to 5.
        EXPECT_EQ(faces[i].color, i < 6 ? 4 : 8);
    }

    // Kept until the cells change, then rebuilt.
    const VoxelFace* kept = faces.data();
    // get_faces returns the same buffer while the cells are unchanged.
    EXPECT_EQ(file.get_faces().data(), kept);
    file.set(1, 0, 0, 8);
    // Filling (1, 0, 0) joins both cells: 18 faces minus the two pairs now shared, 18 - 4 = 14.
    EXPECT_EQ(file.get_faces().size(), 14u);
    ASSERT_TRUE(file.rotate());
    EXPECT_EQ(file.get_faces().size(), 14u);
    ASSERT_TRUE(file.reset(1, 1, 1));
    // reset leaves one empty cell, so there are no faces.
    EXPECT_TRUE(file.get_faces().empty());
}

TEST(VoxelMesh, SideTables) {
    for (int side = 0; side < 6; side++) {
        SCOPED_TRACE(side);
        const auto& c = voxel_side_corners[side];
        glm::ivec3 p[4];
        for (int i = 0; i < 4; i++)
            p[i] = glm::ivec3(c[i][0], c[i][1], c[i][2]);
        // Counter-clockwise from outside: the winding normal points outward.
        glm::ivec3 wound = glm::ivec3(glm::cross(glm::vec3(p[1] - p[0]), glm::vec3(p[2] - p[0])));
        glm::ivec3 outward(0);
        // Sides 0 and 1 face along y, 2 and 3 along z, 4 and 5 along x; an even side faces the
        // positive direction.
        outward[side < 2 ? 1 : side < 4 ? 2 : 0] = side % 2 == 0 ? 1 : -1;
        EXPECT_EQ(wound, outward);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(glm::dot(glm::vec3(p[i]), glm::vec3(outward)), side % 2 == 0 ? 1 : 0);
        // The Z faces are lit with the inward normal.
        glm::ivec3 normal(voxel_side_normals[side][0], voxel_side_normals[side][1],
                          voxel_side_normals[side][2]);
        EXPECT_EQ(normal, side == SIDE_POS_Z || side == SIDE_NEG_Z ? -outward : outward);
    }
    // The alpha is scaled by 255 and truncated: 0.5 gives 127.5, stored as 127, and 0.25 gives
    // 63.75, stored as 63; NaN gives 0.
    EXPECT_EQ(voxel_alpha_byte(0.5f), 127);
    EXPECT_EQ(voxel_alpha_byte(1.0f), 255);
    EXPECT_EQ(voxel_alpha_byte(0.25f), 63);
    EXPECT_EQ(voxel_alpha_byte(NAN), 0);
}

} // namespace
