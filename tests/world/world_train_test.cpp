// The train of the shipped "republic" map between its two stations: the
// path it keeps, how it turns, what it pushes and what stops it, what stops
// on it, and a client's copy of it that follows the server's snapshots.

#include "world/sim_helpers.h"
#include "world/voxel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <glm/geometric.hpp>
#include <gtest/gtest.h>
#include <string>

using namespace World;

namespace {

const glm::vec3 STATION1(0.0f, -560.0f, 8.0f);
const glm::vec3 STATION2(0.0f, 560.0f, 8.0f);
constexpr float TRAIN_SPEED = 30.0f;

float heading(WorldObject* object) {
    glm::quat q = object->get_rotation(false);
    return std::atan2(2.0f * (q.x * q.y + q.z * q.w),
                      q.w * q.w + q.x * q.x - q.y * q.y - q.z * q.z);
}

// Distance from the rails: the segment between the stations.
float off_rails(const glm::vec3& p) {
    glm::vec3 along = STATION2 - STATION1;
    float t = glm::clamp(glm::dot(p - STATION1, along) / glm::dot(along, along), 0.0f, 1.0f);
    return glm::distance(p, STATION1 + along * t);
}

// The map's props and its train driven to and fro as the game's script
// drives it.
class RailWorld {
public:
    explicit RailWorld(WorldRole role) : world(role) {
        if (!PHYSFS_isInit())
            PHYSFS_init(nullptr);
        const char* source = std::getenv("ZK_SOURCE_DIR");
        PHYSFS_mount(source != nullptr ? source : ".", nullptr, 1);
        world.set_map("republic");
        train = new Train(&world, STATION1);
        stations[0] = new Node(&world, STATION1);
        stations[1] = new Node(&world, STATION2);
    }

    void drive(int substeps = 1) {
        for (int i = 0; i < substeps; i++) {
            if (!train->set_node(stations[target], false)) {
                target = 1 - target;
                arrivals++;
            }
            sim_test::step(world);
        }
    }

