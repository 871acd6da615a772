// The whole game: the real zk-server on a free port with a map of the
// test's own, the real zk-client joined to it on a private X server and
// driven by synthetic keys and clicks, and the project's bot client
// watching what the server tells everyone.

// Xlib's macros (None, Bool) break GoogleTest's headers when they come first.
#include <gtest/gtest.h>

#include "headless_game.h"
#include "support/client_program.h"
#include "support/test_client.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using test_support::ChildProcess;
using test_support::ClientRun;
using test_support::TestClient;

namespace {

constexpr const char* E2E_CONFIG = "[client]\nname = e2e\ngraphics = 0\nsamples = 0\n"
                                   "vsync = false\nmusic = false\n";

constexpr const char* E2E_SCRIPT = R"(
from zklib import server


class Player(server.Character):
    def on_hit(self, attacker):
        return True

    def on_death(self, killer=None):
        pass

    def on_destroy(self):
        pass

    def on_chat(self, text, sample):
        return True

    def on_team_chat(self, text, sample):
        return True

    def on_team(self, team):
        return True

    def on_intel_pickup(self):
        return True

    def on_intel_capture(self):
        return True

    def on_intel_lose(self):
        pass


class Game(server.Server):
    master = False
    max_crates = 0
    crate_spawn_time = 30.0
    name = 'E2E'

    def on_start(self):
        self.set_map('e2e')
        print('started', flush=True)

    def update(self, dt):
        pass

    def create_character(self, capsule):
        return Player(capsule)

    def on_intel_return(self):
        pass


def create_server(capsule):
    return Game(capsule)
)";

// The game's data beside the test map, in a real directory: PhysicsFS
// follows no symbolic link to the models, while sounds, music, fonts and
// shaders are read without it.
void write_data(const test_support::TempDir& dir) {
    namespace fs = std::filesystem;
    std::string source = game_test::source_dir() + "/data";
    fs::create_directories(dir.file("data/gfx"));
    for (const fs::directory_entry& entry : fs::directory_iterator(source + "/gfx"))
        fs::copy_file(entry.path(), dir.file("data/gfx/" + entry.path().filename().string()));
    for (const char* sub : {"fonts", "shaders", "sounds", "music"})
        fs::create_directory_symlink(source + "/" + sub, dir.file(std::string("data/") + sub));
    dir.write("data/maps/e2e.json", game_test::game_map_json(game_test::test_objects()));
    dir.write(std::string("data/gfx/") + test_support::FLOOR_MODEL + ".vox",
              test_support::make_box_voxel(16, 16, 1));
    dir.write(std::string("data/gfx/") + game_test::WALL_MODEL + ".vox",
              test_support::make_box_voxel(50, 4, 28));
    dir.write("server/base.py", E2E_SCRIPT);
}

bool magenta(long pixel) {
    int r = int(pixel >> 16) & 0xff, g = int(pixel >> 8) & 0xff, b = int(pixel) & 0xff;
    return r > 100 && b > 100 && g < 60;
}

