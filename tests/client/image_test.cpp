/*
 * Checks how the client turns pictures into textures and draws them. The pure helpers are checked
 * on byte arrays. up_scale_image and resample_image are given worked values, and get_texture_size
 * is checked for power-of-two rounding. The ImageFiles fixture writes PNG and voxel files into a
 * temporary data/gfx, makes that the working directory and mounts it in PhysicsFS; the drawn
 * result is then read back from the GL window. On top of that come the image cache, name checks,
 * map object icons and voxel walk cycles.
 */
#include "client/assets.h"
#include "client/image.h"
#include "client/map_draw.h"
#include "support/gl_window.h"
#include "support/test_world.h"
#include "world/map.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <physfs.h>
#include <vector>

using test_support::GLWindow;
using test_support::near;

TEST(UpScaleImage, CornersAlignedWithHalfUpRounding) {
    const unsigned char checker[4] = {0, 255, 255, 0};
    unsigned char out[16];
    // With corners aligned, output column x samples source column x * (2 - 1) / (4 - 1). Pixel (1,
    // 0) is 255 / 3 = 85. Pixel (1, 1) blends all four as 255 * 4 / 9 = 113.3, giving 113, and
    // pixel (2, 1) is 255 * 5 / 9 = 141.7, rounded half up to 142. A return of 1 means the output
    // was written.
    ASSERT_EQ(up_scale_image(checker, 2, 2, 1, out, 4, 4), 1);
    const unsigned char expected[16] = {0,   85,  170, 255, 85,  113, 142, 170,
                                        170, 142, 113, 85,  255, 170, 85,  0};
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(out[i], expected[i]) << "pixel " << i % 4 << ", " << i / 4;

    // A picture of 100 x 60 keeps its corner pixels at the 128 x 64 corners.
    std::vector<unsigned char> picture(100 * 60 * 4);
    // A varying byte pattern, so that a corner read from the wrong place would most likely show a
    // different value.
    for (size_t i = 0; i < picture.size(); i++)
        picture[i] = (unsigned char)(i * 7 % 251);
    std::vector<unsigned char> texture(128 * 64 * 4);
    ASSERT_EQ(up_scale_image(picture.data(), 100, 60, 4, texture.data(), 128, 64), 1);
    auto at = [](const std::vector<unsigned char>& p, int w, int x, int y, int c) {
        return p[(size_t(y) * w + x) * 4 + c];
    };
    for (int c = 0; c < 4; c++) {
        EXPECT_EQ(at(texture, 128, 0, 0, c), at(picture, 100, 0, 0, c));
        EXPECT_EQ(at(texture, 128, 127, 0, c), at(picture, 100, 99, 0, c));
        EXPECT_EQ(at(texture, 128, 0, 63, c), at(picture, 100, 0, 59, c));
        EXPECT_EQ(at(texture, 128, 127, 63, c), at(picture, 100, 99, 59, c));
    }

    // Under two pixels wide or high: nothing written.
    unsigned char untouched[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    // A 1-pixel-wide or 1-pixel-high destination returns 0, and the untouched buffer proves no
    // byte was written.
    EXPECT_EQ(up_scale_image(checker, 2, 2, 1, untouched, 1, 8), 0);
    EXPECT_EQ(up_scale_image(checker, 2, 2, 1, untouched, 8, 1), 0);
    for (unsigned char v : untouched)
        EXPECT_EQ(v, 7);
}

// Unless any_size is set, each side grows to the next power of two on its own: 100 to 128, 60 to
// 64, 3 to 4 and 768 to 1024. A side of 1 and powers of two stay as they are.
TEST(UpScaleImage, TextureSizes) {
    struct Case {
        int width, height;
        bool any_size;
        int expected_width, expected_height;
    };
    const Case cases[] = {
        {100, 60, false, 128, 64}, {64, 64, false, 64, 64}, {100, 60, true, 100, 60},
        {1, 3, false, 1, 4},       {1, 1, false, 1, 1},     {1024, 768, false, 1024, 1024},
    };
    for (const Case& c : cases) {
        int w = 0, h = 0;
        // Results come back through the two reference arguments, so they start at 0 to show they
        // were set.
        get_texture_size(c.width, c.height, c.any_size, w, h);
        EXPECT_EQ(w, c.expected_width) << c.width << "x" << c.height;
        EXPECT_EQ(h, c.expected_height) << c.width << "x" << c.height;
    }
}

// A picture one pixel wide or high grows only along its other side, every
// texel written from the picture.
TEST(UpScaleImage, ThinPicturesGrowAlongOneSide) {
    // Three RGBA pixels, red stepping by 100 and green 10 above red. Spread over four outputs,
    // they sample positions 0, 2/3, 4/3 and 2, so red becomes 0, 66.7 -> 67, 133.3 -> 133 and 200.
    const unsigned char column[3 * 4] = {0, 10, 20, 255, 100, 110, 120, 255, 200, 210, 220, 255};
    for (bool tall : {true, false}) {
        SCOPED_TRACE(tall ? "1 x 3" : "3 x 1");
        // Filled with 77, so that any texel the resample skipped would fail the checks.
        std::vector<unsigned char> out(4 * 4, 77);
        resample_image(column, tall ? 1 : 3, tall ? 3 : 1, out.data(), tall ? 1 : 4, tall ? 4 : 1);
        const int expected[4] = {0, 67, 133, 200};
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(out[i * 4], expected[i]) << i;
            EXPECT_EQ(out[i * 4 + 1], expected[i] + 10) << i;
            EXPECT_EQ(out[i * 4 + 3], 255) << i;
        }
    }
    // A 1 x 1 picture into a 1 x 1 texture must come through byte for byte.
    unsigned char dot[4] = {1, 2, 3, 4}, copy[4] = {0, 0, 0, 0};
    resample_image(dot, 1, 1, copy, 1, 1);
    EXPECT_EQ(std::vector<unsigned char>(copy, copy + 4), std::vector<unsigned char>(dot, dot + 4));
}

