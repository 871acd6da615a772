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
#include <csignal>
#include <filesystem>
#include <functional>
#include <glm/glm.hpp>
#include <string>
#include <thread>
#include <vector>

using test_support::ChildProcess;
using test_support::ClientRun;
using test_support::TestClient;

namespace {

// Every wait is for something to happen; this long, it did not. A busy
// machine can make a software-GL client slow by a wide margin.
constexpr double PATIENCE = 120.0;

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

    bool client_printed(const std::string& line, double timeout) {
        return test_support::wait_until(
            [&] {
                bot.service();
                return run.output().find(line + "\n") != std::string::npos;
            },
            timeout);
    }

    // The client's window shows the main menu with a notice under its
    // buttons: a dark box around the middle of canvas y = 132, white text
    // in it.
    bool menu_with_notice() {
        if (run.window == 0)
            run.window = run.x->find_window(run.client.pid);
        if (run.window == 0 || !run.menu_showing())
            return false;
        int dark = 0, white = 0;
        for (long pixel : run.x->pixels(run.window, 250, 600 - 140, 300, 16)) {
            int r = int(pixel >> 16) & 0xff, g = int(pixel >> 8) & 0xff, b = int(pixel) & 0xff;
            dark += r < 80 && g < 80 && b < 80;
            white += r > 200 && g > 200 && b > 200;
        }
        return dark > 1000 && white > 50;
    }

    // `count` snapshots after `from`: that much of the server's time has
    // passed.
    bool snapshots(size_t from, size_t count) {
        return bot.wait([&] { return bot.count<WorldPacket>(from) >= count; }, PATIENCE);
    }

    // The player's record in every snapshot from `from` on.
    std::vector<PlayerData> records_of(uint8_t id, size_t from) {
        std::vector<PlayerData> out;
        for (WorldPacket* snapshot : bot.all<WorldPacket>(from))
            for (const PlayerData& player : snapshot->players)
                if (player.id == id)
                    out.push_back(player);
        return out;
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
    ASSERT_TRUE(bot.connect(port, PROTOCOL_VERSION, PATIENCE));
    ASSERT_TRUE(bot.join("observer", PATIENCE));
    uint8_t observer = bot.id;
    ClientSetTeam team;
    team.team = World::TEAM_1;
    bot.send(team);

    size_t mark = bot.mark();
    ASSERT_TRUE(run.start({}, {"zk://127.0.0.1:" + std::to_string(port)}));
    SpawnPacket* joined = bot.wait_for<SpawnPacket>(
        [](const SpawnPacket& p) { return p.name == "e2e"; }, mark, PATIENCE);
    ASSERT_NE(joined, nullptr) << server_output();
    uint8_t id = joined->id;
    EXPECT_EQ(joined->team, World::TEAM_SPEC);
    EXPECT_TRUE(joined->dead);
    EXPECT_NE(server_output().find("New player: e2e\n"), std::string::npos);
    ASSERT_TRUE(client_printed("Connected, id: " + std::to_string(id), PATIENCE)) << run.output();
    ASSERT_TRUE(test_support::wait_until(
        [&] {
            bot.service();
            run.window = run.x->find_window(run.client.pid);
            return run.window != 0;
        },
        PATIENCE));

    // 1: team 1, then the spawn three seconds later. A window that has only
    // just appeared may miss its first keys: focus and press until heard.
    mark = bot.mark();
    ServerSetTeam* team_set = nullptr;
    auto start = std::chrono::steady_clock::now();
    while (team_set == nullptr && test_support::seconds_since(start) < PATIENCE) {
        run.xdotool({"windowfocus", "--sync", std::to_string(run.window)});
        key("1");
        team_set = bot.wait_for<ServerSetTeam>(
            [&](const ServerSetTeam& p) { return p.id == id && p.team == 1; }, mark, 5.0);
    }
    ASSERT_NE(team_set, nullptr);
    ASSERT_NE(bot.wait_for<SpawnPacket>([&](const SpawnPacket& p) { return p.id == id && !p.dead; },
                                        mark, PATIENCE),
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
        PATIENCE))
        << "health bar width " << bar;
    EXPECT_LT(team1_chat_name_pixels(), 5) << "before any chat";
    ClientChatPacket chat;
    chat.text = "hello from the observer";
    mark = bot.mark();
    bot.send(chat);
    ASSERT_NE(bot.wait_for<ServerChatPacket>(
                  [&](const ServerChatPacket& p) { return p.text == chat.text; }, mark, PATIENCE),
              nullptr);
    int name = 0;
    EXPECT_TRUE(test_support::wait_until(
        [&] {
            bot.service();
            name = team1_chat_name_pixels();
            return name > 30;
        },
        PATIENCE))
        << "chat name pixels " << name;

