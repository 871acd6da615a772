// The HUD's share of the game screen's frame on Mesa's software GL at
// 800 x 600: a frame of the real client on the test map with 32 players in
// view, 15 chat lines, 5 kill lines, the health bar, the tool box, the
// palette and the timer (Arg 0), the two score lists held open (Arg 1), or
// the same HUD without its chat and kill lines (Arg 2), to compare frames
// with. hud_ms is the HUD drawn alone, finished on the GPU, after each
// frame; hud_share is it over the whole frame (update, world, HUD, swap).
// Run it as the figures are meant: taskset -c 0,1 build/bench_hud

#include <benchmark/benchmark.h>

#include "game/character.h"
#include "game/dispatch.h"
#include "game/game.h"
#include "game/headless_game.h"
#include "game/hud.h"
#include "support/bench_client.h"

#include <GL/glew.h>
#include <glm/gtc/type_ptr.hpp>
#include <physfs.h>

#include <chrono>
#include <cmath>
#include <sched.h>
#include <string>
#include <unistd.h>

using namespace test_support;

namespace {

constexpr int PLAYERS = 32;

void hud_frame(benchmark::State& state) {
    bool lists = state.range(0) == 1;
    bool bare = state.range(0) == 2;
    BenchClient client("[client]\nname = bench\ngraphics = 0\nsamples = 0\nvsync = false\n"
                       "music = false\n");
    GameManager* manager = client.manager;
    auto* scene = static_cast<GameScene*>(manager->scenes.game_scene);
    TempDir map_dir;
    game_test::write_game_map(map_dir);
    PHYSFS_mount(map_dir.file("data").c_str(), "data", 1);
    manager->scene = scene;
    scene->start_game();
    // A stand-in for the server: its messages go straight to the dispatch.
    ClientPeer peer(scene, nullptr, nullptr);
    peer.id = game_test::LOCAL_ID;
    scene->peer = &peer;

    ServerInfo info;
    info.map = "test";
    peer.on_packet(info);
    for (int i = 0; i < PLAYERS; i++) {
        SpawnPacket spawn;
        spawn.id = uint8_t(i);
        spawn.name = i == game_test::LOCAL_ID ? "bench" : "player number " + std::to_string(i);
        spawn.team = uint8_t(i % 2 ? World::TEAM_2 : World::TEAM_1);
        float a = float(i) * 0.4f;
        spawn.position = i == game_test::LOCAL_ID
                             ? glm::vec3(0.0f)
                             : glm::vec3(std::cos(a), std::sin(a), 0.0f) * (80.0f + 4.0f * i);
        peer.on_packet(spawn);
        scene->get_character(uint8_t(i))->score = (i * 7) % 23;
    }
    ServerSetTool blocks;
    blocks.id = game_test::LOCAL_ID;
    blocks.tool = World::TOOL_BLOCK;
    peer.on_packet(blocks);
    HPPacket hp;
    hp.hp = 87;
    peer.on_packet(hp);
    TimerPacket timer;
    timer.time = 1800.0f;
    peer.on_packet(timer);
    HUD* hud = scene->hud;
    for (int i = 0; i < 15; i++) {
        ServerChatPacket chat;
        chat.chat_type = i % 3 == 0 ? CHAT_TEAM : CHAT_ALL;
        chat.id = uint8_t(i);
        chat.text = "a chat line of an ordinary length, number " + std::to_string(i);
        peer.on_packet(chat);
    }
    for (int i = 0; i < 5; i++)
        hud->add_kill(scene->get_character(uint8_t(2 * i)),
                      i == 4 ? nullptr : scene->get_character(uint8_t(2 * i + 1)));
    hud->show_lists = lists;
    if (bare) {
        hud->chat_lines.clear();
        hud->kill_lines.clear();
    }

    auto seconds_of = [](auto&& work) {
        auto start = std::chrono::steady_clock::now();
        work();
        glFinish();
        return seconds_since(start);
    };
    // The models compile and the camera settles.
    for (int i = 0; i < 30; i++)
        manager->update();

    double frame_total = 0.0, hud_total = 0.0;
    long frames = 0;
    for (auto _ : state) {
        // Every line stays in full view.
        for (ChatLine& line : hud->chat_lines)
            line.age = 0.0f;
        for (KillLine& line : hud->kill_lines)
            line.age = 0.0f;
        double frame = seconds_of([&] { manager->update(); });
        state.SetIterationTime(frame);
        // The HUD once more, alone, on the canvas the screen gives it.
        double hud_time = seconds_of([&] {
            glMatrixMode(GL_PROJECTION);
            glLoadMatrixf(glm::value_ptr(scene->hud_projection));
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            glDisable(GL_DEPTH_TEST);
            glDisable(GL_LIGHTING);
            hud->draw();
        });
        frame_total += frame;
        hud_total += hud_time;
        frames++;
    }
    cpu_set_t mine;
    int cores = sched_getaffinity(0, sizeof mine, &mine) == 0 ? CPU_COUNT(&mine) : 0;
    state.counters["frame_ms"] = frames ? frame_total * 1000.0 / double(frames) : 0.0;
    state.counters["hud_ms"] = frames ? hud_total * 1000.0 / double(frames) : 0.0;
    state.counters["hud_share"] = frame_total > 0.0 ? hud_total / frame_total : 0.0;
    state.counters["chat_lines"] = double(hud->chat_lines.size());
    state.counters["kill_lines"] = double(hud->kill_lines.size());
    state.counters["players"] = double(scene->characters.size());
    state.counters["cores"] = cores;
    scene->peer = nullptr;
    scene->end_game();
    manager->scene = nullptr;
    PHYSFS_unmount(map_dir.file("data").c_str());
}
BENCHMARK(hud_frame)->Arg(0)->Arg(1)->Arg(2)->Iterations(300)->UseManualTime()->Unit(
    benchmark::kMillisecond);

} // namespace