class EndToEnd : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(ClientRun::program())) << ClientRun::program();
        ASSERT_TRUE(run.display.ok()) << "Xvfb did not start";
        write_data(run.dir);
        run.dir.write("config.txt", E2E_CONFIG);
        port = test_support::free_port();
        ASSERT_NE(port, 0);
        ASSERT_TRUE(server.start({test_support::binary_dir() + "/zk-server"},
                                 {"PORT=" + std::to_string(port), "PYTHONDONTWRITEBYTECODE=1"},
                                 run.dir.path, run.dir.file("server.txt"),
                                 run.dir.file("server.txt")));
        ASSERT_TRUE(wait_server_output("started", 60.0)) << server_output();
    }
    void TearDown() override {
        if (HasFailure() && run.window != 0)
            save_window("zk-e2e-window.ppm");
        run.client.stop();
        server.stop();
        if (HasFailure())
            std::printf("Server:\n%s\nClient:\n%s%s\n", server_output().c_str(),
                        run.output().c_str(), run.errors().c_str());
    }

    std::string server_output() { return test_support::read_text_file(run.dir.file("server.txt")); }
    bool wait_server_output(const std::string& text, double timeout) {
        return test_support::wait_until(
                   [&] {
                       return server_output().find(text) != std::string::npos || !server.running();
                   },
                   timeout) &&
               server.running();
    }

    // The bot keeps its connection serviced while the test waits.
    bool pause(double seconds) {
        bot.wait([] { return false; }, seconds);
        return true;
    }

    void key(const std::string& name, double hold = 0.1) {
        run.xdotool({"keydown", name});
        pause(hold);
        run.xdotool({"keyup", name});
    }

    // The bot's latest snapshot position of player `id`.
    bool position_of(uint8_t id, glm::vec3& out, size_t from = 0) {
        bool found = false;
        for (WorldPacket* snapshot : bot.all<WorldPacket>(from)) {
            for (const PlayerData& player : snapshot->players) {
                if (player.id == id) {
                    out = player.position;
                    found = true;
                }
            }
        }
        return found;
    }

    // The client's window as a PPM picture in the temporary directory, for
    // a failing test.
    void save_window(const std::string& name) {
        std::vector<long> pixels = run.x->pixels(run.window, 0, 0, 800, 600);
        if (pixels.size() != 800u * 600u)
            return;
        std::string path = (std::filesystem::temp_directory_path() / name).string();
        FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr)
            return;
        std::fprintf(out, "P6\n800 600\n255\n");
        for (long p : pixels) {
            unsigned char rgb[3] = {(unsigned char)(p >> 16), (unsigned char)(p >> 8),
                                    (unsigned char)p};
            std::fwrite(rgb, 1, 3, out);
        }
        std::fclose(out);
        std::printf("Saved the client's window to %s\n", path.c_str());
    }

    // The columns of the health bar's row (24 to 56 units up, under the
    // "HP" text) that its half-transparent red covers: r above g and b
    // over any grey or sky behind it.
    int health_bar_width() {
        int width = 0;
        for (long pixel : run.x->pixels(run.window, 250, 600 - 28, 300, 1)) {
            int r = int(pixel >> 16) & 0xff, g = int(pixel >> 8) & 0xff, b = int(pixel) & 0xff;
            if (r > g + 25 && r > b + 25)
                width++;
        }
        return width;
    }

    // Pixels of a team-1 player's name, (108, 255, 103), where the newest
    // chat line stands (90 units up, from x = 25).
    int team1_chat_name_pixels() {
        int count = 0;
        for (long pixel : run.x->pixels(run.window, 20, 600 - 100, 300, 20)) {
            int r = int(pixel >> 16) & 0xff, g = int(pixel >> 8) & 0xff, b = int(pixel) & 0xff;
            if (g > 220 && r < 150 && b < 150)
                count++;
        }
        return count;
    }

    // Magenta pixels in the middle of the client's window.
    int magenta_in_view() {
        int count = 0;
        for (long pixel : run.x->pixels(run.window, 200, 100, 400, 400))
            if (magenta(pixel))
                count++;
        return count;
    }

    ClientRun run;
    ChildProcess server;
    TestClient bot;
    uint16_t port = 0;
};

} // namespace

