// The ambient occlusion pass over a fixed scene: a floor meeting a wall, a
// block standing on the floor and one floating well in front of the wall.
// It must darken the creases and contacts and leave flat ground and the
// wall behind a silhouette alone.

#include "manager_fixture.h"

#include "client/shader.h"
#include "support/gl_window.h"
#include "support/occlusion_scene.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <vector>

using namespace test_support;

namespace {

struct Frame {
    int width, height;
    std::vector<unsigned char> rgb;
    const unsigned char* at(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
    bool is(int x, int y, const int color[3]) const {
        const unsigned char* p = at(x, y);
        return p[0] == color[0] && p[1] == color[1] && p[2] == color[2];
    }
};

Frame read_frame(int width, int height) {
    Frame frame{width, height, std::vector<unsigned char>(size_t(width) * height * 3)};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, frame.rgb.data());
    return frame;
}

// Mean darkening (before minus after, over the three channels) of the
// pixels `pick` chooses in the frame before the pass; NAN when none.
template <class Pick>
double darkening(const Frame& before, const Frame& after, Pick pick, int* count = nullptr) {
    double sum = 0.0;
    int n = 0;
    for (int y = 0; y < before.height; y++)
        for (int x = 0; x < before.width; x++) {
            if (!pick(x, y))
                continue;
            for (int c = 0; c < 3; c++)
                sum += double(before.at(x, y)[c]) - double(after.at(x, y)[c]);
            n++;
        }
    if (count)
        *count = n;
    return n ? sum / (3.0 * n) : NAN;
}

// Counts of one colour's pixels over every rectangle of a frame, from
// prefix sums, so that "is it near" costs the same for any radius.
class ColorCount {
public:
    ColorCount(const Frame& f, const int color[3])
        : width(f.width), height(f.height), sums(size_t(f.width + 1) * (f.height + 1), 0) {
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                sums[index(x + 1, y + 1)] = (f.is(x, y, color) ? 1 : 0) + sums[index(x, y + 1)] +
                                            sums[index(x + 1, y)] - sums[index(x, y)];
    }

    // Whether any such pixel lies within `radius` pixels of (x, y).
    bool near(int x, int y, int radius) const {
        int x0 = std::max(0, x - radius), y0 = std::max(0, y - radius);
        int x1 = std::min(width, x + radius + 1), y1 = std::min(height, y + radius + 1);
        return sums[index(x1, y1)] - sums[index(x0, y1)] - sums[index(x1, y0)] +
                   sums[index(x0, y0)] >
               0;
    }

private:
    size_t index(int x, int y) const { return size_t(y) * (width + 1) + x; }
    int width, height;
    std::vector<int> sums;
};

void save_frame(const Frame& frame, const std::string& path) {
    stbi_flip_vertically_on_write(1);
    stbi_write_png(path.c_str(), frame.width, frame.height, 3, frame.rgb.data(), frame.width * 3);
    std::fprintf(stderr, "Saved %s\n", path.c_str());
}

// The scene as drawn, and after the pass.
struct Pass {
    Frame before, after;
};

Pass pass_over_scene(GameManager* manager) {
    int w = manager->window_width, h = manager->window_height;
    glViewport(0, 0, w, h);
    draw_scene(w, h);
    Pass pass{read_frame(w, h), {}};
    manager->post_process(ZNEAR, ZFAR);
    pass.after = read_frame(w, h);
    return pass;
}

class AmbientOcclusion : public ManagerFixture, public testing::WithParamInterface<int> {};

} // namespace

TEST_P(AmbientOcclusion, DarkensCreasesAndContactsOnly) {
    start("[client]\ngraphics = 1\nvsync = false\nsamples = " + std::to_string(GetParam()) + "\n");
    ASSERT_NE(ssao_shader, nullptr);
    ASSERT_TRUE(ssao_shader->linked);
    Pass pass = pass_over_scene(manager);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const Frame& before = pass.before;
    const Frame& after = pass.after;
    int h = before.height;

    const ColorCount floor(before, FLOOR), wall(before, WALL), standing(before, STANDING),
        floating(before, FLOATING);
    int contact_count = 0, flat_count = 0, halo_count = 0;
    // Floor in the few pixels below the standing block's silhouette.
    double contact = darkening(
        before, after,
        [&](int x, int y) {
            return before.is(x, y, FLOOR) && y + 4 < h && before.is(x, y + 4, STANDING);
        },
        &contact_count);
    // Floor and wall far from any other surface.
    double flat = darkening(
        before, after,
        [&](int x, int y) {
            if (!(before.is(x, y, FLOOR) || before.is(x, y, WALL)))
                return false;
            const ColorCount& other = before.is(x, y, FLOOR) ? wall : floor;
            return !other.near(x, y, 40) && !standing.near(x, y, 40) && !floating.near(x, y, 40);
        },
        &flat_count);
    // Wall right around the floating block's silhouette.
    double halo = darkening(
        before, after,
        [&](int x, int y) {
            return before.is(x, y, WALL) && floating.near(x, y, 12) && !floor.near(x, y, 30);
        },
        &halo_count);
    bool ok = contact >= 10.0 && std::fabs(flat) <= 2.0 && halo <= 3.0;
    if (!ok) {
        save_frame(before, "/tmp/ssao_before.png");
        save_frame(after, "/tmp/ssao_after.png");
    }
    EXPECT_GT(contact_count, 50);
    EXPECT_GT(flat_count, 1000);
    EXPECT_GT(halo_count, 50);
    EXPECT_GE(contact, 10.0);
    EXPECT_LE(std::fabs(flat), 2.0);
    EXPECT_LE(halo, 3.0);
    std::printf("contact %.2f (%d px), flat %.2f (%d px), halo %.2f (%d px)\n", contact,
                contact_count, flat, flat_count, halo, halo_count);
}

INSTANTIATE_TEST_SUITE_P(Samples, AmbientOcclusion, testing::Values(0, 4));

// A program that did not link leaves the frame as drawn.
TEST_F(ManagerFixture, BrokenOcclusionShaderLeavesTheFrame) {
    dir.write("data/shaders/ssao.vert", "void main() { gl_Position = ftransform(); }\n");
    dir.write("data/shaders/ssao.frag", "void main() { not glsl }\n");
    testing::internal::CaptureStdout();
    start("[client]\ngraphics = 1\nsamples = 0\nvsync = false\n", false);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Compile error in 35632:"), std::string::npos) << printed;
    ASSERT_NE(ssao_shader, nullptr);
    EXPECT_FALSE(ssao_shader->linked);
    Pass pass = pass_over_scene(manager);
    EXPECT_TRUE(pass.before.rgb == pass.after.rgb);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
