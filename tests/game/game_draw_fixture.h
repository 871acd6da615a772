#pragma once

// The game screen inside the real GameManager, current without a server:
// a stand-in peer takes the messages, frames are drawn on Mesa's software
// GL and read back.

// Xlib's macros (None, Bool) break GoogleTest's headers when they come first.
#include "client/manager_fixture.h"
#include "game_fixture.h"

#include "client/assets.h"
#include "client/image.h"
#include "support/gl_state_check.h"

#include <GL/glew.h>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace game_test {

// The sky colour the screen clears with, as bytes.
const test_support::Pixel CLEAR = {125, 158, 191, 255};

class GameDrawTest : public ManagerFixture {
protected:
    void SetUp() override {
        // The manager opens the one audio device of the process.
        audio_slot().reset();
        start(PLAIN_CONFIG);
        scene = static_cast<GameScene*>(manager->scenes.game_scene);
        ASSERT_NE(scene, nullptr);
        // The test map beside the game's data.
        write_game_map(map_dir);
        ASSERT_NE(PHYSFS_mount(map_dir.file("data").c_str(), "data", 1), 0);
        // Current without on_start: no server to connect to, and the
        // stand-in peer takes the messages.
        manager->scene = scene;
        scene->start_game();
        game.reset(new HeadlessPeer(scene));
    }
    void TearDown() override {
        game.reset();
        if (scene != nullptr)
            scene->end_game();
        PHYSFS_unmount(map_dir.file("data").c_str());
        ManagerFixture::TearDown();
    }

    // A peer for the windowed screen, as HeadlessGame has for its own.
    struct HeadlessPeer {
        explicit HeadlessPeer(GameScene* scene) : scene(scene), peer(scene, nullptr, nullptr) {
            peer.id = LOCAL_ID;
            scene->peer = &peer;
        }
        ~HeadlessPeer() { scene->peer = nullptr; }
        void receive(Packet& packet) { peer.on_packet(packet); }
        GameScene* scene;
        ClientPeer peer;
    };

    // The test map, as the server's first message names it.
    void load_map() {
        ServerInfo info;
        info.map = "test";
        game->receive(info);
    }

    // A player spawned by the server: alive unless `dead`.
    void spawn(uint8_t id, const std::string& name, int team,
               const glm::vec3& position = glm::vec3(0.0f), bool dead = false) {
        SpawnPacket packet;
        packet.id = id;
        packet.name = name;
        packet.team = uint8_t(team);
        packet.position = position;
        packet.dead = dead;
        game->receive(packet);
    }

    void set_tool(uint8_t id, int tool) {
        ServerSetTool packet;
        packet.id = id;
        packet.tool = uint8_t(tool);
        game->receive(packet);
    }

    // The test map and the local player of team 1 at the origin, in view
    // of the overhead camera, with the health bar settled.
    void join() {
        load_map();
        spawn(LOCAL_ID, "tester", World::TEAM_1);
        scene->hud->shown_hp = 100.0f;
    }

    test_support::Pixel pixel(int x, int y) {
        unsigned char p[4] = {0, 0, 0, 0};
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2], p[3]};
    }

    // One frame drawn into a back buffer first filled with magenta.
    void frame() {
        glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        manager->update();
        // update() swapped: draw once more into the back buffer to read.
        glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        manager->draw();
        // Models read the record instead of GL: whatever the frame drew
        // must have kept the two alike.
        test_support::expect_gl_state_recorded();
    }

    // What the back buffer holds, for a failing test.
    void save_png(const std::string& path) {
        std::vector<unsigned char> data(800 * 600 * 4);
        glReadPixels(0, 0, 800, 600, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
        stbi_flip_vertically_on_write(1);
        stbi_write_png(path.c_str(), 800, 600, 4, data.data(), 800 * 4);
        std::fprintf(stderr, "Saved the frame to %s\n", path.c_str());
    }

    // Pixels of the view above the HUD's bottom strip that `match` picks.
    template <class Match> int count_pixels(Match match) {
        std::vector<unsigned char> data(800 * 600 * 4);
        glReadPixels(0, 0, 800, 600, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
        int count = 0;
        for (size_t i = 800 * 100 * 4; i < data.size(); i += 4)
            if (match(int(data[i]), int(data[i + 1]), int(data[i + 2])))
                count++;
        return count;
    }

    int magenta_pixels() {
        std::vector<unsigned char> data(800 * 600 * 4);
        glReadPixels(0, 0, 800, 600, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
        int count = 0;
        for (size_t i = 0; i < data.size(); i += 4)
            if (data[i] > 200 && data[i + 1] < 60 && data[i + 2] > 200)
                count++;
        return count;
    }

    test_support::TempDir map_dir;
    GameScene* scene = nullptr;
    std::unique_ptr<HeadlessPeer> game;
};

} // namespace game_test