TEST_F(EndToEnd, JoinTeamBuildShootWalkAndSeeAnotherPlayersBlock) {
    // The observer is in first, and on team 1, the client's team.
    ASSERT_TRUE(bot.connect(port, PROTOCOL_VERSION, 10.0));
    ASSERT_TRUE(bot.join("observer", 10.0));
    ClientSetTeam team;
    team.team = World::TEAM_1;
    bot.send(team);

    size_t mark = bot.mark();
    ASSERT_TRUE(run.start({}, {"zk://127.0.0.1:" + std::to_string(port)}));
    SpawnPacket* joined =
        bot.wait_for<SpawnPacket>([](const SpawnPacket& p) { return p.name == "e2e"; }, mark, 60.0);
    ASSERT_NE(joined, nullptr) << server_output();
    uint8_t id = joined->id;
    EXPECT_EQ(joined->team, World::TEAM_SPEC);
    EXPECT_TRUE(joined->dead);
    EXPECT_NE(server_output().find("New player: e2e\n"), std::string::npos);
    ASSERT_TRUE(test_support::wait_until(
        [&] {
            return run.output().find("Connected, id: " + std::to_string(id) + "\n") !=
                   std::string::npos;
        },
        10.0))
        << run.output();
    ASSERT_TRUE(test_support::wait_until(
        [&] {
            bot.service();
            run.window = run.x->find_window(run.client.pid);
            return run.window != 0;
        },
        30.0));

    // 1: team 1, then the spawn three seconds later. A window that has only
    // just appeared may miss its first keys: focus and press until heard.
    mark = bot.mark();
    ServerSetTeam* team_set = nullptr;
    for (int attempt = 0; attempt < 10 && team_set == nullptr; attempt++) {
        run.xdotool({"windowfocus", "--sync", std::to_string(run.window)});
        key("1");
        team_set = bot.wait_for<ServerSetTeam>(
            [&](const ServerSetTeam& p) { return p.id == id && p.team == 1; }, mark, 2.0);
    }
    ASSERT_NE(team_set, nullptr);
    ASSERT_NE(bot.wait_for<SpawnPacket>([&](const SpawnPacket& p) { return p.id == id && !p.dead; },
                                        mark, 15.0),
              nullptr);

    // The HUD: the spawn's full health as a bar 200 units wide, and the
    // observer's chat line under the name in team 1's colour.
    int bar = 0;
    EXPECT_TRUE(test_support::wait_until(
        [&] {
            bot.service();
            bar = health_bar_width();
            return bar >= 196 && bar <= 204;
        },
        20.0))
        << "health bar width " << bar;
    EXPECT_LT(team1_chat_name_pixels(), 5) << "before any chat";
    ClientChatPacket chat;
    chat.text = "hello from the observer";
    mark = bot.mark();
    bot.send(chat);
    ASSERT_NE(bot.wait_for<ServerChatPacket>(
                  [&](const ServerChatPacket& p) { return p.text == chat.text; }, mark, 10.0),
              nullptr);
    int name = 0;
    EXPECT_TRUE(test_support::wait_until(
        [&] {
            bot.service();
            name = team1_chat_name_pixels();
            return name > 30;
        },
        10.0))
        << "chat name pixels " << name;

    // E: the chase camera, looking over the player's head at the wall 100
    // units ahead. 2: the Blocks tool. A click builds where it aims.
    key("e");
    pause(1.5);
    mark = bot.mark();
    key("2");
    ASSERT_NE(bot.wait_for<ServerSetTool>(
                  [&](const ServerSetTool& p) { return p.id == id && p.tool == World::TOOL_BLOCK; },
                  mark, 15.0),
              nullptr);
    BuildBlocks* built = nullptr;
    for (int attempt = 0; attempt < 20 && built == nullptr; attempt++) {
        run.xdotool({"click", "1"});
        built = bot.wait_for<BuildBlocks>({}, mark, 1.0);
    }
    ASSERT_NE(built, nullptr) << "no block built";
    ASSERT_EQ(built->blocks.size(), 1u);
    glm::vec3 block = built->blocks[0].position;
    EXPECT_NEAR(std::fabs(block.x), 16.0f, 1.0f);
    EXPECT_NEAR(block.y, 84.0f, 1.0f);
    EXPECT_NEAR(block.z, 48.0f, 1.0f);

    // 3: the handgun; a click shoots at the wall ahead.
    mark = bot.mark();
    key("3");
    ASSERT_NE(
        bot.wait_for<ServerSetTool>(
            [&](const ServerSetTool& p) { return p.id == id && p.tool == World::TOOL_HANDGUN; },
            mark, 15.0),
        nullptr);
    ServerShootPacket* shot = nullptr;
    for (int attempt = 0; attempt < 20 && shot == nullptr; attempt++) {
        run.xdotool({"click", "1"});
        shot = bot.wait_for<ServerShootPacket>(
            [&](const ServerShootPacket& p) { return p.id == id; }, mark, 1.0);
    }
    ASSERT_NE(shot, nullptr) << "no shot";
    EXPECT_NEAR(glm::length(shot->direction), 1.0f, 1e-3f);
    EXPECT_GT(shot->direction.y, 0.9f) << "toward the wall";

    // D held for a second: the server has the player walk along +X.
    glm::vec3 start;
    ASSERT_TRUE(bot.wait([&] { return position_of(id, start); }, 5.0));
    key("d", 1.0);
    glm::vec3 now = start;
    ASSERT_TRUE(bot.wait(
        [&] {
            position_of(id, now);
            return now.x > start.x + 60.0f;
        },
        10.0))
        << start.x << " -> " << now.x;
    pause(0.5);
    position_of(id, now);
    // A second's walk; a slow client frame on a loaded machine (the
    // sanitizer build beside other tests) can hold the key down for up to
    // a frame longer as the client sees it.
    EXPECT_GT(now.x - start.x, 60.0f);
    EXPECT_LT(now.x - start.x, 200.0f);
    EXPECT_NEAR(now.y, start.y, 5.0f);

    // The observer builds a magenta block in the middle of the client's
    // view; the client draws it.
    int before = magenta_in_view();
    EXPECT_LT(before, 50);
    ASSERT_NE(bot.wait_for<SetAmmo>([](const SetAmmo& p) { return p.tool == World::TOOL_BLOCK; }),
              nullptr)
        << "the observer's spawn refills its blocks";
    ClientSetTool blocks;
    blocks.tool = World::TOOL_BLOCK;
    bot.send(blocks);
    BuildBlock magenta_block;
    magenta_block.position = glm::vec3(std::round(now.x), 84.0f, 80.0f);
    magenta_block.color = RGBColor(255, 0, 255);
    mark = bot.mark();
    bot.send(magenta_block);
    ASSERT_NE(bot.wait_for<BuildBlocks>({}, mark, 10.0), nullptr) << "the observer's block";
    int after = 0;
    EXPECT_TRUE(test_support::wait_until(
        [&] {
            bot.service();
            after = magenta_in_view();
            return after > 500;
        },
        20.0))
        << "magenta pixels: " << after;
    EXPECT_TRUE(run.client.running());
}
