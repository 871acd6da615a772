// The train of the shipped "republic" map between its two stations: the
// path it keeps and what holds it up, how it turns, what it pushes and what
// stops it, what stops on it, and a client's copy of it that follows the
// server's snapshots.

#include "world/sim_helpers.h"
#include "world/voxel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <glm/geometric.hpp>
#include <gtest/gtest.h>
#include <string>

using namespace World;

namespace {

const glm::vec3 STATION1(0.0f, -560.0f, 8.0f);
const glm::vec3 STATION2(0.0f, 560.0f, 8.0f);
// Set going at 30 units/s every substep, the train presses on what holds it
// up with a substep of gravity (600 / 60 units/s), and the friction between
// them (0.5 each, 0.25 together) takes a quarter of that back.
constexpr float RAILS_SPEED = 30.0f - 0.25f * -GRAVITY * SUBSTEP;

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

    void remove_props(const std::string& model) {
        VoxelFile* voxel = load_voxel(model);
        for (WorldObject* object : world.objects) {
            if (object->type == OBJECT_MODEL && static_cast<ModelObject*>(object)->voxel == voxel)
                object->destroy();
        }
    }

    // The highest top of the live props beneath the train's origin.
    float ground_under_train() {
        glm::vec3 at = train->get_position(false);
        float top = -INFINITY;
        for (WorldObject* object : world.objects) {
            if (object->type != OBJECT_MODEL || object->destroyed)
                continue;
            btVector3 lo, hi;
            object->body->getAabb(lo, hi);
            if (at.x >= lo.x() && at.x <= hi.x() && at.y >= lo.y() && at.y <= hi.y())
                top = std::max(top, float(hi.z()));
        }
        return top;
    }

    float train_bottom() {
        btVector3 lo, hi;
        train->body->getAabb(lo, hi);
        return float(lo.z());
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

TEST(WorldTrain, RunsItsRailsAtTheirSpeedAndTurnsAsItAlwaysHas) {
    RailWorld rails(ROLE_SERVER);
    ASSERT_NE(Train::get_voxel(), nullptr);
    Train* train = rails.train;
    float worst = 0.0f;
    int trips = 0;
    float travelled = 0.0f;
    int moving = 0;
    glm::vec3 last = train->get_position(false);
    float last_heading = heading(train);
    // Two and a half trips between the stations, 1115 units each.
    for (int tick = 0; tick < int(5 * 1115 * 60 / RAILS_SPEED / 2); tick++) {
        int arrivals = rails.arrivals;
        rails.drive();
        glm::vec3 now = train->get_position(false);
        worst = std::max(worst, off_rails(now));
        glm::vec3 velocity = train->constant_velocity;
        if (rails.arrivals != arrivals) {
            trips++;
        } else if (glm::length(velocity) > 0.0f) {
            travelled += glm::distance(now, last);
            moving++;
            // The heading closes a sixtieth of the way to the track's.
            float target = std::atan2(velocity.y, velocity.x);
            EXPECT_NEAR(heading(train), last_heading + (target - last_heading) * SUBSTEP, 1e-4f)
                << tick;
        }
        last = now;
        last_heading = heading(train);
        if (HasFailure())
            return;
    }
    EXPECT_LT(worst, 1.0f);
    EXPECT_EQ(trips, 2);
    EXPECT_NEAR(travelled / (float(moving) * SUBSTEP), RAILS_SPEED, 0.05f);
    // Heading back to the far station, turned the long way round to face it.
    EXPECT_NEAR(heading(train), glm::radians(90.0f), 0.01f);
}

// The rails hold the train up: it rides on their top, and without them it
// comes down onto the pavement beneath, in either program's world.
TEST(WorldTrain, RidesOnTheRailsAndFallsWithoutThem) {
    struct Case {
        bool rails;
        float bottom; // the top of what is left beneath the track
    } cases[] = {{true, 8.0f}, {false, 0.0f}};
    for (WorldRole role : sim_test::both_roles) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(sim_test::role_name(role)) + (c.rails ? " rails" : " none"));
            RailWorld rails(role);
            if (!c.rails)
                rails.remove_props("rails");
            // Past a fall of 8 units at the 10 units/s a substep's gravity gives.
            for (int tick = 0; tick < 120; tick++) {
                rails.drive();
                if (c.rails) {
                    ASSERT_LT(off_rails(rails.train->get_position(false)), 1.0f) << tick;
                }
            }
            EXPECT_NEAR(rails.ground_under_train(), c.bottom, 1e-3f);
            EXPECT_NEAR(rails.train_bottom(), c.bottom, 0.05f);
            float y = rails.train->get_position(false).y;
            rails.drive(60);
            EXPECT_NEAR(rails.train->get_position(false).y - y, RAILS_SPEED, 0.1f);
        }
    }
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

// A block built across the track, or a prop a map's author put there,
// halts the train with its nose against it; once that goes, it runs on.
TEST(WorldTrain, StopsAtWhatStandsAcrossItsPathUntilItGoes) {
    // Both are 32 units deep, their near face at y -216.
    struct Case {
        const char* name;
        std::function<WorldObject*(::World::World&)> place;
        float reach; // of the train's nose ahead of its origin, at the obstacle's height
    } cases[] = {
        {"block",
         [](::World::World& world) {
             return new BlockObject(&world, glm::vec3(16.0f, -200.0f, 48.0f), RGBColor(1, 2, 3));
         },
         140.0f},
        {"wall",
         [](::World::World& world) {
             return world.create_prop(load_voxel("wall"), glm::vec3(0.0f, -200.0f, 0.0f), 8.0f);
         },
         160.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RailWorld rails(ROLE_SERVER);
        WorldObject* obstacle = c.place(rails.world);
        glm::vec3 placed = obstacle->get_position(false);
        rails.drive(900);
        // Built blocks and props never move.
        EXPECT_EQ(obstacle->get_position(false), placed);
        float halted = rails.train->get_position(false).y;
        EXPECT_NEAR(halted, -216.0f - c.reach, 1.0f);
        rails.drive(60);
        EXPECT_NEAR(rails.train->get_position(false).y, halted, 0.1f);
        EXPECT_NEAR(rails.train_bottom(), 8.0f, 0.05f) << "on the rails";
        obstacle->destroy();
        rails.drive(60);
        EXPECT_NEAR(rails.train->get_position(false).y, halted + RAILS_SPEED, 1.0f);
    }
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
