#include "client/block_batch.h"
#include "client/draw.h"
#include "game/world_objects.h"
#include "support/gl_window.h"
#include "world/map.h"

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using test_support::GLWindow;
using test_support::near;

namespace {

// The batch's regions are 256 units wide: the field straddles the border at
// x = 256 and the blocks there share faces across it.
constexpr float BORDER = BlockBatch::REGION_CELLS * World::BLOCK_SIZE;

glm::vec3 cell(int x, int y, int z) {
    return glm::vec3(BORDER + (float(x) + 0.5f) * 32.0f, (float(y) + 0.5f) * 32.0f,
                     (float(z) + 0.5f) * 32.0f);
}

// Built blocks drawn by a client world, against the same blocks drawn one
// cube at a time as each block drew itself before they were batched: the
// game's projection, lit and depth-tested, seen from above at an angle so
// that tops and two sides show.
class BlockBatchDraw : public ::testing::Test {
protected:
    void SetUp() override {
        ZK_REQUIRE_GL(window);
        set_client_gl_state();
        projection = glm::perspective(glm::radians(50.0f), 4.0f / 3.0f, 50.0f, 3000.0f);
        view = glm::lookAt(cell(0, 0, 0) + glm::vec3(-330.0f, -420.0f, 380.0f), cell(0, 0, 0),
                           glm::vec3(0.0f, 0.0f, 1.0f));
    }

    void TearDown() override {
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        if (HasFailure()) {
            std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
            window.save_png(testing::TempDir() + "block_batch_" + name + ".png");
        }
    }

    void begin_frame() {
        window.clear(0.1f, 0.1f, 0.1f);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(glm::value_ptr(projection));
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(glm::value_ptr(view));
        setup_lighting();
        glEnable(GL_LIGHTING);
        glEnable(GL_DEPTH_TEST);
    }

    void end_frame() {
        glDisable(GL_LIGHTING);
        glDisable(GL_DEPTH_TEST);
    }

    std::vector<unsigned char> draw_batched() {
        begin_frame();
        world.draw(projection * view);
        end_frame();
        return window.read_all();
    }

    // Every live block as its own cube on its transform.
    std::vector<unsigned char> draw_one_by_one() {
        begin_frame();
        for (World::WorldObject* object : world.objects) {
            auto* block = dynamic_cast<Game::BlockObject*>(object);
            if (block == nullptr || block->destroyed)
                continue;
            RGBColor shade = block->get_draw_color();
            glm::vec3 centre = block->get_position(true);
            glPushMatrix();
            glTranslatef(centre.x, centre.y, centre.z);
            draw_cube(0.0f, 0.0f, 0.0f, World::BLOCK_SIZE, shade.r, shade.g, shade.b, 255);
            glPopMatrix();
        }
        end_frame();
        return window.read_all();
    }

    // The batched frame matches the one drawn block by block but for
    // rounding along edges: a few pixels of all those the blocks cover.
    void expect_same_picture(const std::string& what) {
        std::vector<unsigned char> batched = draw_batched();
        std::vector<unsigned char> single = draw_one_by_one();
        int covered = 0, differing = 0;
        for (size_t i = 0; i < single.size(); i += 4) {
            bool background =
                near(test_support::Pixel{single[i], single[i + 1], single[i + 2]}, 25, 25, 25, 1);
            covered += background ? 0 : 1;
            for (int c = 0; c < 3; c++) {
                if (std::abs(int(batched[i + c]) - int(single[i + c])) > 4) {
                    differing++;
                    break;
                }
            }
        }
        EXPECT_GT(covered, 1000) << what;
        EXPECT_LE(differing, covered / 1000) << what << ": " << differing << " of " << covered;
    }

    // Where the centre of a block's top face lands in the window.
    void top_pixel(const glm::vec3& centre, int& x, int& y) const {
        glm::vec4 clip = projection * view * glm::vec4(centre + glm::vec3(0, 0, 16), 1.0f);
        x = int((clip.x / clip.w * 0.5f + 0.5f) * float(window.width));
        y = int((clip.y / clip.w * 0.5f + 0.5f) * float(window.height));
    }

    GLWindow window;
    Game::ClientWorld world;
    glm::mat4 projection, view;
};

} // namespace

