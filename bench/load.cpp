// Bots play on a real server: they walk, shoot and build while the server,
// with the shipped game scripts and data and a number of blocks already
// built, runs its loop in a child process of its own. Reported: the
// server's share of one core, the CPU time of its ticks, the snapshots each
// bot receives per second and the server's resident memory at the start
// and the end. The hostile run puts
// bots that flood, send malformed or oversized messages, or come and go
// among the honest ones, and reports the honest bots' longest wait for a
// snapshot, how many of them lost their connection, and whether a newcomer
// still gets in at the end.
//
// ZK_LOAD_SECONDS shortens or lengthens the measured time (60 s);
// ZK_SERVER_CPU pins the server process to one core (server_bench.h).

#include "protocol/compressor.h"
#include "protocol/timer.h"
#include "server/bots.h"
#include "server/script.h"
#include "server/server.h"
#include "server_bench.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <glm/geometric.hpp>
#include <memory>
#include <physfs.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using test_support::Behaviour;
using test_support::Bot;
using test_support::TestClient;

namespace {

constexpr int SLOTS = 32;

double load_seconds() {
    const char* text = std::getenv("ZK_LOAD_SECONDS");
    double seconds = text != nullptr ? std::atof(text) : 0.0;
    return seconds > 0.0 ? seconds : 60.0;
}

double cpu_seconds() {
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

long rss_kb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    size_t index = std::min(values.size() - 1, size_t(p * double(values.size())));
    return values[index];
}

// What the server process reports over the measured time.
struct ServerReport {
    int ticks = 0;
    double tick_p50_ms = 0.0;
    double tick_p99_ms = 0.0;
    double tick_max_ms = 0.0;
    double cpu_share = 0.0;
    long rss_start_kb = 0;
    long rss_end_kb = 0;
    // Traffic over the measured time: datagrams each way, and the
    // outgoing ones that went through the range coder or were answered
    // from its memory, with the bytes coded.
    double sent = 0.0, received = 0.0;
    double coded = 0.0, repeated = 0.0, coded_bytes = 0.0;
    // What the slowest 1 % of the loop's passes did, and all of them.
    bench_support::SlowTicks slowest, all;
};

// ENet's and the compressor's running totals.
struct Traffic {
    double sent = 0.0, received = 0.0;
    double coded = 0.0, repeated = 0.0, coded_bytes = 0.0;

    static Traffic of(ENetHost* host) {
        Traffic traffic;
        traffic.sent = host->totalSentPackets;
        traffic.received = host->totalReceivedPackets;
        auto* compressor = static_cast<RepeatCompressor*>(host->compressor.context);
        if (compressor != nullptr) {
            traffic.coded = double(compressor->misses);
            traffic.repeated = double(compressor->hits);
            traffic.coded_bytes = double(compressor->coded_bytes);
        }
        return traffic;
    }
};

// Stands between the server and its script to time the ticks: update() is
// the first thing of every tick, so the CPU time between two calls is one
// whole tick, messages and snapshots included. 'g' on `commands` starts the
// measurement, 'q' ends it and the server's loop.
class TimingScript : public ScriptManager {
public:
    TimingScript(ServerHost* host, int commands)
        : script(create_script_manager(host)), host(host), commands(commands) {}

    bool get_master() override { return script->get_master(); }
    int get_max_crates() override { return script->get_max_crates(); }
    float get_crate_spawn_time() override { return script->get_crate_spawn_time(); }
    std::string get_name() override { return script->get_name(); }
    void on_start() override { script->on_start(); }
    void on_intel_return() override { script->on_intel_return(); }
    ScriptCharacter* create_character(Server::Character* c) override {
        return script->create_character(c);
    }
    unsigned long count_calls() const override { return script->count_calls(); }

    void update(float dt) override {
        double now = cpu_seconds();
        if (measuring) {
            ticks.push_back((now - last_tick) * 1000.0);
            reports.push_back(host->last_tick);
        }
        last_tick = now;
        read_command();
        script->update(dt);
    }