namespace {

// A GL window and a working directory whose data/gfx holds the test's own
// pictures; PhysicsFS sees the same data for the walk cycles.
class ImageFiles : public testing::Test {
protected:
    // The relative path data/gfx/... must resolve inside the temporary directory, so the current
    // directory is switched to it. The old one is kept in previous for TearDown.
    void SetUp() override {
        ZK_REQUIRE_GL(window);
        ASSERT_FALSE(dir.path.empty());
        std::filesystem::create_directories(dir.file("data/gfx"));
        previous = std::filesystem::current_path();
        std::filesystem::current_path(dir.path);
        // PhysicsFS may already be initialised by an earlier test in this process, so it is only
        // initialised when it is not.
        if (!PHYSFS_isInit()) {
            ASSERT_NE(PHYSFS_init(nullptr), 0);
        }
        // Mounted at the root, so PhysicsFS names such as data/gfx/... reach the same files the
        // filesystem calls wrote.
        ASSERT_NE(PHYSFS_mount(dir.path.c_str(), nullptr, 0), 0);
        window.setup_2d();
        window.clear(0, 0, 0);
        // The blending and the white current colour are set here so that opaque pixels show their
        // own colours on the black canvas.
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColor4ub(255, 255, 255, 255);
    }
    // Unmounting and going back to the old directory keep this test's files away from later tests.
    // previous stays empty if SetUp stopped before it was saved.
    void TearDown() override {
        PHYSFS_unmount(dir.path.c_str());
        if (!previous.empty())
            std::filesystem::current_path(previous);
    }

    // Quarters, from the top of the picture: red | green over blue | white.
    void write_quarters(const std::string& name, int width, int height) {
        std::vector<unsigned char> p(size_t(width) * height * 4);
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                // The split falls at width / 2 and height / 2, so for 100 x 60 columns 0-49 are
                // left and rows 0-29 are the top.
                bool right = x >= width / 2, bottom = y >= height / 2;
                unsigned char* q = &p[(size_t(y) * width + x) * 4];
                q[0] = !bottom ? (right ? 0 : 255) : (right ? 255 : 0);
                q[1] = !bottom ? (right ? 255 : 0) : (right ? 255 : 0);
                q[2] = bottom ? 255 : 0;
                q[3] = 255;
            }
        write_png(name, width, height, p);
    }

    void write_png(const std::string& name, int width, int height,
                   const std::vector<unsigned char>& pixels) {
        // Rows are written top first, so row 0 of the buffer is the picture's top.
        stbi_flip_vertically_on_write(0);
        stbi_write_png(dir.file("data/gfx/" + name + ".png").c_str(), width, height, 4,
                       pixels.data(), width * 4);
    }

