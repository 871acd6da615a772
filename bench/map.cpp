/*
 * Benchmarks loading and saving maps of many props, and casting rays against them. BenchData,
 * built once through data(), starts PhysFS, mounts a fresh temporary directory as both its write
 * directory and a search path, and writes one voxel prop model there. Each benchmark calls data()
 * before touching a Map, so PhysFS is ready and saved files land in that directory. map_path
 * writes a map once per prop count and later calls reuse it, and fill lays out the props that all
 * three benchmarks use.
 */
#include "world/map.h"
#include "world/voxel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <glm/geometric.hpp>
#include <glm/vec3.hpp>
#include <physfs.h>
#include <random>
#include <string>
#include <vector>

namespace {

// A temporary data directory with one 16×16×16 prop model, a third full, and
// maps of props laid on a square grid 160 units apart.
class BenchData {
public:
    BenchData() {
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable array;
        // dir then holds the created path.
        char pattern[] = "/tmp/zk_bench_map_XXXXXX";
        if (!PHYSFS_init(nullptr) || mkdtemp(pattern) == nullptr)
            std::abort();
        dir = pattern;
        // Mounting the write directory as a search path too lets the model and maps saved here be
        // found again by PhysFS reads.
        if (!PHYSFS_setWriteDir(dir.c_str()) || !PHYSFS_mount(dir.c_str(), nullptr, 0) ||
            !PHYSFS_mkdir("data/maps") || !PHYSFS_mkdir("data/gfx"))
            std::abort();
        VoxelFile model(16, 16, 16);
        model.set_offset(-8, -8, 0);
        std::mt19937 rng(7);
        for (int x = 0; x < 16; x++)
            for (int y = 0; y < 16; y++)
                for (int z = 0; z < 16; z++)
                    if (rng() % 3 == 0)
                        model.set(x, y, z, (unsigned char)(rng() % 255));
        if (!model.save("data/gfx/bench_prop.vox"))
            std::abort();
    }

    ~BenchData() {
        PHYSFS_deinit();
        std::filesystem::remove_all(dir);
    }

    // "data/maps/bench<count>.json", written on first request.
    std::string map_path(int count) {
        std::string path = "data/maps/bench" + std::to_string(count) + ".json";
        if (!PHYSFS_exists(path.c_str())) {
            Map map;
            map.reset(false);
            fill(map, count);
            if (!map.save(path))
                std::abort();
        }
        return path;
    }

    static void fill(Map& map, int count) {
        // For 1,000 props side is 32, so prop 999 sits in column 999 % 32 = 7 and row 999 / 32 =
        // 31, at (1120, 4960, 0).
        const int side = int(std::ceil(std::sqrt(double(count))));
        for (int i = 0; i < count; i++) {
            MapObject* prop = map.add_prop(
                "bench_prop", glm::vec3(160.0f * float(i % side), 160.0f * float(i / side), 0.0f));
            prop->id = "prop" + std::to_string(i);
        }
        map.add_object("spawn", glm::vec3(0.0f))->team = 1;
    }

    std::string dir;
};

BenchData& data() {
    // A function-local static is built on first use and destroyed at program exit, which is when
    // PhysFS is shut down and the directory removed.
    static BenchData instance;
    return instance;
}

void BM_LoadMap(benchmark::State& state) {
    const std::string path = data().map_path(int(state.range(0)));
    Map map;
    for (auto _ : state) {
        // The same Map is loaded into again on every iteration; the props counter comes from the
        // last load.
        map.load(path);
        benchmark::DoNotOptimize(map.props.data());
    }
    state.counters["props"] = double(map.props.size());
}
BENCHMARK(BM_LoadMap)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_SaveMap(benchmark::State& state) {
    // Called only for its effects: PhysFS must be running with a write directory before save.
    data();
    Map map;
    BenchData::fill(map, int(state.range(0)));
    for (auto _ : state) {
        // Every iteration overwrites the same file.
        if (!map.save("data/maps/bench_save.json"))
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_SaveMap)->Arg(1000)->Unit(benchmark::kMillisecond);

// 100,000 rays from above the prop field, tilted at random, each asking for
// the nearest prop as the map editor's picking does.
void BM_RaysAgainstProps(benchmark::State& state) {
    data();
    Map map;
    BenchData::fill(map, int(state.range(0)));
    const int side = int(std::ceil(std::sqrt(double(state.range(0)))));
    std::mt19937 rng(11);
    // Starts range from half a spacing before the first prop to one spacing past the last; for 100
    // props side is 10, giving -80 to 1600.
    std::uniform_real_distribution<float> across(-80.0f, 160.0f * float(side));
    std::uniform_real_distribution<float> tilt(-0.5f, 0.5f);
    std::vector<glm::vec3> starts, directions;
    for (int i = 0; i < 100000; i++) {
        starts.emplace_back(across(rng), across(rng), 400.0f);
        directions.push_back(glm::normalize(glm::vec3(tilt(rng), tilt(rng), -1.0f)));
    }
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (size_t i = 0; i < starts.size(); i++)
            hits += map.get_closest(starts[i], directions[i]) != nullptr;
    }
    state.counters["hit_ratio"] = double(hits) / double(starts.size());
    state.counters["rays_per_s"] =
        benchmark::Counter(double(starts.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RaysAgainstProps)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
