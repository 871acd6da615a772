// The main menu inside the real GameManager: what its buttons choose, the
// fade, the music, and its frame with and without the game's data.

// Xlib's macros (None, Bool) break GoogleTest's headers when they come first.
#include <gtest/gtest.h>

#include "audio/audio_manager.h"
#include "client/assets.h"
#include "client/image.h"
#include "client/manager.h"
#include "client/scene.h"
#include "game/main_menu.h"
#include "support/client_dir.h"
#include "support/client_scenes.h"
#include "support/gl_state_check.h"
#include "support/gl_window.h"
#include "support/test_world.h"
#include "text/fonts.h"

#include "support/x_display.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <physfs.h>
#include <string>
#include <vector>

namespace {

// A screen for the Editor button to choose in a build without editors.
class StandInScene : public Scene {
public:
    explicit StandInScene(GameManager* manager) : Scene(manager) {}
    void update(float) override {}
    void draw() override {}
};

// A quick, quiet start without the ambient occlusion pass.
constexpr const char* PLAIN_CONFIG = "[client]\ngraphics = 0\nsamples = 0\nvsync = false\n";

// Canvas points inside each button, clear of the captions' middle.
struct Point {
    int x, y;
};
constexpr Point OFFICIAL = {300, 320};
constexpr Point LOCAL = {300, 255};
constexpr Point EDITOR = {300, 190};

// One client for the whole suite, as in the program: the caches of
// pictures and models belong to its one GL context.
class MainMenuTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (shared != nullptr)
            return;
        // A display of its own, where nothing else takes the focus that
        // placing the pointer needs.
        static test_support::PrivateDisplay display;
        if (display.ok())
            setenv("DISPLAY", display.name.c_str(), 1);
        static test_support::TempDir dir;
        test_support::enter_client_dir(dir, PLAIN_CONFIG, test_support::GameData::LINKED);
        if (!PHYSFS_isInit())
            PHYSFS_init(nullptr);
        shared = new GameManager();
        test_support::keep_gl_driver_loaded();
        global_manager = shared;
        test_support::add_client_scenes(shared);
    }

    // The music's stream must stop before the process ends: OpenAL tears
    // itself down at exit under a streaming thread that still calls it.
    static void TearDownTestSuite() {
        if (shared == nullptr)
            return;
        delete shared->audio;
        shared->audio = nullptr;
    }

    // Makes the menu current, as at start.
    void SetUp() override {
        manager = shared;
        menu = dynamic_cast<MainMenu*>(manager->scenes.main_menu_scene);
        game = manager->scenes.game_scene;
        ASSERT_NE(menu, nullptr) << "the client starts at the main menu";
        ASSERT_NE(game, nullptr);
        manager->host = "play.example";
        manager->port = 7000;
        manager->next_scene = menu;
        manager->update();
        ASSERT_EQ(manager->scene, menu);
    }

    void click(Point p) {
        menu->on_mouse_move(p.x, p.y);
        menu->on_mouse_key(0, true);
        menu->on_mouse_key(0, false);
    }

    // A few frames with the pointer at window (100, 100), canvas (100, 500),
    // then one more drawn and left in the back buffer to be read. The menu
    // is told of the move too: GLFW passes a warp on only as the pointer
    // entering the window, so a button that an earlier click left hovered
    // would stay so, its pulse dimming it the longer the frames take.
    void draw_frames() {
        glfwFocusWindow(manager->window);
        glfwSetCursorPos(manager->window, 100.0, 100.0);
        menu->on_mouse_move(100, 500);
        for (int frame = 0; frame < 3; frame++)
            manager->update();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        manager->draw();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        test_support::expect_gl_state_recorded();
    }

    test_support::Pixel pixel(int x, int y) {
        unsigned char p[4] = {0, 0, 0, 0};
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return test_support::Pixel{p[0], p[1], p[2], p[3]};
    }

    void save_on_failure(const char* name) {
        if (!HasFailure())
            return;
        std::vector<unsigned char> data(800 * 600 * 4);
        glReadPixels(0, 0, 800, 600, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
        std::string path = (std::filesystem::temp_directory_path() / name).string();
        stbi_flip_vertically_on_write(1);
        stbi_write_png(path.c_str(), 800, 600, 4, data.data(), 800 * 4);
        std::fprintf(stderr, "Saved what was drawn to %s\n", path.c_str());
    }

    static GameManager* shared;
    GameManager* manager = nullptr;
    MainMenu* menu = nullptr;
    Scene* game = nullptr;
};