    // The four quarters of a 100 x 60 picture drawn from (x1, y1) to
    // (x2, y2) on the y-up canvas, and the canvas just outside it.
    void expect_quarters(int x1, int y1, int x2, int y2, bool mirror, const char* what) {
        SCOPED_TRACE(what);
        // Samples sit 10 pixels in from the sides and 8 from the top and bottom, so each lands
        // well inside its quarter. mirror swaps which side red and green are expected on.
        int left = x1 + 10, right = x2 - 10, low = y1 + 8, high = y2 - 8;
        // x2 and y2 are one past the last drawn pixel. The pixels at x2 + 1 and x1 - 2 must be
        // black, while (x1, y1) and (x2 - 1, y2 - 1) must not, which pins the drawn edges.
        bool ok = near(window.pixel(mirror ? right : left, high), 255, 0, 0) &&
                  near(window.pixel(mirror ? left : right, high), 0, 255, 0) &&
                  near(window.pixel(mirror ? right : left, low), 0, 0, 255) &&
                  near(window.pixel(mirror ? left : right, low), 255, 255, 255) &&
                  near(window.pixel(x1 - 2, (y1 + y2) / 2), 0, 0, 0) &&
                  near(window.pixel(x2 + 1, (y1 + y2) / 2), 0, 0, 0) &&
                  near(window.pixel((x1 + x2) / 2, y1 - 2), 0, 0, 0) &&
                  near(window.pixel((x1 + x2) / 2, y2 + 1), 0, 0, 0) &&
                  !near(window.pixel(x1, y1), 0, 0, 0) &&
                  !near(window.pixel(x2 - 1, y2 - 1), 0, 0, 0);
        // The canvas is saved only on failure, named after the case, so the wrong picture can be
        // looked at.
        if (!ok)
            window.save_png(testing::TempDir() + "image_" + what + ".png");
        EXPECT_TRUE(ok);
    }

    GLWindow window;
    test_support::TempDir dir;
    std::filesystem::path previous;
};

} // namespace

TEST_F(ImageFiles, QuadIsUprightCentredAndMirrors) {
    write_quarters("quarters", 100, 60);
    // load_image_center puts the hotspot at half the size, 50 and 30 here. The pixel copy is gone
    // once the texture exists.
    Image* image = load_image_center("quarters", false);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 100);
    EXPECT_EQ(image->hotspot_x, 50.0f);
    EXPECT_EQ(image->hotspot_y, 30.0f);
    EXPECT_EQ(image->pixels, nullptr);
    EXPECT_NE(image->texture, 0u);

    // Centred on (400, 300), the 100 x 60 picture covers 350-450 by 270-330, the box given to
    // expect_quarters.
    image->draw(400, 300);
    expect_quarters(350, 270, 450, 330, false, "plain");
    window.clear(0, 0, 0);
    image->draw(400, 300, 0.0, 1.0, 1.0, true);
    expect_quarters(350, 270, 450, 330, true, "mirrored");
    // Half a turn clockwise puts the top left quarter at the bottom right.
    window.clear(0, 0, 0);
    // At scale 2 the picture spans 200 x 120 around (200, 200), that is 100-300 by 140-260. Red
    // from the top left lands bottom right near (290, 150), and white top left near (110, 250).
    // Points just past the top and left edges stay black.
    image->draw(200, 200, 180.0, 2.0, 2.0);
    EXPECT_TRUE(near(window.pixel(290, 150), 255, 0, 0));
    EXPECT_TRUE(near(window.pixel(110, 250), 255, 255, 255));
    EXPECT_TRUE(near(window.pixel(200, 262), 0, 0, 0));
    EXPECT_TRUE(near(window.pixel(98, 200), 0, 0, 0));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Where the GL takes only power-of-two sizes, pictures are resampled;
