// The local player against a server that hears of it late: a second world
// walks the same player and its snapshots reach the client after a lag.

#include "game_fixture.h"

#include <deque>
#include <glm/geometric.hpp>

using namespace game_test;

namespace {

struct Walk {
    float worst_gap = 0.0f; // |client body - server now|, the last second
    float final_gap = 0.0f; // the same at the end
    float distance = 0.0f;  // how far the client walked
    bool snapped = false;   // a jump to the server's position
};

class ReconcileTest : public GameTest {
protected:
    // Both worlds walk the player along +X for `seconds`, on the floor all
    // the way (it ends at x = 256); the server's
    // snapshots (30 a second) reach the client `lag` seconds late.
    Walk walk(float lag, float seconds) {
        game->load_map();
        Game::Character* me = game->spawn_local(glm::vec3(-200.0f, -50.0f, 0.0f));
        World::World server(World::ROLE_SERVER);
        server.set_map("test");
        auto* body = new World::Character(&server, "tester", glm::vec3(-200.0f, -50.0f, 0.0f), 1);
        body->set_dead(false);
        // Both at rest on the floor before the walk starts.
        for (int i = 0; i < 10; i++) {
            server.update(STEP);
            game->frames(1);
        }
        body->set_walk(true, 0.0f);
        me->set_walk(true, 0.0f);

        struct Snapshot {
            float due;
            glm::vec3 position, velocity;
        };
        std::deque<Snapshot> wire;
        Walk run;
        float start = me->get_position(false).x;
        float snapshot_clock = 0.0f;
        int steps = int(seconds / STEP);
        glm::vec3 before = me->get_position(false);
        for (int i = 0; i < steps; i++) {
            float now = float(i) * STEP;
            server.update(STEP);
            snapshot_clock += STEP;
            if (snapshot_clock >= 1.0f / 30.0f - 1e-6f) {
                snapshot_clock = 0.0f;
                wire.push_back({now + lag, body->get_position(false), body->get_velocity()});
            }
            while (!wire.empty() && wire.front().due <= now) {
                WorldPacket packet;
                PlayerData record;
                record.id = LOCAL_ID;
                record.position = wire.front().position;
                record.velocity = wire.front().velocity;
                record.walking = true;
                packet.players.push_back(record);
                game->receive(packet);
                wire.pop_front();
            }
            game->frames(1);
            glm::vec3 after = me->get_position(false);
            // One substep of walking moves 1.7 units; anything far beyond
            // is a snap.
            if (glm::distance(before, after) > 10.0f)
                run.snapped = true;
            before = after;
            float gap = glm::distance(after, body->get_position(false));
            if (now > seconds - 1.0f)
                run.worst_gap = std::max(run.worst_gap, gap);
            run.final_gap = gap;
        }
        run.distance = me->get_position(false).x - start;
        return run;
    }
};

} // namespace

TEST_F(ReconcileTest, UpToThreeHundredMillisecondsTheClientWalksFreely) {
    for (float lag : {0.0f, 0.05f, 0.1f, 0.2f, 0.3f}) {
        SCOPED_TRACE(lag);
        Walk run = walk(lag, 3.0f);
        EXPECT_FALSE(run.snapped);
        // Walking at 100 units a second, as the server does.
        EXPECT_NEAR(run.distance, 300.0f, 10.0f);
        EXPECT_LT(run.worst_gap, 3.0f);
        TearDown();
        SetUp();
    }
}

TEST_F(ReconcileTest, FourHundredMillisecondsPullsTheClientBackWithoutSnapping) {
    Walk run = walk(0.4f, 3.0f);
    EXPECT_FALSE(run.snapped);
    // Held within the pull band of where the late snapshots put it.
    EXPECT_GT(run.worst_gap, 3.0f);
    EXPECT_LT(run.worst_gap, 50.0f);
    EXPECT_LT(run.distance, 300.0f);
}

TEST_F(ReconcileTest, AServerCorrectionFarAwaySnapsAtOnce) {
    game->load_map();
    Game::Character* me = game->spawn_local(glm::vec3(-200.0f, -50.0f, 0.0f));
    game->frames(10);
    // The server put the player elsewhere (a teleport, a missed wall).
    WorldPacket packet;
    PlayerData record;
    record.id = LOCAL_ID;
    record.position = glm::vec3(-50.0f, -50.0f, 0.0f);
    packet.players.push_back(record);
    game->receive(packet);
    game->frames(1);
    EXPECT_GT(me->get_position(false).x, -150.0f) << "snapped toward the glide at once";
    game->frames(3);
    EXPECT_NEAR(me->get_position(false).x, -50.0f, 1.0f);
    // 30 units off: pulled 1/30 of the way each substep, not snapped.
    record.position = glm::vec3(-20.0f, -50.0f, 0.0f);
    packet.players = {record};
    game->receive(packet);
    game->frames(3);
    float x = me->get_position(false).x;
    EXPECT_GT(x, -49.0f);
    EXPECT_LT(x, -40.0f);
}