GameManager* MainMenuTest::shared = nullptr;

// Takes the menu's start-up assets away for a while, as when their files
// are missing, and gives them back.
class MissingAssets {
public:
    MissingAssets()
        : tile(tile_image), splash(splash_image), cursor(cursor_image), table(table_model),
          rpg(rpg_model), gun(gun_model), walk1(characterwalk_animation),
          walk2(character2walk_animation), font(fixedsys_font) {
        tile_image = nullptr;
        splash_image = nullptr;
        table_model = nullptr;
        rpg_model = nullptr;
        gun_model = nullptr;
        characterwalk_animation = nullptr;
        character2walk_animation = &no_frames;
        // A file that is there but does not decode, and a font that did not
        // load.
        cursor_image = &broken_cursor;
        fixedsys_font = &no_font;
    }
    // Figures whose first frame has no "gun" point, with both weapons there.
    void frames_without_hands() {
        rpg_model = rpg;
        gun_model = gun;
        handless.frames = {table};
        characterwalk_animation = &handless;
        character2walk_animation = &handless;
    }
    ~MissingAssets() {
        tile_image = tile;
        splash_image = splash;
        cursor_image = cursor;
        table_model = table;
        rpg_model = rpg;
        gun_model = gun;
        characterwalk_animation = walk1;
        character2walk_animation = walk2;
        fixedsys_font = font;
    }

private:
    Image* tile;
    Image* splash;
    Image* cursor;
    VoxelModel* table;
    VoxelModel* rpg;
    VoxelModel* gun;
    VoxelAnimation* walk1;
    VoxelAnimation* walk2;
    FTTextureFont* font;
    VoxelAnimation no_frames;
    VoxelAnimation handless;
    Image broken_cursor{"data/gfx/no-such-cursor.png", 0.0f, 0.0f, false};
    FTTextureFont no_font{"data/fonts/no-such-font.ttf", false};
};

bool button_red(const test_support::Pixel& p) {
    return p.r > p.g + 50 && p.r > p.b + 50 && p.r >= 130 && p.r <= 180;
}

} // namespace

TEST_F(MainMenuTest, ButtonsChooseTheirScreenAndAddress) {
    size_t sounds = manager->audio->sounds.size();

    // The official button keeps whatever address was set.
    click(OFFICIAL);
    EXPECT_EQ(menu->next_scene, game);
    EXPECT_EQ(manager->host, "play.example");
    EXPECT_EQ(manager->port, 7000);
    EXPECT_EQ(manager->audio->sounds.size(), sounds + 1) << "the select sound";

    menu->on_start();
    EXPECT_EQ(menu->next_scene, nullptr);
    click(LOCAL);
    EXPECT_EQ(menu->next_scene, game);
    EXPECT_EQ(manager->host, "127.0.0.1");
    EXPECT_EQ(manager->port, 7777);

    // Back in the menu later, the official button goes to the last address
    // set: this machine.
    menu->on_start();
    click(OFFICIAL);
    EXPECT_EQ(menu->next_scene, game);
    EXPECT_EQ(manager->host, "127.0.0.1");
    EXPECT_EQ(manager->port, 7777);

    // The Editor button opens the voxel model editor, built on first use; a
    // program without one does nothing at all.
    menu->on_start();
    LazyScene& voxel_editor = manager->scenes.voxel_editor_scene;
    click(EDITOR);
    ASSERT_TRUE(voxel_editor.is_built());
    EXPECT_EQ(menu->next_scene, voxel_editor.get());
    menu->on_start();
    sounds = manager->audio->sounds.size();
    LazyScene editor = voxel_editor;
    voxel_editor = LazyScene();
    click(EDITOR);
    voxel_editor = editor;
    EXPECT_EQ(menu->next_scene, nullptr);
    EXPECT_EQ(manager->audio->sounds.size(), sounds);

    // Outside the buttons nothing is chosen.
    menu->on_start();
    click({100, 320});
    click({300, 294});
    EXPECT_EQ(menu->next_scene, nullptr);
}

