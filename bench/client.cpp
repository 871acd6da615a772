// Client costs on Mesa's software GL at 800 x 600: the real program's
// start-up to its first frame, and the ambient occlusion pass alone.
// Without a DISPLAY each run gets a private Xvfb.

#include <benchmark/benchmark.h>

#include "client/manager.h"
#include "client/shader.h"
#include "support/client_program.h"
#include "support/occlusion_scene.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <physfs.h>
#include <vector>

using namespace test_support;

namespace {

// The shipped settings: ambient occlusion on, 4 samples, vertical sync.
constexpr const char* SHIPPED_CONFIG = "[client]\ngraphics = 1\nsamples = 4\nvsync = true\n";

void startup_to_first_frame(benchmark::State& state) {
    std::vector<double> times;
    for (auto _ : state) {
        ClientRun run;
        run.use_game_data(SHIPPED_CONFIG);
        auto start = std::chrono::steady_clock::now();
        if (!run.start() || !run.wait_first_frame(60.0)) {
            state.SkipWithError("the client did not reach its first frame");
            break;
        }
        double seconds = seconds_since(start);
        state.SetIterationTime(seconds);
        times.push_back(seconds);
        run.client.stop();
    }
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        state.counters["min_ms"] = times.front() * 1e3;
        state.counters["median_ms"] = times[times.size() / 2] * 1e3;
        state.counters["max_ms"] = times.back() * 1e3;
    }
}
BENCHMARK(startup_to_first_frame)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// Gives this process a display of its own when it has none.
void ensure_display() {
    static std::unique_ptr<PrivateDisplay> display;
    if (std::getenv("DISPLAY") != nullptr)
        return;
    display.reset(new PrivateDisplay());
    setenv("DISPLAY", display->name.c_str(), 1);
}

void occlusion_pass(benchmark::State& state) {
    ensure_display();
    TempDir dir;
    std::filesystem::create_directory_symlink(std::string(std::getenv("ZK_SOURCE_DIR")
                                                              ? std::getenv("ZK_SOURCE_DIR")
                                                              : ZK_DEFAULT_SOURCE_DIR) +
                                                  "/data",
                                              dir.file("data"));
    dir.write("config.txt", "[client]\ngraphics = 1\nvsync = false\nsamples = " +
                                std::to_string(state.range(0)) + "\n");
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    if (!PHYSFS_isInit())
        PHYSFS_init(nullptr);
    static std::vector<GameManager*> managers; // they live until the process ends
    GameManager* manager = new GameManager();
    managers.push_back(manager);
    if (ssao_shader == nullptr || !ssao_shader->linked) {
        state.SkipWithError("no ambient occlusion shader");
    } else {
        glViewport(0, 0, manager->window_width, manager->window_height);
        draw_scene(manager->window_width, manager->window_height);
        glFinish();
        for (auto _ : state) {
            manager->post_process(ZNEAR, ZFAR);
            glFinish();
        }
    }
    glfwDestroyWindow(manager->window);
    glfwTerminate();
    PHYSFS_unmount("data");
    std::filesystem::current_path(previous);
}
BENCHMARK(occlusion_pass)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
