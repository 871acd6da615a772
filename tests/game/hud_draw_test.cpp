// The HUD in drawn frames of a game fed by the dispatch: the health bar,
// the palette grid, the map timer, and a HUD whose assets are missing.

// Xlib's macros (None, Bool) break GoogleTest's headers when they come first.
#include "game_draw_fixture.h"

#include "client/voxel_model.h"
#include "text/fonts.h"
#include "world/voxel.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace game_test;

namespace {

class HudDrawTest : public GameDrawTest {
protected:
    // On the test map as a living team-1 player holding `tool`.
    void join(int tool = World::TOOL_HANDGUN) {
        load_map();
        spawn(LOCAL_ID, "tester", World::TEAM_1);
        set_tool(LOCAL_ID, tool);
        settle();
    }

    // A few frames, so the camera is where it stays; no screen flashes.
    void settle(int frames = 5) {
        for (int i = 0; i < frames; i++) {
            scene->hit_time = 0.0f;
            scene->heal_time = 0.0f;
            frame();
        }
    }

    void save_on_failure(const std::string& name) {
        if (HasFailure() || std::getenv("ZK_SAVE_FRAMES"))
            save_png((std::filesystem::temp_directory_path() / name).string());
    }

    static int distance(const test_support::Pixel& a, const test_support::Pixel& b) {
        return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
    }
};

} // namespace

TEST_F(HudDrawTest, HealthBarIsRedAndAsWideAsTheHealthUpToAHundred) {
    join();
    struct Case {
        int hp, half_width;
    };
    for (Case c : {Case{100, 100}, Case{50, 50}, Case{250, 100}, Case{1, 1}}) {
        SCOPED_TRACE(c.hp);
        scene->hud->set_hp(c.hp);
        scene->hud->shown_hp = float(c.hp);
        settle(1);
        // Below the "HP" text, over the floor: the floor is one colour there,
        // so the bar's half-transparent red shows as one blend.
        const int y = 27;
        test_support::Pixel floor = pixel(400 - 140, y);
        ASSERT_EQ(distance(floor, pixel(400 + 140, y)), 0) << "the floor is even";
        int r = (210 * 127 + floor.r * 128) / 255, g = (72 * 127 + floor.g * 128) / 255,
            b = (72 * 127 + floor.b * 128) / 255;
        int covered = 0;
        for (int x = 400 - 130; x < 400 + 130; x++) {
            test_support::Pixel p = pixel(x, y);
            if (distance(p, floor) > 10) {
                covered++;
                EXPECT_TRUE(test_support::near(p, r, g, b, 4))
                    << x << ": " << p.r << " " << p.g << " " << p.b;
            }
        }
        EXPECT_NEAR(covered, 2 * c.half_width, 2);
    }
    // Spectators and the dead have no bar.
    KillPacket kill;
    kill.id = LOCAL_ID;
    kill.killer = LOCAL_ID;
    game->receive(kill);
    scene->hud->shown_hp = 100.0f;
    settle(1);
    EXPECT_EQ(distance(pixel(400 - 90, 27), pixel(400 - 140, 27)), 0);
    save_on_failure("zk-hud-health.png");
}

TEST_F(HudDrawTest, PaletteGridShowsEveryPaletteColourAndFramesTheCursor) {
    join(World::TOOL_BLOCK);
    ASSERT_TRUE(scene->is_tool(World::TOOL_BLOCK));
    VoxelFile* shipped = palette_voxel;
    // The shipped palette, then the generated one that stands in for it.
    for (bool generated : {false, true}) {
        SCOPED_TRACE(generated ? "generated palette" : "shipped palette");
        if (generated)
            palette_voxel = nullptr;
        settle(1);
        int wrong = 0;
        for (int i = 0; i < 16; i++) {
            for (int j = 0; j < 16; j++) {
                const RGBColor& c = scene->hud->get_palette_color(j, i);
                test_support::Pixel p = pixel(637 + 9 * j + 4, 80 + 9 * (15 - i) + 4);
                if (!test_support::near(p, c.r, c.g, c.b, 1) && wrong++ < 5)
                    ADD_FAILURE() << "cell " << j << "," << i << ": " << p.r << " " << p.g << " "
                                  << p.b << " for " << int(c.r) << " " << int(c.g) << " "
                                  << int(c.b);
            }
        }
        EXPECT_EQ(wrong, 0);
        // The cursor at (8, 8): a grey frame of the scene time's pulse.
        int c = palette_cursor_grey(scene->time);
        EXPECT_TRUE(test_support::near(pixel(637 + 9 * 8 - 1, 80 + 9 * 7 + 4), c, c, c, 1));
        EXPECT_TRUE(test_support::near(pixel(637 + 9 * 8 + 4, 80 + 9 * 7 + 8), c, c, c, 1));
    }
    palette_voxel = shipped;
    save_on_failure("zk-hud-palette.png");

    // Without the Blocks tool there is no grid.
    set_tool(LOCAL_ID, World::TOOL_HANDGUN);
    settle(1);
    const RGBColor& c = scene->hud->get_palette_color(3, 3);
    EXPECT_FALSE(test_support::near(pixel(637 + 9 * 3 + 4, 80 + 9 * 12 + 4), c.r, c.g, c.b, 1));
}

