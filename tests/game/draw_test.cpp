// The game screen inside the real GameManager: frames of a game fed by the
// dispatch, drawn on Mesa's software GL and read back.

// Xlib's macros (None, Bool) break GoogleTest's headers when they come first.
#include "game_draw_fixture.h"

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