    // E: the chase camera, looking over the player's head at the wall 100
    // units ahead; the server hears of it as the look angle the chase
    // camera gives, 90 degrees. Its easing is over within a second of the
    // server's time. 2: the Blocks tool. A click builds where it aims.
    mark = bot.mark();
    key("e");
    ASSERT_TRUE(bot.wait(
        [&] {
            for (const PlayerData& record : records_of(id, mark))
                if (std::fabs(record.look_angle - 90.0f) < 1.0f)
                    return true;
            return false;
        },
        PATIENCE))
        << "the chase camera's look angle";
    ASSERT_TRUE(snapshots(bot.mark(), 30));
    mark = bot.mark();
    key("2");
    ASSERT_NE(bot.wait_for<ServerSetTool>(
                  [&](const ServerSetTool& p) { return p.id == id && p.tool == World::TOOL_BLOCK; },
                  mark, PATIENCE),
              nullptr);
    // A click the server does not answer in a while is taken as unheard;
    // one answered late builds a second block, which the test allows for.
    BuildBlocks* built = nullptr;
    start = std::chrono::steady_clock::now();
    while (built == nullptr && test_support::seconds_since(start) < PATIENCE) {
        run.xdotool({"click", "1"});
        built = bot.wait_for<BuildBlocks>({}, mark, 5.0);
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
            mark, PATIENCE),
        nullptr);
    ServerShootPacket* shot = nullptr;
    start = std::chrono::steady_clock::now();
    while (shot == nullptr && test_support::seconds_since(start) < PATIENCE) {
        run.xdotool({"click", "1"});
        shot = bot.wait_for<ServerShootPacket>(
            [&](const ServerShootPacket& p) { return p.id == id; }, mark, 2.0);
    }
    ASSERT_NE(shot, nullptr) << "no shot";
    EXPECT_NEAR(glm::length(shot->direction), 1.0f, 1e-3f);
    EXPECT_GT(shot->direction.y, 0.9f) << "toward the wall";

    // The observer builds a magenta block in the middle of the client's
    // view, above the client's own block or on whatever the client's clicks
    // stacked there: the server places no block where one is. The client
    // draws it.
    glm::vec3 here;
    ASSERT_TRUE(bot.wait([&] { return position_of(id, here); }, PATIENCE));
    glm::vec3 spot(std::round(here.x), 84.0f, 80.0f);
    for (bool moved = true; moved;) {
        moved = false;
        for (BuildBlocks* blocks : bot.all<BuildBlocks>())
            for (const ColorBlock& b : blocks->blocks)
                if (glm::all(glm::lessThan(glm::abs(b.position - spot), glm::vec3(32.0f)))) {
                    spot.z = b.position.z + 32.0f;
                    moved = true;
                }
    }
    glm::vec3 builder;
    ASSERT_TRUE(bot.wait([&] { return position_of(observer, builder); }, PATIENCE));
    ASSERT_LT(glm::distance(spot, builder), 195.0f) << "within the observer's reach";
    int before = magenta_in_view();
    EXPECT_LT(before, 50);
    ASSERT_NE(bot.wait_for<SetAmmo>([](const SetAmmo& p) { return p.tool == World::TOOL_BLOCK; }, 0,
                                    PATIENCE),
              nullptr)
        << "the observer's spawn refills its blocks";
    ClientSetTool blocks;
    blocks.tool = World::TOOL_BLOCK;
    bot.send(blocks);
    BuildBlock magenta_block;
    magenta_block.position = spot;
    magenta_block.color = RGBColor(255, 0, 255);
    mark = bot.mark();
    bot.send(magenta_block);
    ASSERT_NE(bot.wait_for<BuildBlocks>(
                  [&](const BuildBlocks& p) {
                      return p.blocks.size() == 1 && p.blocks[0].color.r == 255 &&
                             p.blocks[0].color.g == 0;
                  },
                  mark, PATIENCE),
              nullptr)
        << "the observer's block";
    int after = 0;
    EXPECT_TRUE(test_support::wait_until(
        [&] {
            bot.service();
            after = magenta_in_view();
            return after > 500;
        },
        PATIENCE))
        << "magenta pixels: " << after;

    // D held until the server has the player 80 units along +X: it walks
    // there at the walking speed, and stands still once D is let go. The
    // server runs ahead of a slow client and takes back up to 20 units when
    // the client's own last position comes in, so 60 are left for sure.
    glm::vec3 from;
    ASSERT_TRUE(bot.wait([&] { return position_of(id, from); }, PATIENCE));
    mark = bot.mark();
    run.xdotool({"keydown", "d"});
    glm::vec3 now = from;
    bool walked = bot.wait(
        [&] {
            position_of(id, now, mark);
            return now.x > from.x + 80.0f;
        },
        PATIENCE);
    run.xdotool({"keyup", "d"});
    ASSERT_TRUE(walked) << from.x << " -> " << now.x;
    // Stopped: the server says so and, once the client's last word on where
    // it stood is in, keeps the player there for a second of its snapshots.
    std::vector<PlayerData> records;
    size_t rest = 0;
    EXPECT_TRUE(bot.wait(
        [&] {
            records = records_of(id, mark);
            rest = records.size();
            while (rest > 0 && !records[rest - 1].walking)
                rest--;
            if (rest == 0 || records.size() < rest + 30)
                return false;
            for (size_t i = records.size() - 30; i < records.size(); i++)
                if (std::fabs(records[i].position.x - records.back().position.x) > 0.5f)
                    return false;
            return true;
        },
        PATIENCE))
        << "the player stands still once D is let go";
    // Walking, the server moves the player along +X at the walking speed and
    // never faster; a snapshot that says it walks may leave before a physics
    // step has set it going.
    ASSERT_GT(rest, 0u);
    bool full_speed = false;
    for (size_t i = 0; i < rest; i++) {
        if (!records[i].walking)
            continue;
        EXPECT_GE(records[i].velocity.x, 0.0f) << "snapshot " << i;
        EXPECT_LE(records[i].velocity.x, World::WALK_SPEED + 1.0f) << "snapshot " << i;
        EXPECT_NEAR(records[i].velocity.y, 0.0f, 1.0f) << "snapshot " << i;
        full_speed = full_speed || std::fabs(records[i].velocity.x - World::WALK_SPEED) < 1.0f;
    }
    EXPECT_TRUE(full_speed);
    now = records.back().position;
    EXPECT_GT(now.x - from.x, 60.0f);
    EXPECT_NEAR(now.y, from.y, 5.0f);
    EXPECT_TRUE(run.client.running());
}