    ::World::World world;
    Train* train;
    Node* stations[2];
    int target = 1;
    int arrivals = 0;
};

TEST(WorldTrain, RunsItsRailsAtSpeedAndTurnsAsItAlwaysHas) {
    RailWorld rails(ROLE_SERVER);
    ASSERT_NE(Train::get_voxel(), nullptr);
    Train* train = rails.train;
    float worst = 0.0f;
    int trips = 0;
    glm::vec3 last = train->get_position(false);
    float last_heading = heading(train);
    glm::vec3 last_velocity(0.0f);
    // Two and a half trips between the stations, 1115 units each.
    for (int tick = 0; tick < 5 * 1115 * 60 / 30 / 2; tick++) {
        int arrivals = rails.arrivals;
        rails.drive();
        glm::vec3 now = train->get_position(false);
        worst = std::max(worst, off_rails(now));
        glm::vec3 velocity = train->constant_velocity;
        if (rails.arrivals != arrivals) {
            trips++;
        } else if (glm::length(velocity) > 0.0f) {
            // Full speed along the rails, substep by substep, from the
            // substep after it was aimed.
            EXPECT_NEAR(glm::distance(now, last), glm::length(last_velocity) * SUBSTEP, 1e-3f)
                << tick;
            // The heading closes a sixtieth of the way to the track's.
            float target = std::atan2(velocity.y, velocity.x);
            EXPECT_NEAR(heading(train), last_heading + (target - last_heading) * SUBSTEP, 1e-4f)
                << tick;
        }
        last = now;
        last_heading = heading(train);
        last_velocity = velocity;
        if (HasFailure())
            return;
    }
    EXPECT_LT(worst, 1.0f);
    EXPECT_EQ(trips, 2);
    // Heading back to the far station, turned the long way round to face it.
    EXPECT_NEAR(heading(train), glm::radians(90.0f), 0.01f);
}

// The map's barrel, which tells when it breaks (the world deletes it in
// the same substep).
class Barrel : public ModelEntity {
public:
    Barrel(::World::World* world, const glm::vec3& position, bool* broken)
        : ModelEntity(world, load_voxel("barrel"), position, 6.0f, 40), broken(broken) {}
    void on_destroy() override {
        *broken = true;
        ModelEntity::on_destroy();
    }
    bool* broken;
};

TEST(WorldTrain, PushesCharactersAndBreaksBarrelsInItsWay) {
    {
        RailWorld rails(ROLE_SERVER);
        Character* walker =
            new Character(&rails.world, "walker", glm::vec3(0.0f, -200.0f, 10.0f), TEAM_1);
        walker->set_dead(false);
        rails.drive(900);
        // The character rides ahead of the train's nose, pushed along the
        // rails.
        glm::vec3 train = rails.train->get_position(false);
        glm::vec3 pushed = walker->get_position(false);
        EXPECT_GT(pushed.y, train.y + 140.0f);
        EXPECT_LT(pushed.y, train.y + 180.0f);
        EXPECT_LT(std::fabs(pushed.x), 40.0f);
        EXPECT_FALSE(walker->dead);
    }
    {
        RailWorld rails(ROLE_SERVER);
        bool broken = false;
        new Barrel(&rails.world, glm::vec3(0.0f, -200.0f, 0.0f), &broken);
        for (int tick = 0; tick < 900 && !broken; tick++)
            rails.drive();
        // Hit hard enough to break: the server's world damages model
        // entities by the impulse of an impact.
        EXPECT_TRUE(broken);
    }
}

TEST(WorldTrain, StopsAtABlockUntilItGoes) {
    RailWorld rails(ROLE_SERVER);
    BlockObject* block =
        new BlockObject(&rails.world, glm::vec3(16.0f, -200.0f, 48.0f), RGBColor(1, 2, 3));
    rails.drive(900);
    // Built blocks never move: the train halts against it, its nose a hair
    // from the block's face.
    EXPECT_EQ(block->get_position(false), glm::vec3(16.0f, -200.0f, 48.0f));
    float halted = rails.train->get_position(false).y;
    EXPECT_NEAR(halted, -356.0f, 1.0f);
    rails.drive(60);
    EXPECT_NEAR(rails.train->get_position(false).y, halted, 0.1f);
    block->destroy();
    rails.drive(60);
    EXPECT_NEAR(rails.train->get_position(false).y, halted + TRAIN_SPEED, 1.0f);
}

// Records what a projectile hit.
class HitBullet : public Bullet {
public:
    using Bullet::Bullet;
    void on_hit(WorldObject* other) override { *hit = other; }
    WorldObject** hit = nullptr;
};

class HitRocket : public Rocket {
public:
    HitRocket(::World::World* world, const glm::vec3& origin, const glm::vec3& direction,
              WorldObject** hit)
        : Rocket(world, origin, direction, nullptr), hit(hit) {}
    void on_collision(WorldObject* other, btManifoldPoint& point, bool first) override {
        if (!destroyed)
            *hit = other;
        Rocket::on_collision(other, point, first);
    }
    WorldObject** hit;
};

TEST(WorldTrain, StopsShotsRocketsAndRaysWhileItMoves) {
    RailWorld rails(ROLE_SERVER);
    rails.drive(600);
    Train* train = rails.train;
    glm::vec3 side(-300.0f, train->get_position(false).y, 60.0f);
    // A ray across its middle stops on its flank.
    glm::vec3 point, normal;
    EXPECT_EQ(
        rails.world.test_ray(side, side + glm::vec3(600.0f, 0.0f, 0.0f), point, normal, false),
        train);
    // The model is 120 units wide.
    EXPECT_LT(point.x, 0.0f);
    EXPECT_GT(point.x, -60.5f);
    EXPECT_NEAR(normal.x, -1.0f, 1e-3f);
    // A ray that starts inside it stops within a cell of its start.
    glm::vec3 inside = train->get_position(false) + glm::vec3(3.0f, 0.0f, 43.0f);
    EXPECT_EQ(
        rails.world.test_ray(inside, inside + glm::vec3(600.0f, 0.0f, 0.0f), point, normal, false),
        train);
    EXPECT_LE(glm::distance(point, inside), 10.0f);
    EXPECT_GT(glm::distance(point, inside), 0.0f);

    WorldObject* shot = nullptr;
    WorldObject* blown = nullptr;
    auto* bullet = new HitBullet(&rails.world, side, glm::vec3(1.0f, 0.0f, 0.0f), nullptr);
    bullet->hit = &shot;
    new HitRocket(&rails.world, side + glm::vec3(0.0f, 0.0f, -10.0f), glm::vec3(1.0f, 0.0f, 0.0f),
                  &blown);
    rails.drive(60);
    EXPECT_EQ(shot, train);
    EXPECT_EQ(blown, train);
}

TEST(WorldTrain, AClientFollowingSnapshotsKeepsWithTheServer) {
    RailWorld server(ROLE_SERVER);
    RailWorld client(ROLE_CLIENT);
    float worst = 0.0f;
    for (int tick = 0; tick < 4000; tick++) {
        server.drive();
        // A snapshot every other substep, as the server sends them; the
        // client's train moves on by itself in between.
        if (tick % 2 == 0) {
            client.train->set_position(server.train->get_position(true), true);
            client.train->set_constant_velocity(server.train->constant_velocity);
            client.train->set_rotation(server.train->get_rotation(true));
        }
        sim_test::step(client.world);
        worst = std::max(worst, glm::distance(client.train->get_position(true),
                                              server.train->get_position(true)));
    }
    EXPECT_LT(worst, 1.0f);
    EXPECT_GE(server.arrivals, 1);
}

} // namespace