    void read_command() {
        pollfd command = {commands, POLLIN, 0};
        if (poll(&command, 1, 0) <= 0)
            return;
        char c = 0;
        if (read(commands, &c, 1) != 1 || c == 'q') {
            host->close();
            return;
        }
        measuring = true;
        ticks.reserve(size_t(load_seconds() * 70.0));
        reports.reserve(size_t(load_seconds() * 70.0));
        wall_start = zk_get_time();
        cpu_start = cpu_seconds();
        rss_start_kb = rss_kb();
        traffic_start = Traffic::of(host->host);
    }

    std::unique_ptr<ScriptManager> script;
    ServerHost* host;
    int commands;
    bool measuring = false;
    double last_tick = 0.0;
    std::vector<double> ticks;
    std::vector<TickReport> reports;
    double wall_start = 0.0, cpu_start = 0.0;
    long rss_start_kb = 0;
    Traffic traffic_start;
};

// The server program, on the shipped data and scripts with `blocks` built
// blocks, with its output thrown away.
void run_server(int commands, int reports, int blocks) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    if (chdir(ZK_SOURCE_DIR) != 0)
        _exit(2);
    bench_support::pin_server_cpu();
    PHYSFS_init(nullptr);
    TimingScript* timing = nullptr;
    ServerHost host(0, [&](ServerHost* server) {
        timing = new TimingScript(server, commands);
        return timing;
    });
    if (!host.is_valid())
        _exit(3);
    bench_support::build_blocks(&host, blocks, glm::vec3(-300.0f, 240.0f, 0.0f), 20);
    uint16_t port = host.host->address.port;
    if (write(reports, &port, sizeof port) != sizeof port)
        _exit(4);
    host.run();

    double wall = zk_get_time() - timing->wall_start;
    ServerReport report;
    report.ticks = int(timing->ticks.size());
    report.tick_p50_ms = percentile(timing->ticks, 0.50);
    report.tick_p99_ms = percentile(timing->ticks, 0.99);
    report.tick_max_ms = percentile(timing->ticks, 1.0);
    report.cpu_share = wall > 0.0 ? (cpu_seconds() - timing->cpu_start) / wall : 0.0;
    report.rss_start_kb = timing->rss_start_kb;
    report.rss_end_kb = rss_kb();
    report.slowest = bench_support::SlowTicks::of(timing->reports, 0.01);
    report.all = bench_support::SlowTicks::of(timing->reports, 1.0);
    Traffic end = Traffic::of(host.host);
    const Traffic& start = timing->traffic_start;
    if (wall > 0.0) {
        report.sent = (end.sent - start.sent) / wall;
        report.received = (end.received - start.received) / wall;
        report.coded = (end.coded - start.coded) / wall;
        report.repeated = (end.repeated - start.repeated) / wall;
        report.coded_bytes = (end.coded_bytes - start.coded_bytes) / wall;
    }
    if (write(reports, &report, sizeof report) != sizeof report)
        _exit(5);
    _exit(0);
}

class ServerProcess {
public:
    explicit ServerProcess(int blocks) {
        int to_server[2], from_server[2];
        if (pipe(to_server) != 0 || pipe(from_server) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            close(to_server[1]);
            close(from_server[0]);
            run_server(to_server[0], from_server[1], blocks);
        }
        close(to_server[0]);
        close(from_server[1]);
        commands = to_server[1];
        reports = from_server[0];
        if (read(reports, &port, sizeof port) != sizeof port)
            port = 0;
    }

    ~ServerProcess() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(commands);
        close(reports);
    }

    void start_measuring() { send('g'); }

    // False when the server is gone.
    bool finish(ServerReport& report) {
        send('q');
        bool ok = read(reports, &report, sizeof report) == sizeof report;
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    uint16_t port = 0;

private:
    void send(char c) {
        if (write(commands, &c, 1) != 1)
            std::perror("server command");
    }

    pid_t pid = -1;
    int commands = -1;
    int reports = -1;
};

// The hostile mix: three flooders, two senders of malformed messages, two
// of 31 MB messages and one that comes and goes.
Behaviour hostile_behaviour(int index) {
    static const Behaviour mix[] = {
        Behaviour::FLOOD,     Behaviour::FLOOD,     Behaviour::FLOOD,     Behaviour::MALFORMED,
        Behaviour::MALFORMED, Behaviour::OVERSIZED, Behaviour::OVERSIZED, Behaviour::CHURN};
    return mix[index % 8];
}