// Nobody listens at the address given: the client says so on its output and
// on the main menu, where it is back.
TEST_F(EndToEnd, NobodyAtTheAddressIsToldOnTheMenu) {
    uint16_t nobody = test_support::free_port();
    ASSERT_NE(nobody, 0);
    ASSERT_NE(nobody, port);
    ASSERT_TRUE(run.start({}, {"zk://127.0.0.1:" + std::to_string(nobody)}));
    EXPECT_TRUE(
        client_printed("Could not connect to 127.0.0.1:" + std::to_string(nobody), PATIENCE))
        << run.output();
    EXPECT_TRUE(test_support::wait_until([&] { return menu_with_notice(); }, PATIENCE));
    EXPECT_EQ(run.output().find("Connected, id: "), std::string::npos);
    EXPECT_TRUE(run.client.running());
}

// The server dies in the middle of a game: within twelve seconds the client
// is back at the main menu, saying the connection was lost.
TEST_F(EndToEnd, AKilledServerSendsTheClientBackToTheMenu) {
    ASSERT_TRUE(run.start({}, {"zk://127.0.0.1:" + std::to_string(port)}));
    ASSERT_TRUE(wait_server_output("New player: e2e\n", PATIENCE)) << server_output();
    ASSERT_TRUE(client_printed("Connected, id: 0", PATIENCE)) << run.output();
    ASSERT_TRUE(test_support::wait_until(
        [&] {
            run.window = run.x->find_window(run.client.pid);
            return run.window != 0 && !run.menu_showing();
        },
        PATIENCE))
        << "the game's screen";

    ASSERT_EQ(kill(server.pid, SIGKILL), 0);
    auto killed = std::chrono::steady_clock::now();
    bool back = test_support::wait_until(
        [&] {
            return run.output().find("Connection lost\n") != std::string::npos &&
                   menu_with_notice();
        },
        12.0);
    EXPECT_TRUE(back) << "after " << test_support::seconds_since(killed) << " s:\n" << run.output();
    EXPECT_TRUE(server.wait_exit(PATIENCE));
    EXPECT_TRUE(run.client.running());
}
