// Server costs: one tick with a full server, and a newcomer's join as the
// world grows.

#include "server/server.h"
#include "server/peer.h"
#include "server/rules.h"
#include "server/script.h"
#include "server_bench.h"
#include "support/test_client.h"
#include "support/test_world.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <physfs.h>
#include <vector>

namespace {

// The script's part of a tick, with nothing in it.
class IdleCharacter : public ScriptCharacter {
public:
    bool on_hit(ScriptCharacter*) override { return true; }
    bool on_chat(const std::string&, const std::string&) override { return true; }
    bool on_team_chat(const std::string&, const std::string&) override { return true; }
    bool on_team(int) override { return true; }
    bool on_intel_pickup() override { return true; }
    bool on_intel_capture() override { return true; }
    void on_death(ScriptCharacter*) override {}
    void on_destroy() override {}
    void on_intel_lose() override {}
};

class IdleScript : public ScriptManager {
public:
    IdleScript(ServerHost* host, const std::string& map) : host(host), map(map) {}
    bool get_master() override { return false; }
    int get_max_crates() override { return 4; }
    float get_crate_spawn_time() override { return 20.0f; }
    std::string get_name() override { return "bench"; }
    void on_start() override { host->set_map(map); }
    void update(float) override {}
    void on_intel_return() override {}
    ScriptCharacter* create_character(Server::Character*) override { return new IdleCharacter(); }

    ServerHost* host;
    std::string map;
};

// ZK_BENCH_TICKS shortens or lengthens the tick benchmark (3,000 ticks).
int tick_count() {
    const char* text = std::getenv("ZK_BENCH_TICKS");
    int ticks = text != nullptr ? std::atoi(text) : 0;
    return ticks > 0 ? ticks : 3000;
}

std::string source_dir() {
    const char* dir = std::getenv("ZK_SOURCE_DIR");
    return dir != nullptr ? dir : ".";
}

std::unique_ptr<ServerHost> make_server(const std::string& root, const std::string& map) {
    PHYSFS_init(nullptr);
    return std::unique_ptr<ServerHost>(new ServerHost(
        0, [map](ServerHost* host) { return new IdleScript(host, map); }, root));
}

} // namespace

// The ticks measured come after two seconds of play.
constexpr int WARM_UP_TICKS = 120;

