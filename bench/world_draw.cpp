// Frame times of the client's world drawing in a real 800 x 600 window on
// whatever display there is (Mesa's llvmpipe under tools/with-display,
// which this program starts by itself when there is no display). Every
// frame is finished and swapped before the clock stops; the counters give
// the median and the 99th percentile besides the mean, the main thread's
// CPU time per frame (the driver's own threads rasterise) and the heap
// allocations a warm frame makes.

#include "gl_bench.h"
#include "gl_queries.h"
#include "thread_cpu.h"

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

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[size_t(p * double(values.size() - 1))];
}

// Runs the benchmark's iterations as timed frames after a few warm ones and
// reports their times.
template <class Frame> void run_frames(benchmark::State& state, Frame&& frame) {
    glfwSwapInterval(0);
    for (int i = 0; i < 5; i++)
        frame();
    std::vector<double> times;
    times.reserve(size_t(state.max_iterations));
    long allocated = allocations;
    long queries = bench_support::gl_queries;
    double cpu_start = bench_support::thread_cpu_seconds();
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        frame();
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        if (times.size() < times.capacity())
            times.push_back(elapsed.count() * 1e3);
    }
    double cpu = bench_support::thread_cpu_seconds() - cpu_start;
    long frame_allocations = allocations - allocated;
    long frame_queries = bench_support::gl_queries - queries;
    state.counters["p50_ms"] = percentile(times, 0.5);
    state.counters["p99_ms"] = percentile(times, 0.99);
    state.counters["main_cpu_ms"] = cpu * 1e3 / double(state.iterations());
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

// Built blocks as a dense build leaves them: walls on every other row and
// column of a 40 x 40 cell ground, around one-cell shafts, layer on layer,
// their colours changing along the walls. The whole field is in view.
constexpr int FIELD = 40;

glm::vec3 cell_centre(int x, int y, int z) {
    return glm::vec3((float(x - FIELD / 2) + 0.5f) * World::BLOCK_SIZE,
                     (float(y - FIELD / 2) + 0.5f) * World::BLOCK_SIZE,
                     (float(z) + 0.5f) * World::BLOCK_SIZE);
}

// Builds `count` blocks; returns the number of layers begun.
int build_field(Game::ClientWorld& world, int count) {
    int built = 0, z = 0;
    for (; built < count; z++)
        for (int x = 0; x < FIELD && built < count; x++)
            for (int y = 0; y < FIELD && built < count; y++) {
                if (x % 2 != 0 && y % 2 != 0)
                    continue;
                RGBColor color((unsigned char)(x * 6), (unsigned char)(y * 6),
                               (unsigned char)(96 + z * 5));
                new Game::BlockObject(&world, cell_centre(x, y, z), color);
                built++;
            }
    return z;
}

// Frames of the game's world drawing with `blocks` built blocks in view;
// then the cost of building and of removing one block: the main thread's
// CPU time from the change to the end of the next drawn frame, less that of
// the frame without change just before it (the median of 21 such pairs).
void BM_BuiltBlocks(benchmark::State& state) {
    int count = int(state.range(0));
    Game::ClientWorld world;
    int layers = build_field(world, count);
    glm::vec3 centre(0.0f, 0.0f, float(layers) * World::BLOCK_SIZE * 0.5f);
    glm::mat4 view = overhead_view(centre, 2050.0f);
    glm::mat4 projection = bench_support::game_projection();
    glm::mat4 view_projection = projection * view;
    auto frame = [&] {
        bench_support::begin_world_frame(projection, view);
        world.draw(view_projection);
        bench_support::end_world_frame(*window);
    };
    run_frames(state, frame);

    auto frame_cpu = [&](auto&& change) {
        double start = bench_support::thread_cpu_seconds();
        change();
        frame();
        return (bench_support::thread_cpu_seconds() - start) * 1e3;
    };
    std::vector<double> built, removed;
    for (int round = 0; round < 21; round++) {
        // On top of a wall, somewhere else each round.
        glm::vec3 position = cell_centre((round * 12) % FIELD, (round * 28) % FIELD, layers);
        Game::BlockObject* block = nullptr;
        double plain = frame_cpu([] {});
        built.push_back(
            frame_cpu([&] { block = new Game::BlockObject(&world, position, RGBColor(250, 20, 20)); }) -
            plain);
        plain = frame_cpu([] {});
        removed.push_back(frame_cpu([&] { block->destroy(); }) - plain);
    }
    state.counters["build_ms"] = percentile(built, 0.5);
    state.counters["remove_ms"] = percentile(removed, 0.5);

    std::vector<World::WorldObject*> visible;
    world.get_visible(view_projection, visible);
    double in_view = 0.0;
    for (World::WorldObject* object : visible)
        in_view += object->type == World::OBJECT_BLOCK ? 1.0 : 0.0;
    state.counters["in_view"] = in_view;
}
BENCHMARK(BM_BuiltBlocks)
    ->ArgName("blocks")
    ->Arg(10000)
    ->Arg(50000)
    ->Iterations(60)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return bench_support::run_in_window(argc, argv, ZK_SOURCE_DIR, window);
}