// a picture one pixel wide still shows every row.
TEST_F(ImageFiles, ResampledWithoutNonPowerOfTwoTextures) {
    // Clearing GLEW's flag makes the loader take its power-of-two path. The flag is restored
    // before any ASSERT can return early and leave it cleared.
    GLboolean saved = __GLEW_ARB_texture_non_power_of_two;
    __GLEW_ARB_texture_non_power_of_two = GL_FALSE;
    write_quarters("quarters_pot", 100, 60);
    const std::vector<unsigned char> column = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255};
    write_png("thin", 1, 3, column);
    Image* image = load_image_center("quarters_pot", false);
    Image* thin = load_image("thin", 0.0f, 0.0f, false);
    __GLEW_ARB_texture_non_power_of_two = saved;
    ASSERT_NE(image, nullptr);
    ASSERT_NE(thin, nullptr);

    image->draw(400, 300);
    expect_quarters(350, 270, 450, 330, false, "resampled");
    // Scaled 20 times, each of the three rows takes about 20 pixels: red, the first row, at the
    // top, blue at the bottom and black below y 100.
    thin->draw(100, 100, 0.0, 20.0, 20.0);
    EXPECT_TRUE(near(window.pixel(110, 157), 255, 0, 0));
    EXPECT_TRUE(near(window.pixel(110, 102), 0, 0, 255));
    EXPECT_TRUE(near(window.pixel(110, 98), 0, 0, 0));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ImageFiles, CacheKeepsTheFirstLoad) {
    write_quarters("cached", 100, 60);
    // The first load fixes the cached image's hotspot and its linear setting.
    Image* first = load_image("cached", 3.0f, 4.0f, true);
    ASSERT_NE(first, nullptr);
    // A second load by the same name returns the cached object and ignores the new hotspot and
    // linear flag.
    EXPECT_EQ(load_image("cached", 9.0f, 9.0f, false), first);
    EXPECT_EQ(first->hotspot_x, 3.0f);
    EXPECT_TRUE(first->linear);
    // load_image_center also hits the cache, yet the hotspot_y check after it expects the centre,
    // 30 for a height of 60, in place of the 4 given first.
    EXPECT_EQ(load_image_center("cached", false), first);
    EXPECT_EQ(first->hotspot_y, 30.0f);

    // A missing file is not remembered: it may appear later.
    testing::internal::CaptureStdout();
    EXPECT_EQ(load_image("later", 0.0f, 0.0f, false), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(image_cache.count("later"), 0u);
    write_quarters("later", 4, 4);
    EXPECT_NE(load_image("later", 0.0f, 0.0f, false), nullptr);

    // A file that does not decode is reported once and draws nothing.
    dir.write("data/gfx/broken.png", "not a picture");
    testing::internal::CaptureStdout();
    Image* broken = load_image_center("broken", false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not load data/gfx/broken.png\n");
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(load_image("broken", 0.0f, 0.0f, false), broken);
    broken->draw(400, 300, 0.0, 10.0, 10.0);
    EXPECT_TRUE(near(window.pixel(400, 300), 0, 0, 0));

    // Names that would leave the picture folder are not found.
    write_quarters("../outside", 4, 4);
    testing::internal::CaptureStdout();
    // The name with an embedded NUL is 8 bytes long. Cut at the NUL it would match the cached
    // "cached", and it must not.
    for (const std::string& name : {std::string("../outside"), std::string("/tmp/outside"),
                                    std::string("a\\b"), std::string("cached\0x", 8)})
        EXPECT_EQ(load_image(name, 0.0f, 0.0f, false), nullptr) << name;
    // Position 0 means the report for "../outside" is the first thing printed.
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("Invalid resource name: ../outside\n"),
              0u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ImageFiles, MapObjectIconsAreCentredImages) {
    write_quarters("icon_test", 20, 10);
    Map map;
    MapObject* object = map.add_object("marker", glm::vec3(0.0f));
    // An object with no icon name gets null. Once named, its icon loads centred (20 x 10 gives 10
    // and 5) with linear filtering.
    EXPECT_EQ(get_icon(*object), nullptr);
    object->icon = "icon_test";
    Image* icon = get_icon(*object);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->hotspot_x, 10.0f);
    EXPECT_EQ(icon->hotspot_y, 5.0f);
    EXPECT_TRUE(icon->linear);
    // A relative path out of the picture folder gets null. Its printed report is captured and
    // thrown away.
    object->icon = "../gfx/icon_test";
    testing::internal::CaptureStdout();
    EXPECT_EQ(get_icon(*object), nullptr);
    testing::internal::GetCapturedStdout();
}

// Looking for the frame after the last is no error and prints nothing; a
// frame that is there but does not load is reported and ends the cycle.
TEST_F(ImageFiles, WalkCycleStopsAtTheFirstMissingFrame) {
    // Frames are named as the name plus a four-digit index plus .vox. "gappy" lacks frame 3, and
    // frame 1 of "broken" is cut to 10 bytes.
    std::string box = test_support::make_box_voxel(2, 2, 2);
    auto frame = [](const char* name, int n) {
        char path[64];
        std::snprintf(path, sizeof(path), "data/gfx/%s%04d.vox", name, n);
        return std::string(path);
    };
    for (int n = 0; n < 12; n++) {
        dir.write(frame("walk", n), box);
        if (n != 3)
            dir.write(frame("gappy", n), box);
    }
    dir.write(frame("broken", 0), box);
    dir.write(frame("broken", 1), box.substr(0, 10));
    dir.write(frame("broken", 2), box);
    testing::internal::CaptureStdout();
    VoxelAnimation* walk = load_voxel_animation("walk", 0.15f);
    VoxelAnimation* gappy = load_voxel_animation("gappy", 0.1f);
    // With no frames at all, the result is an empty animation, not null.
    VoxelAnimation* none = load_voxel_animation("nowalk", 0.1f);
    VoxelAnimation* broken = load_voxel_animation("broken", 0.1f);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(walk->frames.size(), 12u);
    EXPECT_EQ(walk->frame_time, 0.15f);
    EXPECT_EQ(gappy->frames.size(), 3u);
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->frames.empty());
    EXPECT_EQ(broken->frames.size(), 1u);
    EXPECT_EQ(printed, "Loaded animation walk, frames: 12\n"
                       "Loaded animation gappy, frames: 3\n"
                       "Loaded animation nowalk, frames: 0\n"
                       "Invalid voxel file (data/gfx/broken0001.vox)\n"
                       "Loaded animation broken, frames: 1\n");
    // The caller owns each returned animation.
    delete walk;
    delete gappy;
    delete none;
    delete broken;
}
