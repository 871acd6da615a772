// The editors' costs in the real client on Mesa's software GL, in the
// editors' 1024 x 768 window: a whole voxel editor frame (update, draw,
// swap) for models of 32, 64 and 128 cells a side, and a map editor frame
// and one pick with 1,000 props. The counters give the median and the 99th
// percentile of the frames. Without a DISPLAY the run gets a private Xvfb.

#include <benchmark/benchmark.h>

#include "client/scene.h"
#include "client/voxel_model.h"
#include "editor/editor_logic.h"
#include "editor/map_editor.h"
#include "editor/voxel_editor.h"
#include "support/bench_client.h"
#include "world/voxel.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace test_support;

namespace {

constexpr int FRAMES = 300;

// One client for the whole run: its screens and caches live until exit.
GameManager* get_client() {
    static std::unique_ptr<BenchClient> client(
        new BenchClient("[client]\ngraphics = 0\nsamples = 0\nvsync = false\nmusic = false\n"));
    return client->manager;
}

// Makes `scene` current and waits for the editor's window size.
void enter(GameManager* manager, Scene* scene) {
    manager->next_scene = scene;
    manager->update();
    wait_until(
        [&] {
            glfwPollEvents();
            return manager->window_width == EDITOR_WIDTH && manager->window_height == EDITOR_HEIGHT;
        },
        30.0);
}

// Times whole client frames and reports the median and 99th percentile.
void run_frames(benchmark::State& state, GameManager* manager) {
    glfwSwapInterval(0);
    for (int i = 0; i < 5; i++)
        manager->update();
    glFinish();
    std::vector<double> times;
    times.reserve(FRAMES);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        manager->update();
        glFinish();
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        times.push_back(elapsed.count() * 1e3);
    }
    std::sort(times.begin(), times.end());
    auto percentile = [&](double p) { return times[size_t(p * double(times.size() - 1))]; };
    state.counters["p50_ms"] = percentile(0.5);
    state.counters["p99_ms"] = percentile(0.99);
    if (glGetError() != GL_NO_ERROR)
        state.SkipWithError("GL error");
}

// The game's "building1" (26 x 22 x 30) scaled up to fill n cells a side,
// as a large model built in the editor would: flat walls and roofs, each
// face of the original now a block of faces.
bool build_model(VoxelFile& file, int n) {
    VoxelFile* building = load_voxel("building1");
    if (building == nullptr)
        return false;
    float k = float(n) / float(std::max({building->x_size, building->y_size, building->z_size}));
    file.reset(n, n, n);
    file.set_offset(-n / 2, -n / 2, 0);
    for (int i = 0; i < 256; i++)
        file.palette[i] = building->palette[i];
    for (int x = 0; x < n; x++)
        for (int y = 0; y < n; y++)
            for (int z = 0; z < n; z++)
                file.data[file.get_index(x, y, z)] =
                    building->get(int(float(x) / k), int(float(y) / k), int(float(z) / k));
    file.mark_changed();
    update_model(&file);
    return true;
}

void voxel_editor_frame(benchmark::State& state) {
    GameManager* manager = get_client();
    VoxelEditor* editor = static_cast<VoxelEditor*>(manager->scenes.voxel_editor_scene.get());
    enter(manager, editor);
    int n = int(state.range(0));
    editor->new_model();
    if (!build_model(*editor->file, n)) {
        state.SkipWithError("no building1 model");
        return;
    }
    // The model about 400 pixels across whatever its size, under the
    // cursor.
    editor->camera.zoom = 320.0f / float(n);
    editor->pan = glm::vec3(-97.0f, -60.0f, 0.0f);
    editor->on_mouse_move(415, 324);
    run_frames(state, manager);
    state.counters["faces"] = double(editor->file->get_faces().size());
}
BENCHMARK(voxel_editor_frame)
    ->Arg(32)
    ->Arg(64)
    ->Arg(128)
    ->Iterations(FRAMES)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// 1,000 props of the game's models on a 32 x 32 grid of 200 units, the
// camera looking over them from the editor's start angle.
MapEditor* map_with_props() {
    GameManager* manager = get_client();
    MapEditor* editor = static_cast<MapEditor*>(manager->scenes.map_editor_scene.get());
    enter(manager, editor);
    static bool built = false;
    if (!built) {
        MapEditor::on_new(&editor->new_button, editor);
        const char* models[] = {"building1", "tree", "lamp",   "barrel",
                                "rock",      "wall", "cactus", "fountain"};
        for (int i = 0; i < 1000; i++) {
            glm::vec3 at(float(i % 32 - 16) * 200.0f, float(i / 32 - 16) * 200.0f, 0.0f);
            editor->map.add_prop(models[i % 8], at);
        }
        built = true;
    }
    editor->camera.zoom = 0.7f;
    editor->camera.pitch = -52.0f;
    editor->camera.yaw = -150.0f;
    editor->pan = glm::vec3(0.0f);
    editor->update(0.0f);
    return editor;
}

void map_editor_frame(benchmark::State& state) {
    MapEditor* editor = map_with_props();
    editor->set_selected(editor->map.props[500]);
    run_frames(state, get_client());
    state.counters["props"] = double(editor->map.props.size());
}
BENCHMARK(map_editor_frame)->Iterations(FRAMES)->UseManualTime()->Unit(benchmark::kMillisecond);

// One left click's pick on the view: the mouse ray against every prop and
// object, across a spread of pointer positions.
void map_editor_pick(benchmark::State& state) {
    MapEditor* editor = map_with_props();
    editor->set_selected(nullptr);
    int i = 0, hits = 0;
    for (auto _ : state) {
        editor->mouse_x = 40 + (i * 37) % 760;
        editor->mouse_y = 40 + (i * 53) % 680;
        glm::vec3 origin, direction;
        editor->get_ray(origin, direction);
        hits += editor->map.get_closest(origin, direction) != nullptr;
        i++;
    }
    state.counters["hit_rate"] = double(hits) / double(std::max(i, 1));
}
BENCHMARK(map_editor_pick)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

} // namespace
