/*
 * Times how fast the faces of a 64-cell cube are extracted, filled solid or hollow, and what a
 * repeated get_faces call costs on an unchanged file. make_cube fills the data; extract_faces
 * reruns build_faces into one reused vector and reports the last face count and the cells handled
 * per second.
 */
#include "world/voxel.h"

#include <benchmark/benchmark.h>

#include <vector>

static VoxelFile make_cube(int n, bool hollow) {
    VoxelFile file(n, n, n);
    for (int x = 0; x < n; x++)
        for (int y = 0; y < n; y++)
            for (int z = 0; z < n; z++) {
                // A cell counts as inside only if it is off all six boundary layers; a hollow cube
                // leaves those cells unwritten.
                bool inside = x > 0 && y > 0 && z > 0 && x < n - 1 && y < n - 1 && z < n - 1;
                if (!hollow || !inside)
                    file.data[file.get_index(x, y, z)] = (unsigned char)((x + y + z) % 8);
            }
    return file;
}

static void extract_faces(benchmark::State& state, bool hollow) {
    VoxelFile file = make_cube(int(state.range(0)), hollow);
    std::vector<VoxelFace> faces;
    for (auto _ : state) {
        file.build_faces(faces);
        benchmark::DoNotOptimize(faces.data());
    }
    state.counters["faces"] = double(faces.size());
    // kIsRate divides cells times iterations by the elapsed time.
    state.counters["cells/s"] = benchmark::Counter(
        double(file.get_cell_count()) * double(state.iterations()), benchmark::Counter::kIsRate);
}

static void BM_FacesFull(benchmark::State& state) {
    extract_faces(state, false);
}
static void BM_FacesHollow(benchmark::State& state) {
    extract_faces(state, true);
}
BENCHMARK(BM_FacesFull)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FacesHollow)->Arg(64)->Unit(benchmark::kMicrosecond);

// What the client pays when it asks again without a change: nothing is rebuilt.
static void BM_FacesCached(benchmark::State& state) {
    VoxelFile file = make_cube(64, true);
    // This untimed first call leaves only repeated calls in the timed loop.
    file.get_faces();
    for (auto _ : state)
        benchmark::DoNotOptimize(file.get_faces().data());
}
BENCHMARK(BM_FacesCached);
