/*
 * Checks the client's drawing helpers two ways: vertex and outline builders by reading the floats
 * they fill, and immediate drawing by rendering into a GLWindow and sampling its pixels. The
 * geometry tests need no GL; the others go through ZK_REQUIRE_GL first. File reading and shader
 * building are checked for the messages they print and for leaving their outputs unchanged when
 * they fail.
 */
#include "client/draw.h"
#include "client/shader.h"
#include "support/gl_window.h"
#include "support/test_world.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <fstream>

using test_support::GLWindow;
using test_support::near;

TEST(DrawCube, FacesAreWoundOutwardWithTheModelsNormals) {
    float v[CUBE_VERTICES * CUBE_STRIDE];
    // The box runs from the origin to (1, 2, 3), so its centre is (0.5, 1, 1.5); colour bytes
    // become fractions, 255 to 1.0 at p[3] and 51 to 0.2 at p[5], and the normal sits at p[7] to
    // p[9].
    build_cube(v, 0, 0, 0, 1, 2, 3, 255, 0, 51, 255);
    const float normals[6][3] = {{0, 1, 0}, {0, -1, 0}, {0, 0, -1},
                                 {0, 0, 1}, {1, 0, 0},  {-1, 0, 0}};
    const glm::vec3 center(0.5f, 1.0f, 1.5f);
    for (int face = 0; face < 6; face++) {
        // Each face takes four consecutive vertices of CUBE_STRIDE floats, in the same order as
        // the normals table.
        const float* f = v + face * 4 * CUBE_STRIDE;
        glm::vec3 a(f[0], f[1], f[2]);
        glm::vec3 b(f[CUBE_STRIDE], f[CUBE_STRIDE + 1], f[CUBE_STRIDE + 2]);
        glm::vec3 c(f[2 * CUBE_STRIDE], f[2 * CUBE_STRIDE + 1], f[2 * CUBE_STRIDE + 2]);
        // Counter-clockwise seen from outside: the winding normal points away
        // from the centre.
        glm::vec3 winding = glm::cross(b - a, c - a);
        // The first corner lies on its face, so the vector from the centre to it has a positive
        // dot product with any outward-pointing normal.
        EXPECT_GT(glm::dot(winding, a - center), 0.0f) << "face " << face;
        for (int corner = 0; corner < 4; corner++) {
            const float* p = f + corner * CUBE_STRIDE;
            EXPECT_FLOAT_EQ(p[3], 1.0f);
            EXPECT_FLOAT_EQ(p[5], 0.2f);
            EXPECT_EQ(p[7], normals[face][0]);
            EXPECT_EQ(p[8], normals[face][1]);
            EXPECT_EQ(p[9], normals[face][2]);
        }
    }
}

TEST(DrawRoundedRect, RadiusZeroRepeatsTheCorners) {
    float p[ROUNDED_RECT_POINTS * 2];
    build_rounded_rect(p, 10, 20, 110, 70, 0);
    for (int i = 0; i < ROUNDED_RECT_POINTS; i++) {
        // With radius zero every arc collapses, so each point is one of the four corners.
        EXPECT_TRUE(p[i * 2] == 10 || p[i * 2] == 110) << i;
        EXPECT_TRUE(p[i * 2 + 1] == 20 || p[i * 2 + 1] == 70) << i;
    }
    build_rounded_rect(p, 0, 0, 100, 50, 5);
    // The first arc starts straight below its centre and turns 1.5 radians.
    EXPECT_NEAR(p[4], 95, 1e-4);
    EXPECT_NEAR(p[5], 0, 1e-4);
    // Point 2 is the arc's first point, at (95, 0) below its centre (95, 5); point 17 lies 15
    // steps on, so each step is 0.1 radians and the expected x is 95 + 5 sin 1.5, about 99.99.
    EXPECT_NEAR(p[4 + 15 * 2], 95 + 5 * std::cos(3 * M_PI / 2 + 1.5), 1e-3);
}

