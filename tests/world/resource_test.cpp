/*
 * Tests two resource rules: which resource names are accepted, and how maps and voxel models are
 * written to disk. is_safe_resource_name takes plain relative names and refuses these: empty or
 * absolute names, "." or ".." segments, empty segments, control bytes, backslashes, colons and
 * names that are too long. An optional second argument sets a shorter length limit.
 * check_resource_name also prints each refusal. Saving gives a new file its mode from the umask,
 * while a file saved over keeps its mode but gets new contents.
 */
#include "world/resource.h"

#include "sim_helpers.h"
#include "world/map.h"
#include "world/voxel.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/stat.h>

// Only whole "." or ".." segments are refused, so "..a" and ".hidden" pass. The "a\0b"s literal
// keeps its embedded NUL, making a three-byte name.
TEST(ResourceName, AcceptsPlainNamesAndRefusesEscapes) {
    using namespace std::string_literals;
    const struct {
        std::string name;
        bool safe;
    } cases[] = {
        {"republic", true},
        {"data/maps/republic.json", true},
        {"characterwalk0001", true},
        {"a.b.c", true},
        {"..a", true},
        {"a..", true},
        {".hidden", true},
        {"dir/x", true},
        {"a b", true},
        {"dir/", false},
        {"a//b", false},
        {"a\x01b", false},
        {"a\tb", false},
        {"a\x7f", false},
        {std::string(RESOURCE_NAME_MAX, 'a'), true},
        {std::string(RESOURCE_NAME_MAX + 1, 'a'), false},
        {"", false},
        {"/etc/passwd", false},
        {"..", false},
        {".", false},
        {"../secret", false},
        {"maps/../../secret", false},
        {"maps/./x", false},
        {"maps/..", false},
        {"maps/.", false},
        {"a\\b", false},
        {"c:x", false},
        {"a\0b"s, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_safe_resource_name(c.name), c.safe) << '"' << c.name << '"';
    // Names typed in the editors have a shorter limit of their own.
    EXPECT_TRUE(is_safe_resource_name(std::string(TYPED_NAME_MAX, 'a'), TYPED_NAME_MAX));
    EXPECT_FALSE(is_safe_resource_name(std::string(TYPED_NAME_MAX + 1, 'a'), TYPED_NAME_MAX));
}

TEST(ResourceName, RefusalIsPrintedWithoutControlBytes) {
    testing::internal::CaptureStdout();
    // An accepted name prints nothing, so the captured output holds only the two refusals.
    EXPECT_TRUE(check_resource_name("crate"));
    // In the printed name the escape byte becomes '?' and the other bytes are printed as they are.
    EXPECT_FALSE(check_resource_name("../\x1b[2Jx"));
    // The 200-byte name is printed cut to RESOURCE_NAME_MAX bytes, followed by "...".
    EXPECT_FALSE(check_resource_name(std::string(200, 'b')));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid resource name: ../?[2Jx\n"
                                                      "Invalid resource name: " +
                                                          std::string(RESOURCE_NAME_MAX, 'b') +
                                                          "...\n");
}

// Maps and models share one way of saving: a new file gets the mode any new
// file gets, one saved over keeps its own.
TEST(SaveReplacing, NewFilesFollowTheUmaskAndReplacedOnesKeepTheirMode) {
    sim_test::DataDir data;
    // The folders must exist before either saver writes into them.
    ASSERT_NE(PHYSFS_mkdir("data/maps"), 0);
    ASSERT_NE(PHYSFS_mkdir("data/gfx"), 0);
    const struct {
        const char* name;
        mode_t umask;
        mode_t before; // 0: no file yet
        mode_t after;
    } cases[] = {
        {"new_022", 022, 0, 0644},          {"new_077", 077, 0, 0600},
        {"new_002", 002, 0, 0664},          {"over_0644_022", 022, 0644, 0644},
        {"over_0644_077", 077, 0644, 0644}, {"over_0600_022", 022, 0600, 0600},
        {"over_0664_077", 077, 0664, 0664},
    };
    const struct {
        const char* folder;
        const char* extension;
        std::function<bool(const std::string&)> save;
    } kinds[] = {
        {"data/maps/", ".json",
         [](const std::string& path) {
             Map map;
             map.reset(false);
             return map.save(path);
         }},
        {"data/gfx/", ".vox",
         [](const std::string& path) { return VoxelFile(1, 1, 1).save(path); }},
    };
    for (const auto& kind : kinds) {
        for (const auto& c : cases) {
            const std::string path = std::string(kind.folder) + c.name + kind.extension;
            // chmod and stat need the real filesystem path, not the data-relative one.
            const std::string real = data.dir.file(path);
            SCOPED_TRACE(path);
            if (c.before != 0) {
                data.dir.write(path, "old");
                // The mode is set after writing, so the old file really has the mode given by
                // before.
                ASSERT_EQ(chmod(real.c_str(), c.before), 0);
            }
            // The umask is changed only around the save and restored at once, so it never reaches
            // later cases. For example, umask 022 gives a new file 0666 & ~022 = 0644, while
            // over_0600_022 must stay 0600.
            mode_t previous = umask(c.umask);
            bool saved = kind.save(path);
            umask(previous);
            ASSERT_TRUE(saved);
            struct stat info;
            ASSERT_EQ(stat(real.c_str(), &info), 0);
            // The mask drops the file-type bits and keeps only the permission bits.
            EXPECT_EQ(info.st_mode & 07777, c.after)
                << std::oct << (info.st_mode & 07777) << " instead of " << c.after;
            std::ifstream in(real, std::ios::binary);
            std::string contents((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
            // This confirms the file was really replaced and did not just keep its mode.
            EXPECT_NE(contents, "old") << "the file is the new one";
        }
    }
}