TEST_F(HudDrawTest, TimerBoxShowsOnlyAfterATimerMessage) {
    join();
    // The box's dark panel, and the white digits on it, counted in its
    // place over a bright sky.
    auto box = [&] {
        int dark = 0, white = 0;
        for (int y = 562; y < 579; y++) {
            for (int x = 682; x < 779; x++) {
                test_support::Pixel p = pixel(x, y);
                if (std::max({p.r, p.g, p.b}) < 75)
                    dark++;
                else if (std::min({p.r, p.g, p.b}) > 200)
                    white++;
            }
        }
        return std::make_pair(dark, white);
    };
    settle(3);
    EXPECT_EQ(box().first, 0) << "before any timer message";
    TimerPacket timer;
    timer.time = 125.0f;
    game->receive(timer);
    settle(1);
    auto [dark, white] = box();
    EXPECT_GT(dark, 97 * 17 / 2);
    EXPECT_GT(white, 10) << "the time left";
    EXPECT_LT(white, 97 * 17 / 4);
    // A message that makes no sense changes nothing; the time running out
    // hides the box.
    timer.time = std::nanf("");
    game->receive(timer);
    settle(1);
    EXPECT_GT(box().first, 97 * 17 / 2);
    timer.time = 0.0f;
    game->receive(timer);
    settle(2);
    EXPECT_EQ(box().first, 0);
    save_on_failure("zk-hud-timer.png");
}

TEST_F(HudDrawTest, MissingModelsAndHostileTextDrawNothingBroken) {
    // Whatever happens, the next test has the game's models back.
    struct Shipped {
        VoxelModel *gun = gun_model, *block = block_model, *selfkill = selfkill_model,
                   *rpg = rpg_model;
        VoxelFile* palette = palette_voxel;
        ~Shipped() {
            gun_model = gun;
            block_model = block;
            selfkill_model = selfkill;
            rpg_model = rpg;
            palette_voxel = palette;
        }
    } shipped;
    // A gun without its "hud" point, and no block, self-kill or rocket
    // launcher model, nor a palette.
    VoxelFile pointless(3, 2, 2);
    pointless.set(0, 0, 0, 1);
    pointless.palette[1] = RGBColor(0, 255, 0);
    VoxelModel pointless_model(&pointless);
    gun_model = &pointless_model;
    block_model = nullptr;
    selfkill_model = nullptr;
    rpg_model = nullptr;
    palette_voxel = nullptr;

    join(World::TOOL_BLOCK);
    // A player whose name is a broken UTF-8 sequence kills with the gun and
    // chats a line of broken text far longer than any line.
    spawn(1, std::string(200, '\xc3') + "\xe2\x82", World::TEAM_2, glm::vec3(60.0f, 0.0f, 0.0f));
    set_tool(1, World::TOOL_HANDGUN);
    ServerChatPacket chat;
    chat.id = 1;
    chat.text = std::string(5000, '\xf0') + "\xff";
    game->receive(chat);
    chat.chat_type = CHAT_SERVER;
    game->receive(chat);
    KillPacket kill;
    kill.id = 1;
    kill.killer = 1;
    game->receive(kill);
    set_tool(1, World::TOOL_RPG);
    kill.id = LOCAL_ID;
    kill.killer = 1;
    game->receive(kill);
    kill.killer = 200; // nobody: the victim killed itself
    game->receive(kill);
    ASSERT_EQ(scene->hud->kill_lines.size(), 3u);
    EXPECT_EQ(scene->hud->kill_lines[0].model, &pointless_model);
    EXPECT_EQ(scene->hud->kill_lines[1].model, nullptr);
    EXPECT_EQ(scene->hud->kill_lines[2].right, "");
    EXPECT_LE(scene->hud->chat_lines.back().text.size(), 255u);
    EXPECT_LE(scene->get_character(1)->name.size(), 64u);
    // Alive again with the Blocks tool, the lists and the map view too.
    spawn(LOCAL_ID, "tester", World::TEAM_1);
    set_tool(LOCAL_ID, World::TOOL_BLOCK);
    settle(2);
    scene->hud->show_lists = true;
    settle(1);
    scene->hud->show_lists = false;
    scene->hud->map_view = true;
    settle(1);
    scene->hud->map_view = false;
    settle(1);

    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const RGBColor& first = scene->hud->get_palette_color(0, 15);
    EXPECT_TRUE(test_support::near(pixel(641, 84), first.r, first.g, first.b, 1));
    save_on_failure("zk-hud-missing.png");
}

