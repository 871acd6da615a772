#pragma once

// A real ServerHost on an ephemeral port, with the stand-in script, a test
// map in a temporary directory and bot clients over loopback ENet. Time is
// driven by the test: tick() runs update_world with a fixed step.

#include "server/peer.h"
#include "server/rules.h"
#include "server/server.h"
#include "stub_script.h"
#include "support/test_client.h"
#include "support/test_world.h"

#include <gtest/gtest.h>
#include <memory>
#include <physfs.h>
#include <vector>

using test_support::TestClient;
using test_support::TestObject;

constexpr float STEP = 1.0f / 60.0f;

// Where the default test map puts things.
const glm::vec3 SPAWN1(-100.0f, 0.0f, 0.0f);
const glm::vec3 SPAWN2(100.0f, 0.0f, 0.0f);
const glm::vec3 INTEL1(-200.0f, 100.0f, 0.0f);
const glm::vec3 INTEL2(200.0f, 100.0f, 0.0f);
const glm::vec3 CRATE_SPOT(0.0f, 200.0f, 0.0f);
const glm::vec3 NODE1(0.0f, -150.0f, 0.0f);
const glm::vec3 TRAIN1(0.0f, -200.0f, 40.0f);
// Clear floor, away from every sensor.
const glm::vec3 OPEN_GROUND(0.0f, 0.0f, 0.0f);

inline std::vector<TestObject> default_objects() {
    std::vector<TestObject> objects(7);
    objects[0].type = "spawn";
    objects[0].position = SPAWN1;
    objects[0].team = 1;
    objects[1].type = "spawn";
    objects[1].position = SPAWN2;
    objects[1].team = 2;
    objects[2].type = "intel";
    objects[2].position = INTEL1;
    objects[2].team = 1;
    objects[2].id = "intel1";
    objects[3].type = "intel";
    objects[3].position = INTEL2;
    objects[3].team = 2;
    objects[3].id = "intel2";
    objects[4].type = "node";
    objects[4].position = NODE1;
    objects[4].id = "node1";
    objects[5].type = "train";
    objects[5].position = TRAIN1;
    objects[5].id = "train1";
    objects[6].type = "crate";
    objects[6].position = CRATE_SPOT;
    return objects;
}

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_support::write_test_map(dir, "test", default_objects());
        test_support::write_test_map(dir, "other", default_objects(), 90.0f);
        dir.write("data/gfx/train.vox", test_support::make_box_voxel(4, 4, 2));
    }

    void TearDown() override {
        clients.clear();
        host.reset();
    }

    void start() {
        PHYSFS_init(nullptr);
        host.reset(new ServerHost(
            0,
            [this](ServerHost* server) {
                script = new StubScript(server, config);
                return script;
            },
            dir.path));
        ASSERT_TRUE(host->is_up());
    }

    uint16_t port() const { return host->host->address.port; }

    TestClient& connect_client() {
        clients.emplace_back(new TestClient([this] { host->update(0); }));
        TestClient& client = *clients.back();
        EXPECT_TRUE(client.connect(port()));
        return client;
    }

    TestClient& join(const std::string& name) {
        TestClient& client = connect_client();
        EXPECT_TRUE(client.join(name));
        return client;
    }

    Server::Character* character(TestClient& client) { return host->get_character(client.id); }
    ServerPeer* peer(TestClient& client) { return host->get_peer(client.id); }

    // Runs n server ticks of `dt`, letting the network deliver between them.
    // The clients answer after every tick: ENet keeps its own wall clock, and
    // clients left silent for a long run on a busy machine would be timed
    // out or have their snapshots throttled.
    void tick(int n = 1, float dt = STEP) {
        for (int i = 0; i < n; i++) {
            host->update_world(dt);
            host->update(0);
            for (auto& client : clients)
                client->service();
        }
    }

    void tick_seconds(float seconds) { tick(int(seconds / STEP + 0.5f)); }

    // Every client receives what is on its way.
    void settle() {
        for (auto& client : clients)
            client->settle(5);
    }

    // Puts the player on a team and waits out the respawn.
    void spawn(TestClient& client, int team) {
        ClientSetTeam packet;
        packet.team = uint8_t(team);
        client.send(packet);
        ASSERT_TRUE(client.wait([&] {
            Server::Character* c = character(client);
            return c != nullptr && c->team == team;
        }));
        tick_seconds(RESPAWN_TIME + 0.1f);
        ASSERT_FALSE(character(client)->dead);
    }

    // Moves a living character there at rest; the next substep sees it.
    void place(Server::Character* c, const glm::vec3& position) {
        c->set_position(position, false);
        c->set_velocity(glm::vec3(0.0f));
    }

    test_support::TempDir dir;
    StubConfig config;
    StubScript* script = nullptr;
    std::unique_ptr<ServerHost> host;
    std::vector<std::unique_ptr<TestClient>> clients;
};
