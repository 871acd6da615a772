// The cost of the client's particles in a headless game on the test map:
// 2,000 debris cubes and 1,000 smoke puffs stepped by the physics (one
// 1/60 s substep per iteration) and drawn with the world in an 800 x 600
// window (bench/gl_bench.h); and a destroyed 64^3 model melted at step 1:
// the burst's creation and the 60 substeps after it, whose slowest is the
// stall a player would see. The physics runs on this
// thread alone, so its figures are this thread's processor time, which a
// busy machine's preemption does not inflate; frames are wall-clock time.
// Run it as the figures are meant: taskset -c 0,1 build/bench_particles

#include "client/voxel_model.h"
#include "game/headless_game.h"
#include "gl_bench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

using namespace game_test;
using Clock = std::chrono::steady_clock;
// The fixture below is called Game, hiding the namespace inside this file.
using Game::CubeParticle;
using Game::SmokeParticle;

namespace {

constexpr int CUBES = 2000;
constexpr int PUFFS = 1000;

test_support::GLWindow* window = nullptr;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double thread_ms() {
    return bench_support::thread_cpu_seconds() * 1e3;
}

// A started game on the test map, with the audio on the null device.
struct Game {
    Game() : audio(AudioSettings{env.config->music}), game(&audio, env.config.get()) {
        game.load_map();
    }

    World::World& world() { return *game.scene.world; }

    // Ends every particle; the next substep deletes them.
    void clear() {
        for (World::WorldObject* object : world().objects)
            if (object->type == World::OBJECT_PARTICLE)
                object->destroy();
        world().update(STEP);
    }

    // Debris bursting from points above the floor and smoke rising there,
    // as after a few blocks and rockets.
    void spawn_particles() {
        seed_random(7);
        for (int i = 0; i < CUBES; i++) {
            glm::vec3 at(random_float() * 400.0f - 200.0f, random_float() * 300.0f - 200.0f, 40.0f);
            CubeParticle::create(&game.scene, at, RGBColor(200, 120, 40), 210.0f);
        }
        for (int i = 0; i < PUFFS; i++) {
            glm::vec3 at(random_float() * 400.0f - 200.0f, random_float() * 300.0f - 200.0f, 20.0f);
            SmokeParticle::create(&game.scene, at, smoke_color, 1.0f, 15.0f);
        }
    }

    // Keeps the population whole: none ends during the measurement.
    void renew() {
        for (World::WorldObject* object : world().objects) {
            if (auto* cube = dynamic_cast<CubeParticle*>(object))
                cube->life = 3.0f;
            else if (auto* puff = dynamic_cast<SmokeParticle*>(object))
                puff->life = 6.0f;
        }
    }

    HeadlessEnvironment env;
    AudioManager audio;
    HeadlessGame game;
};

void report(benchmark::State& state, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    auto at = [&](double p) { return times[size_t(p * double(times.size() - 1))]; };
    state.counters["p50_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = times.back();
}

void BM_ParticleSubstep(benchmark::State& state) {
    Game game;
    game.spawn_particles();
    // Past the first burst, with cubes landing and resting.
    for (int i = 0; i < 30; i++)
        game.world().update(STEP);
    std::vector<double> times;
    for (auto _ : state) {
        game.renew();
        double start = thread_ms();
        game.world().update(STEP);
        double ms = thread_ms() - start;
        state.SetIterationTime(ms / 1e3);
        times.push_back(ms);
    }
    report(state, times);
    state.counters["cubes"] = double(CUBES);
    state.counters["puffs"] = double(PUFFS);
}
BENCHMARK(BM_ParticleSubstep)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);

// The game screen's overhead camera at rest over the origin.
glm::mat4 overhead_view() {
    float p = glm::radians(-50.0f);
    glm::vec3 eye = 500.0f * glm::vec3(0.0f, std::sin(p), std::cos(p));
    return glm::lookAt(eye, glm::vec3(0.0f), glm::vec3(0.0f, 0.0f, 1.0f));
}

// A frame: one substep, then the world drawn, finished and swapped.
void BM_ParticleFrame(benchmark::State& state) {
    Game game;
    game.spawn_particles();
    for (int i = 0; i < 30; i++)
        game.world().update(STEP);
    glfwSwapInterval(0);
    glm::mat4 projection = bench_support::game_projection();
    glm::mat4 view = overhead_view();
    glm::mat4 view_projection = projection * view;
    std::vector<double> times;
    for (auto _ : state) {
        game.renew();
        auto start = Clock::now();
        game.world().update(STEP);
        bench_support::begin_world_frame(projection, view);
        game.world().draw(view_projection);
        bench_support::end_world_frame(*window);
        double ms = ms_since(start);
        state.SetIterationTime(ms / 1e3);
        times.push_back(ms);
    }
    report(state, times);
    if (glGetError() != GL_NO_ERROR)
        state.SkipWithError("GL error");
}
BENCHMARK(BM_ParticleFrame)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);

// A destroyed 64^3 model: its burst, then the next second of substeps.
void BM_MeltLargeModel(benchmark::State& state) {
    Game game;
    game.env.dir.write("data/gfx/big.vox", test_support::make_box_voxel(64, 64, 64));
    VoxelModel* model = get_model(load_voxel("big"));
    std::vector<double> creation, substeps;
    size_t made = 0;
    for (auto _ : state) {
        double start = thread_ms();
        game.game.scene.melt_model(model, glm::vec3(0.0f, 0.0f, 100.0f), 0.0f, 1.0f, 400.0f, 1.0f);
        double ms = thread_ms() - start;
        creation.push_back(ms);
        double total = ms;
        made = size_t(MAX_CUBE_PARTICLES - CubeParticle::room());
        for (int i = 0; i < 60; i++) {
            double step = thread_ms();
            game.world().update(STEP);
            double step_ms = thread_ms() - step;
            substeps.push_back(step_ms);
            total += step_ms;
        }
        state.SetIterationTime(total / 1e3);
        game.clear();
    }
    std::sort(creation.begin(), creation.end());
    state.counters["create_ms"] = creation[creation.size() / 2];
    state.counters["create_max_ms"] = creation.back();
    report(state, substeps);
    state.counters["cubes"] = double(made);
}
BENCHMARK(BM_MeltLargeModel)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return bench_support::run_in_window(argc, argv, ZK_DEFAULT_SOURCE_DIR, window);
}
