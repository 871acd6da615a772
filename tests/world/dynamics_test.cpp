// The world that walks only its moving bodies steps exactly as Bullet's own
// world does, while bodies come and go in any order.

#include "support/replay_hash.h"
#include "world/dynamics.h"

#include <btBulletDynamicsCommon.h>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// One Bullet world with its parts, and the bodies in it by the order the
// test made them (null once removed).
struct Physics {
    explicit Physics(bool moving_only) {
        dispatcher.reset(new btCollisionDispatcher(&configuration));
        if (moving_only)
            world.reset(
                new World::DynamicsWorld(dispatcher.get(), &broadphase, &solver, &configuration));
        else
            world.reset(new btDiscreteDynamicsWorld(dispatcher.get(), &broadphase, &solver,
                                                    &configuration));
        world->setGravity(btVector3(0.0f, 0.0f, -600.0f));
        world->setForceUpdateAllAabbs(false);
    }
    ~Physics() {
        for (size_t i = 0; i < bodies.size(); i++)
            remove(i);
    }

    void add(btCollisionShape* shape, const btVector3& at, float mass) {
        btVector3 inertia(0.0f, 0.0f, 0.0f);
        if (mass != 0.0f)
            shape->calculateLocalInertia(mass, inertia);
        btTransform transform;
        transform.setIdentity();
        transform.setOrigin(at);
        states.emplace_back(new btDefaultMotionState(transform));
        btRigidBody::btRigidBodyConstructionInfo info(mass, states.back().get(), shape, inertia);
        info.m_friction = 0.5f;
        bodies.emplace_back(new btRigidBody(info));
        world->addRigidBody(bodies.back().get(), 1, 31);
    }

    void remove(size_t i) {
        if (bodies[i] == nullptr)
            return;
        world->removeRigidBody(bodies[i].get());
        bodies[i].reset();
    }

    btDefaultCollisionConfiguration configuration;
    std::unique_ptr<btCollisionDispatcher> dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    std::unique_ptr<btDiscreteDynamicsWorld> world;
    std::vector<std::unique_ptr<btDefaultMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
};

uint64_t hash_bodies(Physics& physics) {
    test_support::Hash hash;
    for (auto& body : physics.bodies) {
        if (body == nullptr)
            continue;
        btTransform interpolated;
        body->getMotionState()->getWorldTransform(interpolated);
        for (const btTransform* t : {&body->getWorldTransform(), &interpolated}) {
            hash.add(t->getOrigin());
            hash.add(t->getRotation());
        }
        hash.add(body->getLinearVelocity());
        hash.add(body->getAngularVelocity());
        hash.add(body->getActivationState());
        hash.add(body->getIslandTag());
    }
    return hash.value;
}

} // namespace

TEST(DynamicsWorld, StepsAsBulletsOwnWorldWhileBodiesComeAndGo) {
    btBoxShape block(btVector3(16.0f, 16.0f, 16.0f));
    btBoxShape crate(btVector3(6.0f, 6.0f, 6.0f));
    btCapsuleShapeZ capsule(12.5f, 47.5f);
    Physics plain(false);
    Physics moving(true);
    test_support::Sequence random(77);
    // Both worlds get the same calls.
    auto add = [&](btCollisionShape* shape, const btVector3& at, float mass) {
        plain.add(shape, at, mass);
        moving.add(shape, at, mass);
    };
    auto remove = [&](size_t i) {
        plain.remove(i);
        moving.remove(i);
    };
    for (int x = -10; x < 10; x++)
        for (int y = -10; y < 10; y++)
            add(&block, btVector3(x * 32.0f + 16.0f, y * 32.0f + 16.0f, -16.0f), 0.0f);
    size_t statics = plain.bodies.size();

    for (int step = 0; step < 900; step++) {
        if (step % 10 == 0) {
            // Bodies dropped in piles, so that some come to rest together
            // and fall asleep as islands.
            btVector3 at(random.unit() * 200.0f - 100.0f, random.unit() * 200.0f - 100.0f,
                         40.0f + random.unit() * 100.0f);
            if (random.below(3) == 0)
                add(&capsule, at, 1.0f);
            else
                add(&crate, at, 1.0f + random.unit() * 4.0f);
        }
        if (step % 7 == 3) {
            // A static block goes: Bullet moves its last body into the gap.
            remove(size_t(random.below(int(statics))));
        }
        if (step % 25 == 12 && plain.bodies.size() > statics) {
            remove(statics + size_t(random.below(int(plain.bodies.size() - statics))));
        }
        if (step % 40 == 20) {
            // A new static block lands among the moving bodies.
            add(&block,
                btVector3(random.unit() * 300.0f - 150.0f, random.unit() * 300.0f - 150.0f, 16.0f),
                0.0f);
        }
        // Whole and broken frames, up to four substeps.
        float dt = (1.0f + float(random.below(4))) / 60.0f - (random.below(2) ? 0.004f : 0.0f);
        plain.world->stepSimulation(dt, 4, 1.0f / 60.0f);
        moving.world->stepSimulation(dt, 4, 1.0f / 60.0f);
        ASSERT_EQ(hash_bodies(plain), hash_bodies(moving)) << "step " << step;
    }
    // Something slept, so the islands were exercised both ways.
    int sleeping = 0;
    for (auto& body : plain.bodies)
        sleeping += body != nullptr && !body->isStaticObject() && !body->isActive();
    EXPECT_GT(sleeping, 5);
}
