#pragma once

// The real client (GameManager, the program's screens and assets) in a temporary
// working directory that holds a copy of the game's data, so that the
// editors can write there: PhysicsFS refuses to write through a symbolic
// link. One client per test process, on a display of its own; the editors
// are driven through their Scene hooks with window pixels, y upward.

// Xlib's macros (None, Bool) break GoogleTest's headers when they come first.
#include <gtest/gtest.h>

#include "audio/audio_manager.h"
#include "client/manager.h"
#include "client/scene.h"
#include "editor/map_editor.h"
#include "editor/voxel_editor.h"
#include "support/client_dir.h"
#include "support/client_scenes.h"
#include "support/gl_window.h"
#include "support/test_world.h"

#include "support/x_display.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cstdlib>
#include <filesystem>
#include <physfs.h>
#include <string>
#include <vector>

class EditorTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (shared != nullptr)
            return;
        static test_support::PrivateDisplay display;
        if (display.ok())
            setenv("DISPLAY", display.name.c_str(), 1);
        static test_support::TempDir dir;
        work = &dir;
        test_support::enter_client_dir(
            dir, "[client]\ngraphics = 0\nsamples = 0\nvsync = false\nmusic = false\n",
            test_support::GameData::COPIED);
        if (!PHYSFS_isInit())
            PHYSFS_init(nullptr);
        shared = new GameManager();
        test_support::keep_gl_driver_loaded();
        global_manager = shared;
        test_support::add_client_scenes(shared);
        testing::AddGlobalTestEnvironment(new CloseAudio());
    }

    // The audio device must close before the process ends: OpenAL tears
    // itself down at exit under its streaming thread. Every suite shares
    // the client, so this waits for the last one.
    struct CloseAudio : testing::Environment {
        void TearDown() override {
            delete shared->audio;
            shared->audio = nullptr;
        }
    };

    void SetUp() override {
        manager = shared;
        ASSERT_NE(manager, nullptr);
        menu = manager->scenes.main_menu_scene;
        voxel = dynamic_cast<VoxelEditor*>(manager->scenes.voxel_editor_scene.get());
        map = dynamic_cast<MapEditor*>(manager->scenes.map_editor_scene.get());
        ASSERT_NE(voxel, nullptr);
        ASSERT_NE(map, nullptr);
    }

    // Makes `scene` current as the client does at the start of a frame, and
    // runs frames until the window has the editors' size.
    void enter(Scene* scene) {
        manager->next_scene = scene;
        manager->update();
        ASSERT_EQ(manager->scene, scene);
        ASSERT_TRUE(test_support::wait_until(
            [&] {
                glfwPollEvents();
                return manager->window_width == EDITOR_WIDTH &&
                       manager->window_height == EDITOR_HEIGHT;
            },
            30.0))
            << manager->window_width << " x " << manager->window_height;
    }

    static void click(Scene* scene, int x, int y, int button = 0) {
        scene->on_mouse_move(x, y);
        scene->on_mouse_key(button, true);
        scene->on_mouse_key(button, false);
    }

    static void press(Scene* scene, int key) {
        scene->on_key(key, true);
        scene->on_key(key, false);
    }

    static void type(Scene* scene, const std::string& text) {
        for (char c : text)
            scene->on_text(std::string(1, c));
    }

    // Types into a field and ends the editing with Enter.
    static void enter_field(Scene* scene, const EditBox& field, const std::string& text,
                            int offset_x = 0, int offset_y = 0) {
        click(scene, field.x + field.width / 2 + offset_x, field.y + field.height / 2 + offset_y);
        EXPECT_TRUE(field.has_focus());
        // Clear what the field shows before typing.
        for (size_t i = 0, n = field.text.size(); i < n; i++)
            press(scene, GLFW_KEY_BACKSPACE);
        type(scene, text);
        press(scene, GLFW_KEY_ENTER);
        EXPECT_FALSE(field.has_focus());
    }

    // Answers the open name dialog: the first Enter ends the editing, the
    // second accepts.
    static void answer(Scene* scene, const std::string& text) {
        type(scene, text);
        press(scene, GLFW_KEY_ENTER);
        press(scene, GLFW_KEY_ENTER);
    }

    static std::string data_path(const std::string& relative) { return work->file(relative); }

    test_support::Pixel pixel(int x, int y) {
        unsigned char p[4] = {0, 0, 0, 0};
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return test_support::Pixel{p[0], p[1], p[2], p[3]};
    }

    // Saves what was drawn beside the test's files when the test failed.
    void save_on_failure(const std::string& name) {
        if (!HasFailure())
            return;
        int w = manager->window_width, h = manager->window_height;
        std::vector<unsigned char> data(size_t(w) * size_t(h) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
        std::string path = (std::filesystem::temp_directory_path() / name).string();
        stbi_flip_vertically_on_write(1);
        stbi_write_png(path.c_str(), w, h, 4, data.data(), w * 4);
        std::fprintf(stderr, "Saved what was drawn to %s\n", path.c_str());
    }

    inline static GameManager* shared = nullptr;
    inline static test_support::TempDir* work = nullptr;
    GameManager* manager = nullptr;
    Scene* menu = nullptr;
    VoxelEditor* voxel = nullptr;
    MapEditor* map = nullptr;
};