TEST_F(MainMenuTest, FadeThenSwitchAtAnyFrameRate) {
    struct Case {
        float dt;
        std::vector<float> fades; // after each update; the last one asks
    };
    const Case cases[] = {
        {0.125f, {0.625f, 1.25f}},
        {0.3f, {1.5f}},
        {0.01f, {0.05f, 0.1f, 0.15f, 0.2f, 0.25f, 0.3f, 0.35f, 0.4f, 0.45f, 0.5f,
                 0.55f, 0.6f, 0.65f, 0.7f, 0.75f, 0.8f, 0.85f, 0.9f, 0.95f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dt);
        menu->on_start();
        manager->next_scene = nullptr;
        menu->update(c.dt); // nothing chosen: no fade
        EXPECT_EQ(menu->fade, 0.0f);
        MainMenu::on_local(&menu->local_button, menu);
        for (size_t i = 0; i < c.fades.size(); i++) {
            menu->update(c.dt);
            EXPECT_NEAR(menu->fade, c.fades[i], 1e-4) << "update " << i;
            bool last = i + 1 == c.fades.size();
            EXPECT_EQ(manager->next_scene, last ? game : nullptr) << "update " << i;
        }
    }
    // A later start shows the menu undimmed and ready.
    menu->on_start();
    EXPECT_EQ(menu->fade, 0.0f);
    EXPECT_EQ(menu->next_scene, nullptr);
}

TEST_F(MainMenuTest, MouseIsIgnoredWhileFading) {
    click(LOCAL);
    ASSERT_EQ(menu->next_scene, game);
    menu->update(0.05f);
    click(EDITOR);
    click(OFFICIAL);
    EXPECT_EQ(menu->next_scene, game);
    EXPECT_FALSE(menu->editor_button.hover) << "moves do not reach the buttons";
    EXPECT_EQ(manager->host, "127.0.0.1");
}

TEST_F(MainMenuTest, StartPlaysTheTitleMusicAndHidesThePointer) {
    EXPECT_EQ(manager->audio->music_name, "Zandrel Korvash");
    EXPECT_FLOAT_EQ(manager->audio->music_volume, 1.0f);
    EXPECT_EQ(glfwGetInputMode(manager->window, GLFW_CURSOR), GLFW_CURSOR_HIDDEN);
    SoundStream* music = manager->audio->music;
    menu->on_start();
    EXPECT_EQ(manager->audio->music, music) << "the track goes on, not restarted";

    // Started quieter elsewhere (a game keeping the title track), it keeps
    // that volume in the menu.
    manager->audio->stop_music();
    manager->audio->play_music("Zandrel Korvash", 0.3f);
    menu->on_start();
    EXPECT_FLOAT_EQ(manager->audio->music_volume, 0.3f);
}

TEST_F(MainMenuTest, DrawsWithEveryAssetMissing) {
    MissingAssets missing;
    draw_frames();
    // The tint alone, under the white veil: every channel 0.7 to 1 of white,
    // lightened by the veil.
    for (Point p : {Point{20, 300}, Point{780, 580}, Point{400, 100}, Point{400, 500}}) {
        test_support::Pixel bg = pixel(p.x, p.y);
        for (int channel : {bg.r, bg.g, bg.b})
            EXPECT_TRUE(channel >= 185 && channel <= 255) << p.x << "," << p.y << ": " << channel;
    }
    for (Point p : {OFFICIAL, LOCAL, EDITOR}) {
        test_support::Pixel b = pixel(p.x - 50, p.y);
        EXPECT_TRUE(button_red(b)) << b.r << "," << b.g << "," << b.b;
    }
    // The drawn pointer: a black ring around a white centre.
    EXPECT_TRUE(test_support::near(pixel(99, 499), 255, 255, 255, 2));
    EXPECT_TRUE(test_support::near(pixel(97, 499), 0, 0, 0, 2));
    save_on_failure("menu_without_data.png");

    missing.frames_without_hands();
    draw_frames();
    save_on_failure("menu_without_hands.png");
}

TEST_F(MainMenuTest, DrawsTheGameDataAndFadesToBlackUnderThePointer) {
    draw_frames();
    for (Point p : {OFFICIAL, LOCAL, EDITOR}) {
        test_support::Pixel b = pixel(p.x - 50, p.y);
        EXPECT_TRUE(button_red(b)) << b.r << "," << b.g << "," << b.b;
    }
    // The figures: team 1 green on the left, team 2 blue on the right.
    int green = 0, blue = 0;
    for (int y = 250; y < 400; y += 2) {
        for (int x = 20; x < 130; x += 2) {
            test_support::Pixel p = pixel(x, y);
            green += p.g > p.r + 30 && p.g > p.b + 30;
        }
        for (int x = 670; x < 780; x += 2) {
            test_support::Pixel p = pixel(x, y);
            blue += p.b > p.r + 30 && p.b > p.g + 30;
        }
    }
    EXPECT_GT(green, 200);
    EXPECT_GT(blue, 200);
    save_on_failure("menu_with_data.png");

    // Faded out: black all over but for the pointer, which is drawn last.
    click(LOCAL);
    menu->update(0.3f);
    manager->draw();
    EXPECT_TRUE(test_support::near(pixel(400, 300), 0, 0, 0, 1));
    EXPECT_TRUE(test_support::near(pixel(20, 20), 0, 0, 0, 1));
    int pointer = 0;
    for (int y = 460; y <= 500; y++)
        for (int x = 100; x < 130; x++) {
            test_support::Pixel p = pixel(x, y);
            pointer += p.r > 100 || p.g > 100 || p.b > 100;
        }
    EXPECT_GT(pointer, 20) << "the pointer hangs below and right of its position";
    save_on_failure("menu_faded.png");
}

// Why the last game ended stays under the buttons, through the menu's start
// and the pointer's moves, until the next click or key press.
TEST_F(MainMenuTest, ANoticeStaysUntilTheNextClickOrKey) {
    // The notice's row, canvas y = 132: a dark box with white letters.
    auto notice_pixels = [&](int& dark, int& white) {
        dark = white = 0;
        for (int x = 250; x < 550; x++) {
            test_support::Pixel p = pixel(x, 132);
            dark += p.r < 80 && p.g < 80 && p.b < 80;
            white += p.r > 200 && p.g > 200 && p.b > 200;
        }
    };
    int dark = 0, white = 0;
    draw_frames();
    notice_pixels(dark, white);
    EXPECT_LT(dark, 20) << "no notice yet";

    struct Case {
        const char* name;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"a click outside the buttons",
         [&] {
             click({100, 320});
         }},
        {"a key",
         [&] {
             menu->on_key(GLFW_KEY_A, true);
             menu->on_key(GLFW_KEY_A, false);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        menu->show_notice("Could not connect to 127.0.0.1:7777");
        menu->on_start();
        menu->on_mouse_move(400, 140);
        menu->on_key(GLFW_KEY_A, false);
        draw_frames();
        notice_pixels(dark, white);
        EXPECT_GT(dark, 150);
        EXPECT_GT(white, 20);
        save_on_failure("menu_notice.png");
        c.act();
        EXPECT_EQ(menu->notice, "");
        EXPECT_EQ(menu->next_scene, nullptr);
        draw_frames();
        notice_pixels(dark, white);
        EXPECT_LT(dark, 20);
    }
}

TEST(MenuHint, NamesTheServerListOnlyWhenOneIsSet) {
    unsetenv("ZK_SERVER_LIST");
    EXPECT_EQ(menu_hint(), "Join any server: zk-client zk://host:port");
    setenv("ZK_SERVER_LIST", "", 1);
    EXPECT_EQ(menu_hint(), "Join any server: zk-client zk://host:port");
    setenv("ZK_SERVER_LIST", "servers.example/list", 1);
    EXPECT_EQ(menu_hint(), "More servers: servers.example/list");
    unsetenv("ZK_SERVER_LIST");
}
