#pragma once

// What the server benchmarks share: the built world they play in, the core
// the server runs on and where its console lines go.
//
// ZK_SERVER_CPU=<n> pins the server (the thread that ticks it, or its
// process) to core n, so that its figures do not depend on where the
// scheduler puts it among other work.

#include "server/rules.h"
#include "server/server.h"
#include "thread_cpu.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sched.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace bench_support {

// The sizes of game every server benchmark measures: players (or bots) and
// built blocks.
inline void game_sizes(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"players", "blocks"});
    for (int players : {8, 16, 32})
        bench->Args({players, 2000});
    for (int blocks : {10000, 50000})
        bench->Args({32, blocks});
}

// Blocks stacked in columns of ten on a grid of `columns` columns a row,
// from `corner` on: the same place for every count, so a larger world only
// adds rows.
inline void build_blocks(ServerHost* host, int count, const glm::vec3& corner, int columns) {
    for (int i = 0; i < count; i++) {
        int column = i / 10;
        glm::vec3 position =
            corner + glm::vec3(float(column % columns) * 32.0f, float(column / columns) * 32.0f,
                               16.0f + float(i % 10) * 32.0f);
        new Server::BlockObject(host, position, RGBColor(i & 255, (i >> 8) & 255, 100));
    }
}

// The value below which `fraction` of the values lie (nearest rank).
inline double percentile(std::vector<double> values, double fraction) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    size_t index = size_t(fraction * double(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// What the slowest ticks did, on average: the passes of the loop (or the
// benchmark's ticks) with the most CPU time, `fraction` of them.
struct SlowTicks {
    double cpu_ms = 0.0;
    double substeps = 0.0, messages = 0.0, joins = 0.0, explosions = 0.0, blocks = 0.0;
    double script_calls = 0.0, snapshots = 0.0;

    static SlowTicks of(std::vector<TickReport> reports, double fraction) {
        SlowTicks slow;
        if (reports.empty())
            return slow;
        std::sort(reports.begin(), reports.end(), [](const TickReport& a, const TickReport& b) {
            return a.cpu_seconds > b.cpu_seconds;
        });
        size_t count = std::max<size_t>(1, size_t(double(reports.size()) * fraction));
        double share = 1.0 / double(count);
        for (size_t i = 0; i < count; i++) {
            const TickReport& tick = reports[i];
            slow.cpu_ms += tick.cpu_seconds * 1000.0 * share;
            slow.substeps += tick.substeps * share;
            slow.messages += tick.messages * share;
            slow.joins += tick.joins * share;
            slow.explosions += tick.explosions * share;
            slow.blocks += (tick.blocks_built + tick.blocks_removed) * share;
            slow.script_calls += tick.script_calls * share;
            slow.snapshots += tick.snapshots * share;
        }
        return slow;
    }

    // As counters named `prefix` + what.
    void count(benchmark::State& state, const std::string& prefix) const {
        state.counters[prefix + "cpu_ms"] = cpu_ms;
        state.counters[prefix + "substeps"] = substeps;
        state.counters[prefix + "messages"] = messages;
        state.counters[prefix + "joins"] = joins;
        state.counters[prefix + "explosions"] = explosions;
        state.counters[prefix + "blocks"] = blocks;
        state.counters[prefix + "script_calls"] = script_calls;
        state.counters[prefix + "snapshots"] = snapshots;
    }
};

// Pins the calling thread (and what it forks) to ZK_SERVER_CPU; the core,
// or -1 when none is set or the pinning failed.
inline int pin_server_cpu() {
    const char* text = std::getenv("ZK_SERVER_CPU");
    if (text == nullptr || text[0] == '\0')
        return -1;
    int cpu = std::atoi(text);
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) {
        std::perror("ZK_SERVER_CPU");
        return -1;
    }
    return cpu;
}

// The server's console lines go to standard error while one lives, so that
// standard output holds only the benchmark's results.
class ServerLinesAside {
public:
    ServerLinesAside() {
        std::fflush(stdout);
        saved = dup(STDOUT_FILENO);
        dup2(STDERR_FILENO, STDOUT_FILENO);
    }
    ~ServerLinesAside() {
        std::fflush(stdout);
        if (saved >= 0) {
            dup2(saved, STDOUT_FILENO);
            close(saved);
        }
    }
    ServerLinesAside(const ServerLinesAside&) = delete;
    ServerLinesAside& operator=(const ServerLinesAside&) = delete;

private:
    int saved = -1;
};

} // namespace bench_support