// One tick of a server on the demo map: N players walking, M built blocks,
// the script, the world step and every second tick a snapshot encoded once
// and sent to every player over loopback. Arguments: players, blocks.
static void BM_ServerTick(benchmark::State& state) {
    int players = int(state.range(0));
    int blocks = int(state.range(1));
    bench_support::ServerLinesAside aside;
    int cpu = bench_support::pin_server_cpu();
    std::unique_ptr<ServerHost> host = make_server(source_dir(), "republic");
    bench_support::build_blocks(host.get(), blocks, glm::vec3(-300.0f, 240.0f, 0.0f), 20);
    std::vector<std::unique_ptr<test_support::TestClient>> clients;
    // A bot reads what it was sent, without pumping the server itself.
    auto hear = [](test_support::TestClient& bot) {
        std::function<void()> pump;
        pump.swap(bot.pump);
        bot.service();
        bot.received.clear();
        pump.swap(bot.pump);
    };
    for (int i = 0; i < players; i++) {
        // The bots in already go on answering the server while this one
        // joins: ENet drops a peer that leaves reliable messages unanswered
        // for five seconds, and a world of 50,000 blocks takes longer than
        // that to reach the last of 32 bots. The bot it dropped would leave
        // its id to the next one, or to nobody.
        clients.emplace_back(new test_support::TestClient([&, i] {
            host->update(0);
            for (int k = 0; k < i; k++)
                hear(*clients[size_t(k)]);
        }));
        if (!clients.back()->connect(host->host->address.port) ||
            !clients.back()->join("bot" + std::to_string(i), 120.0)) {
            state.SkipWithError("a bot could not join");
            return;
        }
    }
    for (int i = 0; i < players; i++) {
        Server::Character* character = host->get_character(clients[i]->id);
        if (!clients[i]->connected || character == nullptr ||
            character->name != clients[i]->name_given) {
            state.SkipWithError("a bot lost its connection while the others joined");
            return;
        }
        character->set_team(uint8_t(1 + i % 2));
        host->get_peer(clients[i]->id)->respawn();
        character->set_position(
            glm::vec3(-900.0f + 58.0f * float(i), i % 2 ? 300.0f : -300.0f, 2.0f), false);
    }
    std::vector<double> ticks;
    std::vector<double> snapshot_ticks;
    std::vector<double> plain_ticks;
    std::vector<TickReport> reports;
    double cpu_total = 0.0;
    double cpu_max = 0.0;
    int n = 0;
    bool lost = false;
    // One tick: its wall time in seconds, and whether it sent a snapshot.
    auto tick = [&](bool& snapshot) {
        // Walk in slow circles, as players would, so contacts and ground
        // probes change from tick to tick.
        for (int i = 0; i < players; i++) {
            Server::Character* character = host->get_character(clients[i]->id);
            if (character == nullptr) {
                lost = true;
                return 0.0;
            }
            character->set_walk(true, float((n + 11 * i) % 360));
        }
        double before = host->snapshot_time;
        host->tick_report = TickReport();
        double cpu_start = bench_support::thread_cpu_seconds();
        auto start = std::chrono::steady_clock::now();
        host->update_world(TICK_TIME);
        host->update_snapshots(TICK_TIME);
        host->flush();
        auto end = std::chrono::steady_clock::now();
        double used = bench_support::thread_cpu_seconds() - cpu_start;
        host->tick_report.cpu_seconds = used;
        reports.push_back(host->tick_report);
        cpu_total += used;
        cpu_max = std::max(cpu_max, used);
        snapshot = host->snapshot_time < before + TICK_TIME;
        // The bots read what they were sent; not part of the server's cost.
        for (auto& client : clients)
            hear(*client);
        host->update(0);
        n++;
        return std::chrono::duration<double>(end - start).count();
    };
    // The first seconds, apart: the blocks were all built at once, and the
    // players land from where they were put.
    double first_max = 0.0;
    double first_max_cpu = 0.0;
    for (int i = 0; i < WARM_UP_TICKS; i++) {
        bool snapshot;
        first_max = std::max(first_max, tick(snapshot));
        if (lost) {
            state.SkipWithError("a bot lost its connection");
            return;
        }
        first_max_cpu = std::max(first_max_cpu, reports.back().cpu_seconds);
    }
    reports.clear();
    cpu_total = 0.0;
    cpu_max = 0.0;
    n = 0;
    for (auto _ : state) {
        bool snapshot;
        double seconds = tick(snapshot);
        if (lost) {
            state.SkipWithError("a bot lost its connection");
            break;
        }
        state.SetIterationTime(seconds);
        ticks.push_back(seconds * 1000.0);
        // Every second tick carries a snapshot to every player.
        (snapshot ? snapshot_ticks : plain_ticks).push_back(seconds * 1000.0);
    }
    state.counters["first_ticks_max_ms"] = first_max * 1000.0;
    state.counters["first_ticks_max_cpu_ms"] = first_max_cpu * 1000.0;
    state.counters["median_ms"] = bench_support::percentile(ticks, 0.5);
    state.counters["p99_ms"] = bench_support::percentile(ticks, 0.99);
    state.counters["max_ms"] = bench_support::percentile(ticks, 1.0);
    state.counters["snapshot_median_ms"] = bench_support::percentile(snapshot_ticks, 0.5);
    state.counters["plain_median_ms"] = bench_support::percentile(plain_ticks, 0.5);
    // The share of one core that ticking at 60 Hz takes, waits left out.
    state.counters["cpu_%"] = n > 0 ? cpu_total / (double(n) * TICK_TIME) * 100.0 : 0.0;
    // The CPU time of the longest tick: on a shared machine the wall time
    // of a tick may include time when another process had the core.
    state.counters["max_cpu_ms"] = cpu_max * 1000.0;
    state.counters["server_cpu"] = cpu;
    bench_support::SlowTicks::of(reports, 0.01).count(state, "slow1%_");
    clients.clear();
    host.reset();
}
BENCHMARK(BM_ServerTick)
    ->Apply(bench_support::game_sizes)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(tick_count());

