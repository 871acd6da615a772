#pragma once

// The real GameManager for benchmarks that measure the client's own frames:
// in a temporary working directory holding the game's data (linked, so
// read-only to the client) and a configuration, on a display of its own
// when the process has none. Include it after Google Benchmark or
// GoogleTest: Xlib's macros clash with their names.

#include "audio/audio_manager.h"
#include "client/manager.h"
#include "support/client_dir.h"
#include "support/client_scenes.h"
#include "support/test_world.h"
#include "support/x_display.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <physfs.h>
#include <string>
#include <vector>

namespace test_support {

// Gives this process a display of its own when it has none.
inline void ensure_display() {
    static std::unique_ptr<PrivateDisplay> display;
    if (std::getenv("DISPLAY") != nullptr)
        return;
    display.reset(new PrivateDisplay());
    setenv("DISPLAY", display->name.c_str(), 1);
}

// The real GameManager with the program's screens, in a temporary working
// directory holding the game's data and `config`, on a display of its own
// when there is none. The
// manager stays until the process ends; its window goes with this object.
class BenchClient {
public:
    explicit BenchClient(const std::string& config) {
        ensure_display();
        previous = enter_client_dir(dir, config, GameData::LINKED);
        if (!PHYSFS_isInit())
            PHYSFS_init(nullptr);
        static std::vector<GameManager*> managers;
        manager = new GameManager();
        managers.push_back(manager);
        global_manager = manager;
        add_client_scenes(manager);
    }
    ~BenchClient() {
        global_manager = nullptr;
        // A music stream must stop before OpenAL tears itself down at exit.
        delete manager->audio;
        manager->audio = nullptr;
        glfwDestroyWindow(manager->window);
        glfwTerminate();
        PHYSFS_unmount("data");
        std::filesystem::current_path(previous);
    }
    BenchClient(const BenchClient&) = delete;
    BenchClient& operator=(const BenchClient&) = delete;

    TempDir dir;
    std::filesystem::path previous;
    GameManager* manager = nullptr;
};

} // namespace test_support
