// Frame times of the client's world drawing in a real 800 x 600 window on
// whatever display there is (Mesa's llvmpipe under tools/with-display,
// which this program starts by itself when there is no display). Every
// frame is finished and swapped before the clock stops; the counters give
// the median and the 99th percentile besides the mean, and the heap
// allocations a warm frame makes.

#include "gl_bench.h"
#include "gl_queries.h"

#include "client/draw.h"
#include "client/voxel_model.h"
#include "game/world_objects.h"
#include "support/gl_window.h"
#include "world/voxel.h"
#include "world/world.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <physfs.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

static std::atomic<long> allocations{0};

// Counts every C++ heap allocation: the frame's own and the GL driver's.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    allocations++;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop
#pragma GCC diagnostic pop

namespace {

constexpr int FRAMES = 300;

test_support::GLWindow* window = nullptr;

// Runs FRAMES timed frames after a few warm ones and reports their times.
template <class Frame> void run_frames(benchmark::State& state, Frame&& frame) {
    glfwSwapInterval(0);
    for (int i = 0; i < 5; i++)
        frame();
    std::vector<double> times;
    times.reserve(FRAMES);
    long allocated = allocations;
    long queries = bench_support::gl_queries;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        frame();
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        if (times.size() < times.capacity())
            times.push_back(elapsed.count() * 1e3);
    }
    long frame_allocations = allocations - allocated;
    long frame_queries = bench_support::gl_queries - queries;
    std::sort(times.begin(), times.end());
    auto percentile = [&](double p) { return times[size_t(p * double(times.size() - 1))]; };
    state.counters["p50_ms"] = percentile(0.5);
    state.counters["p99_ms"] = percentile(0.99);
    state.counters["allocs/frame"] = double(frame_allocations) / double(state.iterations());
    state.counters["gl_queries/frame"] = double(frame_queries) / double(state.iterations());
    if (glGetError() != GL_NO_ERROR)
        state.SkipWithError("GL error");
}

void BM_DrawCubes(benchmark::State& state) {
    const int side = 100; // 10,000 cubes
    glm::mat4 view = glm::lookAt(glm::vec3(0.0f, -1700.0f, 1400.0f), glm::vec3(0.0f),
                                 glm::vec3(0.0f, 0.0f, 1.0f));
    run_frames(state, [&] {
        bench_support::begin_world_frame(bench_support::game_projection(), view);
        for (int i = 0; i < side; i++)
            for (int j = 0; j < side; j++) {
                float x = (float(i) - side / 2) * 20.0f, y = (float(j) - side / 2) * 20.0f;
                draw_cube(glm::vec3(x, y, 0.0f), 16.0f, (unsigned char)(i * 2),
                          (unsigned char)(j * 2), 100, 255);
            }
        bench_support::end_world_frame(*window);
    });
    state.counters["cubes/frame"] = side * side;
}
BENCHMARK(BM_DrawCubes)->Iterations(FRAMES)->UseManualTime()->Unit(benchmark::kMillisecond);

// The demo map as a client game holds it, drawn through the frustum path.
Game::ClientWorld& get_republic() {
    static Game::ClientWorld* world = [] {
        PHYSFS_init(nullptr);
        PHYSFS_mount(ZK_SOURCE_DIR, nullptr, 0);
        auto* created = new Game::ClientWorld();
        created->set_map("republic");
        return created;
    }();
    return *world;
}

// The overhead camera at rest: pitch -50 degrees, yaw 0, `distance` back.
glm::mat4 overhead_view(const glm::vec3& target, float distance) {
    float p = glm::radians(-50.0f);
    glm::vec3 eye = target + distance * glm::vec3(0.0f, std::sin(p), std::cos(p));
    return glm::lookAt(eye, target, glm::vec3(0.0f, 0.0f, 1.0f));
}

void draw_republic(benchmark::State& state, const glm::mat4& view) {
    Game::ClientWorld& world = get_republic();
    glm::mat4 projection = bench_support::game_projection();
    glm::mat4 view_projection = projection * view;
    run_frames(state, [&] {
        bench_support::begin_world_frame(projection, view);
        world.draw(view_projection);
        bench_support::end_world_frame(*window);
    });
    // Quads that enter the pipeline per frame, after the frustum and
    // the sides that face away have been left out.
    GLuint query = 0;
    glGenQueries(1, &query);
    bench_support::begin_world_frame(projection, view);
    glBeginQuery(GL_PRIMITIVES_GENERATED, query);
    world.draw(view_projection);
    glEndQuery(GL_PRIMITIVES_GENERATED);
    bench_support::end_world_frame(*window);
    GLuint quads = 0;
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &quads);
    glDeleteQueries(1, &query);
    state.counters["quads"] = double(quads);
    std::vector<World::WorldObject*> visible;
    world.get_visible(view_projection, visible);
    double faces = 0.0, merged_faces = 0.0;
    for (World::WorldObject* object : visible)
        if (auto* prop = dynamic_cast<Game::ModelObject*>(object); prop != nullptr && prop->voxel) {
            faces += double(prop->voxel->get_faces().size());
            if (prop->model != nullptr)
                merged_faces += double(prop->model->get_face_count());
        }
    state.counters["objects"] = double(visible.size());
    state.counters["faces"] = faces;
    // The faces the visible props are drawn with, once merged.
    state.counters["merged_faces"] = merged_faces;
}

// The first spawn of team 1, default zoom.
void BM_RepublicSpawn(benchmark::State& state) {
    draw_republic(state, overhead_view(glm::vec3(-1040.0f, 0.0f, 1.0f), 500.0f));
}
BENCHMARK(BM_RepublicSpawn)->Iterations(FRAMES)->UseManualTime()->Unit(benchmark::kMillisecond);

// The map's centre at the widest zoom.
void BM_RepublicCentreZoomedOut(benchmark::State& state) {
    draw_republic(state, overhead_view(glm::vec3(0.0f), 1000.0f));
}
BENCHMARK(BM_RepublicCentreZoomedOut)
    ->Iterations(FRAMES)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The chase camera behind a player at the team 1 spawn, looking level
// across the whole map: the most the frustum lets through.
void BM_RepublicChaseAcross(benchmark::State& state) {
    glm::vec3 target(-1040.0f, 0.0f, 81.0f);
    glm::mat4 view =
        glm::lookAt(target - glm::vec3(150.0f, 0.0f, 0.0f), target, glm::vec3(0.0f, 0.0f, 1.0f));
    draw_republic(state, view);
}
BENCHMARK(BM_RepublicChaseAcross)
    ->Iterations(FRAMES)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return bench_support::run_in_window(argc, argv, ZK_SOURCE_DIR, window);
}