void drive(std::vector<std::unique_ptr<Bot>>& bots, double until) {
    while (zk_get_time() < until) {
        for (auto& bot : bots)
            bot->act(zk_get_time());
        usleep(1000);
    }
}

void play(benchmark::State& state, int players, int hostile_bots, int blocks) {
    for (auto _ : state) {
        ServerProcess server(blocks);
        if (server.port == 0) {
            state.SkipWithError("the server did not start");
            return;
        }
        std::vector<std::unique_ptr<Bot>> bots;
        for (int i = 0; i < players; i++) {
            int hostile_index = i - (players - hostile_bots);
            Behaviour behaviour =
                hostile_index >= 0 ? hostile_behaviour(hostile_index) : Behaviour::HONEST;
            bots.emplace_back(new Bot(i, behaviour, size_t(31) << 20));
            // The bots in already go on answering the server while this one
            // joins: ENet drops a peer that leaves reliable messages
            // unanswered for seconds, and large worlds take that long to
            // reach the last bots.
            TestClient& client = bots.back()->client;
            client.pump = [&bots, i] {
                for (int k = 0; k < i; k++)
                    bots[size_t(k)]->client.service();
            };
            bool joined = bots.back()->join(server.port, 120.0);
            client.pump = nullptr;
            if (!joined) {
                state.SkipWithError("a bot could not join");
                return;
            }
        }
        // Everyone spawned and playing before the clock starts.
        drive(bots, zk_get_time() + 4.0);

        double start = zk_get_time();
        for (auto& bot : bots)
            bot->start_measuring(start);
        server.start_measuring();
        drive(bots, start + load_seconds());
        double elapsed = zk_get_time() - start;

        std::vector<double> rates;
        double worst_gap = 0.0;
        int lost = 0;
        for (auto& bot : bots) {
            if (!bot->is_honest())
                continue;
            bot->finish_measuring(zk_get_time());
            if (bot->lost()) {
                lost++;
                continue;
            }
            rates.push_back(double(bot->snapshots) / elapsed);
            worst_gap = std::max(worst_gap, bot->worst_gap);
        }
        // Whether a newcomer still gets in: one honest bot makes room.
        bots.front()->client.disconnect();
        TestClient newcomer;
        bool answered = newcomer.connect(server.port) && newcomer.join("newcomer");

        ServerReport report;
        if (!server.finish(report)) {
            state.SkipWithError("the server went down");
            return;
        }
        double mean = 0.0;
        for (double rate : rates)
            mean += rate / double(rates.size());
        state.counters["cpu_%"] = report.cpu_share * 100.0;
        state.counters["tick_p50_ms"] = report.tick_p50_ms;
        state.counters["tick_p99_ms"] = report.tick_p99_ms;
        state.counters["tick_max_ms"] = report.tick_max_ms;
        state.counters["ticks_per_s"] = double(report.ticks) / elapsed;
        state.counters["snap_per_s_min"] = percentile(rates, 0.0);
        state.counters["snap_per_s_mean"] = mean;
        state.counters["snap_gap_max_s"] = worst_gap;
        state.counters["honest_bots"] = double(rates.size());
        state.counters["honest_lost"] = double(lost);
        state.counters["newcomer_in"] = answered ? 1.0 : 0.0;
        state.counters["rss_start_MB"] = double(report.rss_start_kb) / 1024.0;
        state.counters["rss_end_MB"] = double(report.rss_end_kb) / 1024.0;
        // Per second, over the measured time.
        state.counters["datagrams_out"] = report.sent;
        state.counters["datagrams_in"] = report.received;
        state.counters["coded"] = report.coded;
        state.counters["coded_repeats"] = report.repeated;
        state.counters["coded_kB"] = report.coded_bytes / 1000.0;
        report.slowest.count(state, "slow1%_");
        report.all.count(state, "all_");
    }
}

// Arguments: honest bots, built blocks.
void BM_Bots(benchmark::State& state) {
    play(state, int(state.range(0)), 0, int(state.range(1)));
}
void BM_HostileBots(benchmark::State& state) {
    play(state, SLOTS, 8, 0);
}

} // namespace

BENCHMARK(BM_Bots)
    ->Apply(bench_support::game_sizes)
    ->Args({32, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_HostileBots)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
