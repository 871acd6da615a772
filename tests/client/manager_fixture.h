#pragma once

// The real GameManager, brought up in a temporary working directory that
// holds a config.txt of the test's choosing and, unless told otherwise, the
// game's data, with the screens the program gives it. The manager lives
// until the process ends, as in the client.

#include "audio/audio_manager.h"
#include "client/manager.h"
#include "support/client_dir.h"
#include "support/client_scenes.h"
#include "support/gl_window.h"
#include "support/test_world.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <physfs.h>
#include <string>
#include <vector>

class ManagerFixture : public testing::Test {
protected:
    // Writes the configuration and data, then builds the manager.
    void start(const std::string& config, bool game_data = true) {
        ASSERT_FALSE(dir.path.empty());
        previous_directory = test_support::enter_client_dir(
            dir, config, game_data ? test_support::GameData::LINKED : test_support::GameData::NONE);
        if (!PHYSFS_isInit()) {
            ASSERT_NE(PHYSFS_init(nullptr), 0);
        }
        manager = new GameManager();
        managers().push_back(manager);
        test_support::keep_gl_driver_loaded();
        global_manager = manager;
        test_support::add_client_scenes(manager);
    }

    void TearDown() override {
        global_manager = nullptr;
        // OpenAL tears itself down at exit, and a music stream still being
        // refilled by the streaming thread then aborts the process.
        if (manager != nullptr) {
            delete manager->audio;
            manager->audio = nullptr;
        }
        // run() has shut both down itself once a screen agreed to quit.
        if (manager != nullptr && !manager->done) {
            glfwDestroyWindow(manager->window);
            glfwTerminate();
            PHYSFS_unmount("data");
        }
        if (!previous_directory.empty())
            std::filesystem::current_path(previous_directory);
    }

    // Never destroyed, so that the managers stay reachable at exit: the
    // screens and their manager point only at each other.
    static std::vector<GameManager*>& managers() {
        static auto* all = new std::vector<GameManager*>;
        return *all;
    }

    test_support::TempDir dir;
    std::filesystem::path previous_directory;
    GameManager* manager = nullptr;
};

// A quick, quiet start without the ambient occlusion pass.
constexpr const char* PLAIN_CONFIG = "[client]\ngraphics = 0\nsamples = 0\nvsync = false\n";
