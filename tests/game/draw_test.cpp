// The game screen inside the real GameManager: frames of a game fed by the
// dispatch, drawn on Mesa's software GL and read back.

// Xlib's macros (None, Bool) break GoogleTest's headers when they come first.
#include "game_draw_fixture.h"

#include "client/voxel_model.h"
#include "game/projectiles.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace game_test;

TEST_F(GameDrawTest, WithoutTheSkyPictureTheFrameIsStillCleared) {
    Image* sky = skybox_image;
    skybox_image = nullptr;
    frame();
    skybox_image = sky;
    // Connecting: nothing in the world, no sky; no stale pixels either.
    EXPECT_EQ(magenta_pixels(), 0);
    EXPECT_TRUE(test_support::near(pixel(400, 300), CLEAR.r, CLEAR.g, CLEAR.b, 3));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GameDrawTest, AGameDrawsItsWorldPlayersAndHud) {
    load_map();
    spawn(LOCAL_ID, "tester", World::TEAM_1);
    spawn(1, "other", World::TEAM_2, glm::vec3(40.0f, 60.0f, 0.0f));
    for (int type = 0; type < 5; type++) {
        CreateEntity create;
        create.id = uint8_t(type);
        create.entity_type = uint8_t(type);
        game->receive(create);
        ChangeEntity change;
        change.id = uint8_t(type);
        change.team = World::TEAM_2;
        change.carrier = 255;
        change.position = glm::vec3(-120.0f + 60.0f * float(type), -40.0f, 0.0f);
        if (type == World::ENTITY_MODEL) {
            change.model = "testfloor";
            change.scale = 0.25f;
            change.health = 30;
        }
        game->receive(change);
    }
    HPPacket hp;
    hp.hp = 100;
    game->receive(hp);
    BuildBlocks blocks;
    blocks.blocks.resize(1);
    blocks.blocks[0].position = glm::vec3(0.0f, 60.0f, 16.0f);
    blocks.blocks[0].color = RGBColor(0, 255, 0);
    game->receive(blocks);
    // Shots and a death in view, then a few frames.
    ServerShootPacket shot;
    shot.id = 1;
    shot.position = glm::vec3(40.0f, 60.0f, 40.0f);
    shot.direction = glm::vec3(-1.0f, 0.0f, 0.0f);
    game->receive(shot);
    for (int i = 0; i < 10; i++)
        frame();
    KillPacket kill;
    kill.id = 1;
    game->receive(kill);
    scene->aim_x = 400.0f;
    scene->aim_y = 300.0f;
    scene->hit_time = 0.0f;
    scene->heal_time = 0.0f;
    scene->hud->shown_hp = 100.0f;
    for (int i = 0; i < 10; i++)
        frame();

    EXPECT_EQ(magenta_pixels(), 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The floor under the player, lit grey, not the clear colour.
    EXPECT_FALSE(test_support::near(pixel(400, 250), CLEAR.r, CLEAR.g, CLEAR.b, 10));
    // The health bar: its red half-transparent over the floor.
    test_support::Pixel bar = pixel(330, 30);
    EXPECT_GT(bar.r, bar.g + 40) << bar.r << " " << bar.g << " " << bar.b;
    if (HasFailure() || std::getenv("ZK_SAVE_FRAMES"))
        save_png((std::filesystem::temp_directory_path() / "zk-game-draw.png").string());

    // The chase camera over the same world, and the map view.
    scene->set_locked_camera(true);
    for (int i = 0; i < 5; i++)
        frame();
    scene->hud->map_view = true;
    frame();
    EXPECT_EQ(magenta_pixels(), 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GameDrawTest, ASpawnPointWhirlsInItsTeamsColour) {
    join();
    auto greens = [](int r, int g, int b) { return g > r + 50 && g > b + 50; };
    auto blues = [](int r, int g, int b) { return b > r + 50 && b > g + 50; };
    for (int i = 0; i < 5; i++)
        frame();
    int green_before = count_pixels(greens), blue_before = count_pixels(blues);

    CreateEntity create;
    create.id = 7;
    create.entity_type = World::ENTITY_SPAWN_POINT;
    game->receive(create);
    ChangeEntity change;
    change.id = 7;
    change.team = World::TEAM_1;
    change.carrier = 255;
    change.position = glm::vec3(80.0f, -40.0f, 0.0f);
    game->receive(change);
    for (int i = 0; i < 5; i++)
        frame();
    int green = count_pixels(greens) - green_before;
    int blue = count_pixels(blues) - blue_before;
    EXPECT_GT(green, 200) << "team 1's cubes";
    EXPECT_LT(blue, green / 10);

    change.team = World::TEAM_2;
    game->receive(change);
    for (int i = 0; i < 5; i++)
        frame();
    EXPECT_GT(count_pixels(blues) - blue_before, 200) << "team 2's cubes";
    EXPECT_LT(count_pixels(greens) - green_before, green / 10);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    if (HasFailure() || std::getenv("ZK_SAVE_FRAMES"))
        save_png((std::filesystem::temp_directory_path() / "zk-spawn-whirl.png").string());
}

TEST_F(GameDrawTest, ARocketLeavesAFieryTrailAndBeamsWithoutAModelAreSkipped) {
    join();
    scene->config->smoke = true;
    auto orange = [](int r, int g, int b) { return r > g + 40 && g > b + 25; };
    for (int i = 0; i < 5; i++)
        frame();
    int before = count_pixels(orange);
    new Game::Rocket(scene, glm::vec3(-200.0f, -60.0f, 60.0f), glm::vec3(1.0f, 0.0f, 0.0f),
                     nullptr);
    for (int i = 0; i < 20; i++)
        frame();
    EXPECT_GT(count_pixels(orange) - before, 300);
    if (HasFailure() || std::getenv("ZK_SAVE_FRAMES"))
        save_png((std::filesystem::temp_directory_path() / "zk-rocket-trail.png").string());

    // A laser beam whose model is missing, or has no length to stretch, is
    // not drawn; the frame goes on.
    VoxelModel* tracer = lazertracer_model;
    VoxelFile empty(0, 0, 0);
    VoxelModel flat(&empty);
    for (VoxelModel* model : {static_cast<VoxelModel*>(nullptr), &flat}) {
        lazertracer_model = model;
        new Game::LazerTracer(scene, glm::vec3(0.0f, 0.0f, 40.0f), glm::vec3(1.0f, 0.0f, 0.0f),
                              nullptr);
        new Game::LazerTracer(scene, glm::vec3(0.0f, 0.0f, 40.0f), glm::vec3(0.0f), nullptr);
        frame();
    }
    lazertracer_model = tracer;
    EXPECT_EQ(magenta_pixels(), 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