// A newcomer joining a world of N blocks: from its ConnectionInfo to the
// last message of its world, over loopback.
static void BM_JoinWorld(benchmark::State& state) {
    test_support::TempDir dir;
    bench_support::ServerLinesAside aside;
    test_support::write_test_map(dir, "bench", {});
    std::unique_ptr<ServerHost> host = make_server(dir.path, "bench");
    int blocks = int(state.range(0));
    bench_support::build_blocks(host.get(), blocks, glm::vec3(-240.0f, -240.0f, 0.0f), 16);
    host->update_world(TICK_TIME);
    std::vector<double> joins;
    // The server's work happens in the network updates: the newcomer's
    // ConnectionInfo makes the whole world in one of them, a tick's worth.
    double update_max_cpu = 0.0;
    int round = 0;
    for (auto _ : state) {
        test_support::TestClient client([&] {
            double start = bench_support::thread_cpu_seconds();
            host->update(0);
            update_max_cpu = std::max(update_max_cpu, bench_support::thread_cpu_seconds() - start);
        });
        if (!client.connect(host->host->address.port)) {
            state.SkipWithError("no connection");
            break;
        }
        auto start = std::chrono::steady_clock::now();
        if (!client.join("newcomer" + std::to_string(round++), 60.0)) {
            state.SkipWithError("the world did not arrive");
            break;
        }
        auto end = std::chrono::steady_clock::now();
        BuildBlocks* world = client.find<BuildBlocks>();
        if (world == nullptr || int(world->blocks.size()) != blocks) {
            state.SkipWithError("incomplete world");
            break;
        }
        double seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
        joins.push_back(seconds * 1000.0);
        client.disconnect();
        host->update_world(TICK_TIME);
    }
    state.counters["median_ms"] = bench_support::percentile(joins, 0.5);
    state.counters["us_per_block"] =
        bench_support::percentile(joins, 0.5) * 1000.0 / double(blocks);
    state.counters["server_update_max_cpu_ms"] = update_max_cpu * 1000.0;
    host.reset();
}
BENCHMARK(BM_JoinWorld)
    ->Arg(10000)
    ->Arg(50000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// A rocket going off on top of a field of N built blocks: the box test, a
// ray to each object in reach, the damage and the removals, all within the
// tick it hits in. Each goes off above blocks no earlier one touched.
static void BM_Explosion(benchmark::State& state) {
    test_support::TempDir dir;
    bench_support::ServerLinesAside aside;
    test_support::write_test_map(dir, "bench", {});
    std::unique_ptr<ServerHost> host = make_server(dir.path, "bench");
    int blocks = int(state.range(0));
    const int columns = 16;
    bench_support::build_blocks(host.get(), blocks, glm::vec3(-240.0f, -240.0f, 0.0f), columns);
    host->update_world(TICK_TIME);
    int rows = blocks / 10 / columns;
    std::vector<double> cpu;
    int removed = 0;
    int row = 7;
    for (auto _ : state) {
        if (row >= rows) {
            state.SkipWithError("no untouched blocks left");
            break;
        }
        glm::vec3 above(-240.0f + 8.0f * 32.0f, -240.0f + float(row) * 32.0f, 340.0f);
        auto* rocket = new Server::Rocket(host.get(), above, glm::vec3(0.0f, 0.0f, -1.0f), nullptr);
        host->tick_report = TickReport();
        double start = bench_support::thread_cpu_seconds();
        rocket->destroy();
        double used = bench_support::thread_cpu_seconds() - start;
        state.SetIterationTime(used);
        cpu.push_back(used * 1000.0);
        removed += host->tick_report.blocks_removed;
        // The rocket and the blocks it broke go at the next substep.
        host->update_world(TICK_TIME);
        row += 14;
    }
    state.counters["median_cpu_ms"] = bench_support::percentile(cpu, 0.5);
    state.counters["max_cpu_ms"] = bench_support::percentile(cpu, 1.0);
    state.counters["blocks_removed"] = cpu.empty() ? 0.0 : double(removed) / double(cpu.size());
    host.reset();
}
BENCHMARK(BM_Explosion)
    ->Arg(10000)
    ->Arg(50000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);
