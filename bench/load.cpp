// Thirty-two bots play on a real server: they walk, shoot and build while
// the server, with the shipped game scripts and data, runs its loop in a
// child process of its own. Reported: the server's share of one core, the
// CPU time of its ticks, the snapshots each bot receives per second and the
// server's resident memory. The hostile run puts bots that send malformed
// and random messages among the honest ones.
//
// ZK_LOAD_SECONDS shortens or lengthens the measured time (60 s).

#include "protocol/timer.h"
#include "server/script.h"
#include "server/server.h"
#include "support/test_client.h"
#include "world/tool.h"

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
    ScriptCharacter* create_character(Character* c) override { return script->create_character(c); }

    void update(float dt) override {
        double now = cpu_seconds();
        if (measuring)
            ticks.push_back((now - last_tick) * 1000.0);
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
        wall_start = zk_get_time();
        cpu_start = cpu_seconds();
        rss_start_kb = rss_kb();
    }

    std::unique_ptr<ScriptManager> script;
    ServerHost* host;
    int commands;
    bool measuring = false;
    double last_tick = 0.0;
    std::vector<double> ticks;
    double wall_start = 0.0, cpu_start = 0.0;
    long rss_start_kb = 0;
};

// The server program, on the shipped data and scripts, with its output
// thrown away.
void run_server(int commands, int reports) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    if (chdir(ZK_SOURCE_DIR) != 0)
        _exit(2);
    PHYSFS_init(nullptr);
    TimingScript* timing = nullptr;
    ServerHost host(0, [&](ServerHost* server) {
        timing = new TimingScript(server, commands);
        return timing;
    });
    if (!host.is_valid())
        _exit(3);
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
    if (write(reports, &report, sizeof report) != sizeof report)
        _exit(5);
    _exit(0);
}

class ServerProcess {
public:
    ServerProcess() {
        int to_server[2], from_server[2];
        if (pipe(to_server) != 0 || pipe(from_server) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            close(to_server[1]);
            close(from_server[0]);
            run_server(to_server[0], from_server[1]);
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

// A player as a real client plays: it walks where the server has it,
// shoots and now and then builds a block in front of it.
class Bot {
public:
    Bot(int number, bool hostile) : number(number), hostile(hostile), random(unsigned(number)) {}

    bool join(uint16_t port) {
        if (!client.connect(port) || !client.join("bot" + std::to_string(number)))
            return false;
        ClientSetTeam team;
        team.team = uint8_t(number % 2 + 1);
        client.send(team);
        set_tool(World::TOOL_HANDGUN);
        return true;
    }

    void act(double now) {
        client.service();
        read_messages();
        if (hostile)
            attack();
        else
            play(now);
    }

    void reset_count() { snapshots = 0; }

    TestClient client;
    int number;
    bool hostile;
    long snapshots = 0;

private:
    void read_messages() {
        for (auto& entry : client.received) {
            if (entry.packet->type != PACKET_WORLD)
                continue;
            snapshots++;
            auto* world = static_cast<WorldPacket*>(entry.packet.get());
            for (const PlayerData& player : world->players) {
                if (player.id == client.id) {
                    position = player.position;
                    placed = true;
                }
            }
        }
        client.clear();
    }

    void set_tool(World::ToolType tool) {
        ClientSetTool packet;
        packet.tool = uint8_t(tool);
        client.send(packet);
    }

    void play(double now) {
        if (!placed)
            return;
        if (now >= next_move) {
            next_move = now + 0.1;
            angle += 20.0f;
            MovementPacket move;
            move.position = position;
            move.walking = true;
            move.walk_angle = angle;
            move.look_angle = angle;
            move.jump = random() % 30 == 0;
            client.send(move);
        }
        if (now >= next_shot) {
            next_shot = now + 0.25;
            float a = glm::radians(angle);
            ClientShootPacket shot;
            shot.direction = glm::normalize(glm::vec3(std::cos(a), std::sin(a), -0.05f));
            client.send(shot);
        }
        if (now >= next_build) {
            next_build = now + 2.0;
            set_tool(World::TOOL_BLOCK);
            BuildBlock block;
            glm::vec3 ahead = position + glm::vec3(64.0f, 0.0f, 16.0f);
            block.position = glm::round(ahead / 32.0f) * 32.0f;
            block.color = RGBColor(200, 40, 40);
            client.send(block);
            set_tool(World::TOOL_HANDGUN);
        }
    }

    // Bytes no honest client sends: random ones, cut-off messages, values
    // out of range, and messages far above any sensible rate.
    void attack() {
        std::string bytes;
        switch (random() % 6) {
        case 0: {
            // Never empty: ENet's range coder faults compressing an empty
            // packet, on the sending side.
            size_t n = 1 + random() % 64;
            for (size_t i = 0; i < n; i++)
                bytes += char(random());
            break;
        }
        case 1:
            bytes = std::string(1, char(random() % 7));
            break;
        case 2: {
            float nan = std::nanf("");
            MovementPacket move;
            move.position = glm::vec3(nan, 1e30f, -nan);
            move.walking = true;
            move.walk_angle = nan;
            encode(move, bytes);
            break;
        }
        case 3:
            bytes = std::string("\x04") + char(random());
            break;
        case 4:
            bytes = std::string("\x03\x00", 2) + std::string(5000, 'x');
            break;
        default:
            bytes = std::string("\x06") + char(random());
            break;
        }
        int flags = random() % 2 ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED;
        client.send_bytes(bytes, flags, uint8_t(random() % NETWORK_CHANNELS));
    }

    static void encode(Packet& packet, std::string& out) {
        DataStream stream;
        write_packet(packet, stream);
        out.assign(stream.data, stream.size);
    }

    std::minstd_rand random;
    glm::vec3 position = glm::vec3(0.0f);
    bool placed = false;
    float angle = 0.0f;
    double next_move = 0.0, next_shot = 0.0, next_build = 0.0;
};

void play(benchmark::State& state, int hostile_bots) {
    for (auto _ : state) {
        ServerProcess server;
        if (server.port == 0) {
            state.SkipWithError("the server did not start");
            return;
        }
        std::vector<std::unique_ptr<Bot>> bots;
        for (int i = 0; i < SLOTS; i++) {
            bots.emplace_back(new Bot(i, i >= SLOTS - hostile_bots));
            if (!bots.back()->join(server.port)) {
                state.SkipWithError("a bot could not join");
                return;
            }
        }
        // Everyone spawned and playing before the clock starts.
        double warm_up = zk_get_time() + 4.0;
        while (zk_get_time() < warm_up) {
            for (auto& bot : bots)
                bot->act(zk_get_time());
            usleep(1000);
        }

        for (auto& bot : bots)
            bot->reset_count();
        server.start_measuring();
        double start = zk_get_time();
        double end = start + load_seconds();
        while (zk_get_time() < end) {
            for (auto& bot : bots)
                bot->act(zk_get_time());
            usleep(1000);
        }
        double elapsed = zk_get_time() - start;
        ServerReport report;
        if (!server.finish(report)) {
            state.SkipWithError("the server went down");
            return;
        }

        std::vector<double> rates;
        for (auto& bot : bots) {
            if (!bot->hostile && bot->client.connected)
                rates.push_back(double(bot->snapshots) / elapsed);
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
        state.counters["honest_bots"] = double(rates.size());
        state.counters["rss_start_MB"] = double(report.rss_start_kb) / 1024.0;
        state.counters["rss_end_MB"] = double(report.rss_end_kb) / 1024.0;
    }
}

void BM_ThirtyTwoBots(benchmark::State& state) {
    play(state, 0);
}
void BM_HostileBots(benchmark::State& state) {
    play(state, 8);
}

} // namespace

BENCHMARK(BM_ThirtyTwoBots)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_HostileBots)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