TEST(DrawHelpers, PixelsLandWhereExpected) {
    GLWindow window;
    ZK_REQUIRE_GL(window);
    window.setup_2d();
    window.clear(0, 0, 1);

    // The pointer is a black outline with a white fill: black at 7 and 11 along the diagonal,
    // white at 8 and 10, background at 12.
    draw_pointer(10.0f, 10.0f);
    EXPECT_TRUE(near(window.pixel(7, 7), 0, 0, 0));
    EXPECT_TRUE(near(window.pixel(11, 11), 0, 0, 0));
    EXPECT_TRUE(near(window.pixel(8, 8), 255, 255, 255));
    EXPECT_TRUE(near(window.pixel(10, 10), 255, 255, 255));
    EXPECT_TRUE(near(window.pixel(12, 12), 0, 0, 255));

    // Given a fill colour, the inside is red instead of white.
    draw_pointer(100.6f, 100.6f, 255, 0, 0);
    EXPECT_TRUE(near(window.pixel(98, 98), 0, 0, 0));
    EXPECT_TRUE(near(window.pixel(99, 99), 255, 0, 0));
    EXPECT_TRUE(near(window.pixel(97, 97), 0, 0, 255));

    draw_rounded_rect(200, 200, 300, 260, RGBColor(0, 255, 0), 255, 10.0f);
    EXPECT_TRUE(near(window.pixel(250, 230), 0, 255, 0));
    EXPECT_TRUE(near(window.pixel(201, 201), 0, 0, 255)); // the corner is cut off
    EXPECT_TRUE(near(window.pixel(250, 201), 0, 255, 0));

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 800, 0, 600, -100, 100);
    glMatrixMode(GL_MODELVIEW);
    // Culling is off, so the cube shows whatever its winding under this projection; a 20-unit cube
    // centred at x = 400 leaves 389, eleven pixels to the left, uncovered.
    glDisable(GL_CULL_FACE);
    draw_cube(glm::vec3(400, 300, 0), 20.0f, 255, 255, 0, 255);
    EXPECT_TRUE(near(window.pixel(400, 300), 255, 255, 0));
    EXPECT_TRUE(near(window.pixel(389, 300), 0, 0, 255));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // Only a failed run writes the framebuffer to a PNG in the test temporary directory.
    if (HasFailure())
        window.save_png(testing::TempDir() + "draw_helpers.png");
}

TEST(DrawHelpers, CubeIsLitByTheTwoLights) {
    GLWindow window;
    ZK_REQUIRE_GL(window);
    window.clear();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-2, 2, -1.5, 1.5, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    setup_lighting();
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_CULL_FACE);
    // Looking down -z at the z2 face: its inward normal faces the lights,
    // which shine downward, so it is lit above the ambient level.
    draw_cube(-1, -1, -1, 1, 1, 1, 200, 200, 200, 255);
    test_support::Pixel top = window.pixel(400, 300);
    glDisable(GL_LIGHTING);
    // The threshold works out to 200 * 0.6 + 10 = 130 in red.
    EXPECT_GT(top.r, int(200 * 0.6) + 10);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(ReadFile, TextModeTerminatesAndFailureLeavesOutputs) {
    test_support::TempDir dir;
    std::ofstream(dir.file("empty")).close();
    char* data = nullptr;
    unsigned int length = 7;
    // An empty file still succeeds: length becomes 0 and data holds a single terminating NUL,
    // which the caller frees with delete[].
    ASSERT_TRUE(read_file(dir.file("empty").c_str(), &data, &length, false));
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(data[0], '\0');
    delete[] data;

    data = nullptr;
    length = 7;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(read_file(dir.file("missing").c_str(), &data, &length, true));
    // A directory fails the same way as a missing file; each failure prints one line to stdout and
    // leaves data null and length at its sentinel 7.
    EXPECT_FALSE(read_file(dir.path.c_str(), &data, &length, true));
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "Could not load file " + dir.file("missing") + "\nCould not load file " +
                           dir.path + "\n");
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 7u);
}

TEST(Shader, ShippedProgramLinksAndBrokenOnesSayWhy) {
    GLWindow window;
    ZK_REQUIRE_GL(window);
    std::string source = std::getenv("ZK_SOURCE_DIR");
    testing::internal::CaptureStdout();
    Shader ssao(source + "/data/shaders/ssao.vert", source + "/data/shaders/ssao.frag");
    // The shipped program builds without printing anything, and setting a uniform the program
    // lacks raises no GL error.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(ssao.linked);
    ssao.bind();
    ssao.uniform("no_such_uniform", 800.0f, 600.0f);
    Shader::unbind();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    test_support::TempDir dir;
    std::ofstream(dir.file("bad.frag")) << "void main() { this is not glsl }\n";
    testing::internal::CaptureStdout();
    Shader broken(source + "/data/shaders/ssao.vert", dir.file("bad.frag"));
    std::string printed = testing::internal::GetCapturedStdout();
    // The fragment source fails to compile, the compile report is printed to stdout, and linked
    // stays false.
    EXPECT_NE(printed.find("Compile error in 35632:"), std::string::npos) << printed;
    EXPECT_FALSE(broken.linked);

    testing::internal::CaptureStdout();
    Shader missing(dir.file("none.vert"), dir.file("none.frag"));
    printed = testing::internal::GetCapturedStdout();
    // The missing vertex file is reported by its path, and the shader stays unlinked.
    EXPECT_NE(printed.find("Could not load file " + dir.file("none.vert")), std::string::npos);
    EXPECT_FALSE(missing.linked);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
