// Client costs on Mesa's software GL at 800 x 600: the real program's
// start-up to its first frame, the ambient occlusion pass alone, and a
// main-menu frame.
// Without a DISPLAY each run gets a private Xvfb.

#include <benchmark/benchmark.h>

#include "audio/audio_manager.h"
#include "client/manager.h"
#include "client/scene.h"
#include "client/shader.h"
#include "support/bench_client.h"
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
#include <string>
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

void occlusion_pass(benchmark::State& state) {
    BenchClient client("[client]\ngraphics = 1\nvsync = false\nsamples = " +
                       std::to_string(state.range(0)) + "\n");
    GameManager* manager = client.manager;
    if (ssao_shader == nullptr || !ssao_shader->linked) {
        state.SkipWithError("no ambient occlusion shader");
        return;
    }
    glViewport(0, 0, manager->window_width, manager->window_height);
    draw_scene(manager->window_width, manager->window_height);
    glFinish();
    for (auto _ : state) {
        manager->post_process(ZNEAR, ZFAR);
        glFinish();
    }
}
BENCHMARK(occlusion_pass)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One main-menu frame: the tiled background, the figures and table, the
// logo, the buttons and the pointer, without and with ambient occlusion.
void menu_frame(benchmark::State& state) {
    BenchClient client("[client]\nsamples = 0\nvsync = false\ngraphics = " +
                       std::to_string(state.range(0)) + "\n");
    GameManager* manager = client.manager;
    manager->next_scene = manager->scenes.main_menu_scene;
    manager->update(); // the menu starts; its models compile on first draw
    manager->update();
    for (auto _ : state) {
        manager->draw();
        glFinish();
    }
}
BENCHMARK(menu_frame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace
