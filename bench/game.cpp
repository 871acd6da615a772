// The game screen's costs on Mesa's software GL at 800 x 600: a frame of
// the client on "republic" with 31 bots of its team walking and shooting
// around it (the real server in a process of its own, the bots on a thread
// of this one), without and with ambient occlusion; and the time a
// newcomer's client takes from announcing itself to holding a world of
// 10,000 or 50,000 blocks, over loopback ENet from a server that sends the
// join sequence.
// Run it as the figures are meant: taskset -c 0,1 build/bench_game
// ZK_GAME_BENCH_FRAMES sets the frames measured (600).

#include <benchmark/benchmark.h>

#include "audio/audio_manager.h"
#include "client/config.h"
#include "client/scene.h"
#include "game/character.h"
#include "game/dispatch.h"
#include "game/game.h"
#include "game/headless_game.h"
#include "game/world_objects.h"
#include "protocol/timer.h"
#include "server/bots.h"
#include "support/bench_client.h"

#include "gl_bench.h"
#include "gl_queries.h"

#include <GL/glew.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace test_support;

namespace {

constexpr int BOTS = 31;

int frames_measured() {
    const char* text = std::getenv("ZK_GAME_BENCH_FRAMES");
    int frames = text != nullptr ? std::atoi(text) : 0;
    return frames > 0 ? frames : 600;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

std::string source_dir() {
    const char* source = std::getenv("ZK_SOURCE_DIR");
    return source != nullptr ? source : ZK_DEFAULT_SOURCE_DIR;
}

// The processors this process may not use, when there are any: the server
// and the bots go there, so that the frames measured are the client's own.
bool other_processors(cpu_set_t& others) {
    cpu_set_t mine;
    if (sched_getaffinity(0, sizeof mine, &mine) != 0)
        return false;
    CPU_ZERO(&others);
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    for (long cpu = 0; cpu < online && cpu < CPU_SETSIZE; cpu++)
        if (!CPU_ISSET(cpu, &mine))
            CPU_SET(cpu, &others);
    return CPU_COUNT(&others) > 0;
}

// The shipped server with its game (republic first), and bots that play on
// a thread of their own.
class BotGame {
public:
    bool start() {
        port = free_port();
        if (!server.start({binary_dir() + "/zk-server"},
                          {"PORT=" + std::to_string(port), "PYTHONDONTWRITEBYTECODE=1"},
                          source_dir()))
            return false;
        // Even numbers all play for team 1, the client's.
        for (int i = 0; i < BOTS; i++) {
            bots.emplace_back(new Bot(2 * i, Behaviour::HONEST));
            bool joined = false;
            for (int attempt = 0; attempt < 100 && !joined; attempt++) {
                joined = bots.back()->join(port);
                if (!joined) {
                    bots.back().reset(new Bot(2 * i, Behaviour::HONEST));
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            }
            if (!joined)
                return false;
        }
        cpu_set_t others;
        isolated = other_processors(others);
        if (isolated)
            sched_setaffinity(server.pid, sizeof others, &others);
        thread = std::thread([this] {
            while (!stop) {
                double now = zk_get_time();
                for (auto& bot : bots)
                    bot->act(now);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        if (isolated)
            pthread_setaffinity_np(thread.native_handle(), sizeof others, &others);
        return true;
    }
    ~BotGame() {
        stop = true;
        if (thread.joinable())
            thread.join();
        bots.clear();
        server.stop();
    }

    ChildProcess server;
    uint16_t port = 0;
    std::vector<std::unique_ptr<Bot>> bots;
    std::thread thread;
    std::atomic<bool> stop{false};
    // The server and the bots run on processors of their own.
    bool isolated = false;
};

// Frames of the real client among the bots: the time of each whole frame
// (network, world step, drawing, swap), the main thread's CPU time in it,
// and how many players were in view.
void frame_with_bots(benchmark::State& state) {
    zk_init_time();
    BotGame game;
    if (!game.start()) {
        state.SkipWithError("the server or its bots did not start");
        return;
    }
    BenchClient client("[client]\nname = bench\nsamples = 0\nvsync = false\nmusic = false\n"
                       "graphics = " +
                       std::to_string(state.range(0)) + "\n");
    GameManager* manager = client.manager;
    auto* scene = static_cast<GameScene*>(manager->scenes.game_scene);
    manager->host = "127.0.0.1";
    manager->port = game.port;
    manager->next_scene = scene;
    auto run_until = [&](const std::function<bool()>& done, double seconds) {
        double end = zk_get_time() + seconds;
        while (!done() && zk_get_time() < end)
            manager->update();
        return done();
    };
    if (!run_until([&] { return scene->character != nullptr && scene->in_game; }, 30.0)) {
        state.SkipWithError("the client did not join");
        return;
    }
    scene->set_team(World::TEAM_1);
    if (!run_until([&] { return scene->character != nullptr && !scene->character->dead; }, 30.0)) {
        state.SkipWithError("the client did not spawn");
        return;
    }
    // The models compile and the bots spread out.
    run_until([] { return false; }, 3.0);

    std::vector<double> times;
    double seen = 0.0, main_cpu = 0.0;
    long queries = bench_support::gl_queries;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        double cpu_start = bench_support::thread_cpu_ms();
        manager->update();
        main_cpu += bench_support::thread_cpu_ms() - cpu_start;
        double seconds = seconds_since(start);
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000.0);
        int visible = 0;
        for (auto& entry : scene->characters) {
            float x, y;
            if (entry.second != scene->character && !entry.second->dead &&
                scene->camera.project(entry.second->get_position(true), x, y) && x >= 0.0f &&
                x <= 800.0f && y >= 0.0f && y <= 600.0f)
                visible++;
        }
        seen += visible;
    }
    state.counters["p50_ms"] = percentile(times, 0.50);
    state.counters["p99_ms"] = percentile(times, 0.99);
    state.counters["max_ms"] = percentile(times, 1.0);
    state.counters["main_cpu_ms"] = times.empty() ? 0.0 : main_cpu / double(times.size());
    state.counters["players_in_view"] = times.empty() ? 0.0 : seen / double(times.size());
    state.counters["players"] = double(scene->characters.size());
    state.counters["server_apart"] = game.isolated ? 1.0 : 0.0;
    state.counters["gl_queries/frame"] =
        times.empty() ? 0.0 : double(bench_support::gl_queries - queries) / double(times.size());
    scene->end_game();
    manager->scene = nullptr;
}
BENCHMARK(frame_with_bots)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(frames_measured())
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Answers a newcomer as a server does: its map, its own spawn, the blocks,
// then the timer that ends the join sequence. The blocks' message is made
// before the clock runs.
class JoinServer : public NetworkHost {
public:
    explicit JoinServer(int blocks) : NetworkHost(0, read_client_packet) {
        BuildBlocks world;
        for (int i = 0; i < blocks; i++) {
            ColorBlock block;
            // A 100 x 100 grid of columns, as built blocks stand.
            block.position = glm::vec3(32.0f * float(i % 100) - 1600.0f,
                                       32.0f * float((i / 100) % 100) - 1600.0f,
                                       16.0f + 32.0f * float(i / 10000));
            block.color = RGBColor(i & 255, (i >> 8) & 255, 128);
            world.blocks.push_back(block);
        }
        encoded = make_enet_packet(world);
        // Held until sent, like any packet a peer keeps.
        encoded->referenceCount++;
    }
    ~JoinServer() override {
        encoded->referenceCount--;
        release_enet_packet(encoded);
    }

    class Peer : public NetworkPeer {
    public:
        Peer(JoinServer* server, ENetPeer* peer) : NetworkPeer(server, peer), server(server) {}
        void on_packet(Packet& packet) override {
            if (packet.type != PACKET_CONNECTION_INFO)
                return;
            ServerInfo info;
            info.map = "test";
            send_packet(info);
            SpawnPacket spawn;
            spawn.id = uint8_t(peer->incomingPeerID);
            spawn.dead = true;
            spawn.name = "newcomer";
            send_packet(spawn);
            send_raw(server->encoded, 0);
            TimerPacket timer;
            timer.time = 600.0f;
            send_packet(timer);
            server->flush();
        }
        JoinServer* server;
    };

    NetworkPeer* create_peer(ENetPeer* peer, bool) override { return new Peer(this, peer); }

    ENetPacket* encoded = nullptr;
};

void newcomer_world(benchmark::State& state) {
    int blocks = int(state.range(0));
    game_test::HeadlessEnvironment environment;
    AudioManager audio(AudioSettings{environment.config->music});
    for (auto _ : state) {
        JoinServer server(blocks);
        GameScene scene(&audio, environment.config.get());
        scene.start_game();
        scene.host->connect("127.0.0.1", server.host->address.port);
        while (scene.peer == nullptr) {
            server.update(0);
            scene.update(1.0f / 60.0f);
        }
        // From the client's ConnectionInfo to the last block in its world.
        auto start = std::chrono::steady_clock::now();
        while (scene.world->get_block(unsigned(blocks - 1)) == nullptr) {
            server.update(0);
            scene.update(0.0f);
        }
        state.SetIterationTime(seconds_since(start));
        scene.end_game();
        audio.update(0.0f);
    }
    state.counters["blocks"] = blocks;
}
BENCHMARK(newcomer_world)
    ->Arg(10000)
    ->Arg(50000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