// Chat lines stack up from (25, 90), newest lowest, each in its colours on
// its panel; kill lines run down from (25, 575); another player's name
// floats above the player in the team colour lightened.
TEST_F(HudDrawTest, ChatLinesAndNamesShowInTheirColours) {
    join();
    spawn(1, "other", World::TEAM_2, glm::vec3(40.0f, 60.0f, 0.0f));
    scene->hud->add_chat("SERVER SAYS HELLO");
    ServerChatPacket chat;
    chat.id = 1;
    chat.chat_type = CHAT_ALL;
    chat.text = "HELLO FROM THE OTHER SIDE";
    game->receive(chat);
    scene->hud->add_kill(scene->get_character(LOCAL_ID), scene->get_character(1));
    // Until the other player has faded in fully.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (scene->get_character(1)->visibility < 1.0f &&
           std::chrono::steady_clock::now() < deadline)
        settle(1);

    auto count = [](int x, int y, int w, int h, const RGBColor& color) {
        std::vector<unsigned char> data(size_t(w) * h * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
        int n = 0;
        for (size_t i = 0; i < data.size(); i += 4)
            n += std::abs(data[i] - color.r) <= 8 && std::abs(data[i + 1] - color.g) <= 8 &&
                 std::abs(data[i + 2] - color.b) <= 8;
        return n;
    };
    RGBColor name = get_team_color(World::TEAM_2);
    name.multiply(1.5f);
    RGBColor body = white_color;
    body.mix(name, 0.2f);
    EXPECT_GT(count(25, 80, 120, 20, name), 30);
    EXPECT_GT(count(60, 80, 400, 20, body), 60);
    EXPECT_EQ(count(25, 80, 400, 20, server_color), 0);
    EXPECT_GT(count(25, 105, 400, 20, server_color), 60);
    EXPECT_EQ(count(25, 105, 400, 20, name), 0);

    // The kill line at the top: both names in white, the gun between them.
    BoundingBox killer = fixedsys_font->get_box(scene->hud->kill_lines.back().left);
    int gap = int(killer.upper.x - killer.lower.x);
    EXPECT_GT(count(25, 565, gap, 20, white_color), 20);
    EXPECT_EQ(count(25 + gap + 6, 565, 34, 20, white_color), 0);
    EXPECT_GT(count(25 + gap + 50, 565, 60, 20, white_color), 20);

    Game::Character* other = scene->get_character(1);
    ASSERT_NE(other, nullptr);
    float x = 0.0f, y = 0.0f;
    ASSERT_TRUE(
        scene->camera.project(other->get_position(true) + glm::vec3(0.0f, 0.0f, 60.0f), x, y));
    ASSERT_GT(other->visibility, 0.99f);
    RGBColor tag = get_team_color(World::TEAM_2);
    tag.mix(white_color, 0.6f);
    EXPECT_GT(count(int(x) - 40, int(y) + 6, 80, 20, tag), 20);
    EXPECT_EQ(count(int(x) - 40, int(y) - 40, 80, 40, tag), 0);
    save_on_failure("zk-hud-chat.png");
}