TEST_F(BlockBatchDraw, FieldLooksAsDrawnBlockByBlock) {
    // A wall across the region border, a tower on it, a 2 x 2 x 2 lump,
    // a lone block, one set off the grid by 10 units and a damaged one.
    for (int x = -3; x < 4; x++)
        new Game::BlockObject(&world, cell(x, 0, 0), RGBColor(200, 40 + 20 * (x + 3), 40));
    for (int z = 1; z < 4; z++)
        new Game::BlockObject(&world, cell(0, 0, z), RGBColor(40, 60 * z, 200));
    for (int i = 0; i < 8; i++)
        new Game::BlockObject(&world, cell(-3 + i % 2, 3 + i / 2 % 2, i / 4), RGBColor(30, 180, 30 * i));
    new Game::BlockObject(&world, cell(3, 4, 0), RGBColor(250, 250, 250));
    new Game::BlockObject(&world, cell(2, -3, 0) + glm::vec3(10.0f, 0.0f, 0.0f), RGBColor(250, 200, 0));
    auto* damaged = new Game::BlockObject(&world, cell(-1, -3, 0), RGBColor(200, 100, 0));
    damaged->apply_damage(4.0f, nullptr);
    expect_same_picture("field");
    // Fewer quads than six per block: the faces between touching blocks.
    EXPECT_LT(world.blocks.drawn_quads, 6u * world.blocks.size());

    // Damage darkens it in the next frame.
    int x, y;
    top_pixel(cell(-1, -3, 0), x, y);
    draw_batched();
    test_support::Pixel before = window.pixel(x, y);
    damaged->apply_damage(4.0f, nullptr);
    draw_batched();
    EXPECT_LT(window.pixel(x, y).r, before.r - 30);
    expect_same_picture("damaged");
}

TEST_F(BlockBatchDraw, HiddenSharedFaceLeavesThePictureAlone) {
    // Two blocks side by side across the region border, and on top of each
    // other: the faces they share are left out.
    new Game::BlockObject(&world, cell(-1, 0, 0), RGBColor(220, 30, 30));
    new Game::BlockObject(&world, cell(0, 0, 0), RGBColor(30, 30, 220));
    // Drawn without a frustum, every side is sent.
    world.blocks.draw();
    EXPECT_EQ(world.blocks.drawn_quads, 10u);
    EXPECT_EQ(world.blocks.drawn_regions, 2u);
    expect_same_picture("side by side");
    new Game::BlockObject(&world, cell(0, 0, 1), RGBColor(30, 220, 30));
    world.blocks.draw();
    EXPECT_EQ(world.blocks.drawn_quads, 14u);
    expect_same_picture("stacked");
}

TEST_F(BlockBatchDraw, ChangesShowInTheNextFrame) {
    std::vector<Game::BlockObject*> row;
    for (int x = -4; x < 4; x++)
        row.push_back(new Game::BlockObject(&world, cell(x, 0, 0), RGBColor(60, 60 + 20 * (x + 4), 200)));
    expect_same_picture("row");

    // Built: its colour is where its top is, in the very next frame.
    int x, y;
    top_pixel(cell(0, 0, 1), x, y);
    draw_batched();
    EXPECT_FALSE(near(window.pixel(x, y), 250, 20, 20, 60));
    auto* built = new Game::BlockObject(&world, cell(0, 0, 1), RGBColor(250, 20, 20));
    draw_batched();
    test_support::Pixel top = window.pixel(x, y);
    EXPECT_GT(top.r, 150);
    EXPECT_LT(top.g, 40);
    expect_same_picture("built");

    // Removed: gone in the next frame, and the faces it covered show again,
    // the block beyond the region border included.
    built->destroy();
    draw_batched();
    EXPECT_FALSE(near(window.pixel(x, y), top.r, top.g, top.b, 30));
    expect_same_picture("removed on top");
    // The side of the first block beyond the border faces the camera.
    row[3]->destroy();
    expect_same_picture("removed at the border");

    // Many in one frame, as an explosion takes them: each region is built
    // again once.
    for (int i = 0; i < 8; i += 2)
        row[i]->destroy();
    draw_batched();
    EXPECT_EQ(world.blocks.rebuilt_regions, 2u);
    EXPECT_EQ(world.blocks.size(), 3u);
    expect_same_picture("removed together");

    // A new map deletes the blocks without destroying them.
    MapFile empty;
    world.set_map(empty);
    EXPECT_EQ(world.blocks.size(), 0u);
    draw_batched();
    EXPECT_EQ(window.count_near(0, 0, 800, 600, 25, 25, 25, 1), 800 * 600);
}

TEST(BlockBatch, KeepsItsBlocksWithoutAWindow) {
    // A client world without a GL context (the headless game) keeps its
    // blocks and never touches GL.
    BlockBatch batch;
    int a = 0, b = 0;
    batch.add(&a, glm::vec3(16.0f), RGBColor(1, 2, 3));
    batch.add(&a, glm::vec3(48.0f), RGBColor(1, 2, 3));
    batch.add(&b, glm::vec3(NAN, 0.0f, 0.0f), RGBColor(1, 2, 3));
    EXPECT_EQ(batch.size(), 1u);
    EXPECT_TRUE(batch.contains(&a));
    EXPECT_FALSE(batch.contains(&b));
    batch.set_color(&b, RGBColor());
    batch.remove(&b);
    batch.remove(&a);
    EXPECT_EQ(batch.size(), 0u);
}
