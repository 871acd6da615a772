// The physics world under game loads: a substep over a large built world
// with a full server of walking players, rockets with their smoke in
// flight, block removal by index, the demo map's train on its rails, and
// the substeps after a world is built all at once.

#include "world/character.h"
#include "world/entity.h"
#include "world/object.h"
#include "world/shape.h"
#include "world/world.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <chrono>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>
#include <physfs.h>
#include <vector>

using namespace World;

namespace {

// 10,000 blocks: a 100 × 100 floor whose top is z = 0, centred on the origin.
void build_floor(::World::World& world, int side = 100) {
    for (int x = 0; x < side; x++)
        for (int y = 0; y < side; y++)
            new BlockObject(
                &world,
                glm::vec3((x - side / 2) * 32.0f + 16.0f, (y - side / 2) * 32.0f + 16.0f, -16.0f),
                RGBColor(100, 100, 100));
}

std::vector<Character*> add_players(::World::World& world, int count) {
    std::vector<Character*> players;
    for (int i = 0; i < count; i++) {
        float angle = glm::radians(360.0f * i / count);
        glm::vec3 spawn(std::cos(angle) * 600.0f, std::sin(angle) * 600.0f, 1.0f);
        Character* player = new Character(&world, "player", spawn, TEAM_1);
        player->set_dead(false);
        players.push_back(player);
    }
    return players;
}

// Players walk around in circles, so none leaves the floor.
void steer(std::vector<Character*>& players, int tick) {
    for (size_t i = 0; i < players.size(); i++)
        players[i]->set_walk(true, float((tick + int(i) * 20) % 360));
}

void BM_SubstepBlocksAndWalkers(benchmark::State& state) {
    ::World::World world(ROLE_SERVER);
    build_floor(world);
    std::vector<Character*> players = add_players(world, 32);
    int tick = 0;
    for (int i = 0; i < 120; i++) {
        steer(players, tick++);
        world.update(SUBSTEP);
    }
    for (auto _ : state) {
        steer(players, tick++);
        world.update(SUBSTEP);
    }
    state.counters["objects"] = double(world.objects.size());
}
BENCHMARK(BM_SubstepBlocksAndWalkers)->Unit(benchmark::kMillisecond);

// The client's smoke: no shape, no contacts, rising for six seconds.
class Smoke : public WorldObject {
public:
    Smoke(::World::World* world, const glm::vec3& position) : WorldObject(world, OBJECT_PARTICLE) {
        initialize(nullptr, position, 0.5f, 0.5f, 0.0f, 0, 0);
        set_gravity(glm::vec3(0.0f, 0.0f, 30.0f));
        set_contact_response(false);
        set_velocity(glm::vec3(3.0f, -2.0f, 5.0f));
    }
    void update(float step) override {
        life -= step;
        if (life <= 0.0f)
            destroy();
    }
    float life = 6.0f;
};

// A client rocket: a puff of smoke every 0.01 s of flight when `smoke`.
class SmokingRocket : public Rocket {
public:
    SmokingRocket(::World::World* world, const glm::vec3& origin, const glm::vec3& direction,
                  Character* owner, bool smoke)
        : Rocket(world, origin, direction, owner), smoke(smoke) {}
    void update(float step) override {
        Rocket::update(step);
        if (!smoke)
            return;
        smoke_time += step;
        while (smoke_time >= 0.01f) {
            smoke_time -= 0.01f;
            new Smoke(world, get_position(true));
        }
    }
    bool smoke;
    float smoke_time = 0.0f;
};

void BM_SubstepFiveRockets(benchmark::State& state) {
    ::World::World world(ROLE_CLIENT);
    build_floor(world);
    std::vector<Character*> shooters = add_players(world, 5);
    auto count_rockets = [&]() {
        int rockets = 0;
        for (WorldObject* object : world.objects)
            rockets += object->type == OBJECT_ROCKET && !object->destroyed;
        return rockets;
    };
    int tick = 0;
    auto fire = [&]() {
        // Keep five in the air: a new one up and away for each that landed.
        for (int i = count_rockets(); i < 5; i++) {
            Character* shooter = shooters[(tick + i) % shooters.size()];
            float angle = glm::radians(float(tick * 37 % 360));
            glm::vec3 direction(std::cos(angle) * 0.6f, std::sin(angle) * 0.6f, 0.8f);
            glm::vec3 gun;
            shooter->get_gun_pos(gun);
            new SmokingRocket(&world, gun, direction, shooter, state.range(0) != 0);
        }
    };
    // Warm up until the smoke trail has reached its steady size.
    for (int i = 0; i < 420; i++, tick++) {
        fire();
        world.update(SUBSTEP);
    }
    for (auto _ : state) {
        fire();
        world.update(SUBSTEP);
        tick++;
    }
    state.counters["objects"] = double(world.objects.size());
}
// Argument: whether the rockets trail the client's smoke.
BENCHMARK(BM_SubstepFiveRockets)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The server names 100 blocks by index and destroys them; a client finds
// each by the same index; both worlds then delete them in a substep.
void BM_RemoveHundredBlocksByIndex(benchmark::State& state) {
    ::World::World server(ROLE_SERVER);
    ::World::World client(ROLE_CLIENT);
    build_floor(server);
    build_floor(client);
    uint32_t seed = 7;
    auto random_below = [&](unsigned n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    std::vector<unsigned> indices;
    std::vector<glm::vec3> removed;
    for (auto _ : state) {
        indices.clear();
        removed.clear();
        for (int i = 0; i < 100; i++) {
            BlockObject* block = server.get_block(random_below(9000));
            indices.push_back(unsigned(block->get_index()));
            removed.push_back(block->get_position(false));
            block->destroy();
        }
        for (unsigned index : indices)
            client.get_block(index)->destroy();
        server.update(SUBSTEP);
        client.update(SUBSTEP);

        state.PauseTiming();
        for (const glm::vec3& position : removed) {
            new BlockObject(&server, position, RGBColor());
            new BlockObject(&client, position, RGBColor());
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RemoveHundredBlocksByIndex)->Unit(benchmark::kMillisecond);

// The train of the demo map going to and fro between its two stations,
// as the game's script drives it, on a server world with no one else.
// Reported per substep: the contact manifolds and points the train is in.
void BM_TrainOnRails(benchmark::State& state) {
    PHYSFS_init(nullptr);
    PHYSFS_mount(ZK_SOURCE_DIR, nullptr, 1);
    ::World::World world(ROLE_SERVER);
    world.set_map("republic");
    Train* train = new Train(&world, glm::vec3(0.0f, -560.0f, 8.0f));
    Node* stations[2] = {new Node(&world, glm::vec3(0.0f, -560.0f, 8.0f)),
                         new Node(&world, glm::vec3(0.0f, 560.0f, 8.0f))};
    int target = 1;
    auto drive = [&]() {
        if (!train->set_node(stations[target], false))
            target = 1 - target;
        world.update(SUBSTEP);
    };
    // Leave the station first.
    for (int i = 0; i < 120; i++)
        drive();
    double manifolds = 0.0, points = 0.0;
    int steps = 0;
    for (auto _ : state) {
        drive();
        btDispatcher* dispatcher = world.dynamics_world->getDispatcher();
        for (int i = 0; i < dispatcher->getNumManifolds(); i++) {
            btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
            if (manifold->getBody0() != train->body && manifold->getBody1() != train->body)
                continue;
            manifolds += 1.0;
            points += manifold->getNumContacts();
        }
        steps++;
    }
    state.counters["manifolds"] = manifolds / steps;
    state.counters["points"] = points / steps;
    glm::vec3 at = train->get_position(false);
    state.counters["y"] = at.y;
    PHYSFS_deinit();
}
BENCHMARK(BM_TrainOnRails)->Unit(benchmark::kMillisecond)->Iterations(3600);

// N blocks built between two substeps, then the substeps that follow.
// Bullet moves a new body from the dynamic tree of its broadphase to the
// static one a few substeps after it was added, so a world built all at
// once pays for all of its blocks in one substep. Players build one block
// at a time; this is what a benchmark or a test that builds its world in
// one go sees. Reported: the time to build, and the worst of the substeps.
void BM_StepAfterMassBuild(benchmark::State& state) {
    for (auto _ : state) {
        ::World::World world(ROLE_SERVER);
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < int(state.range(0)); i++) {
            int column = i / 10;
            glm::vec3 position(float(column % 20) * 32.0f, float(column / 20) * 32.0f,
                               16.0f + float(i % 10) * 32.0f);
            new BlockObject(&world, position, RGBColor(100, 100, 100));
        }
        add_players(world, 8);
        auto built = std::chrono::steady_clock::now();
        double worst = 0.0;
        for (int i = 0; i < 5; i++) {
            auto before = std::chrono::steady_clock::now();
            world.update(SUBSTEP);
            std::chrono::duration<double> step = std::chrono::steady_clock::now() - before;
            worst = std::max(worst, step.count());
        }
        state.SetIterationTime(worst);
        state.counters["build_ms"] = std::chrono::duration<double>(built - start).count() * 1000.0;
    }
}
BENCHMARK(BM_StepAfterMassBuild)
    ->Arg(2000)
    ->Arg(10000)
    ->Arg(50000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
