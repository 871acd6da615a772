// The world's closest-hit ray passes over bodies that cannot be nearer
// than a hit it already has; what it finds is what Bullet's own closest-hit
// ray finds, to the bit.

#include "support/replay_hash.h"
#include "world/sim_helpers.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

using namespace World;

namespace {

glm::vec3 to_glm(const btVector3& v) {
    return glm::vec3(v.x(), v.y(), v.z());
}

} // namespace

TEST(WorldRay, FindsWhatBulletsOwnRayFinds) {
    VoxelFile* voxel = sim_test::make_solid_voxel(3, 2, 4);
    ::World::World world(ROLE_SERVER);
    // A field of blocks that touch, a prop standing in it, and players.
    for (int x = 0; x < 12; x++)
        for (int y = 0; y < 12; y++)
            for (int z = 0; z < 5; z++)
                new BlockObject(&world, glm::vec3(x * 32.0f, y * 32.0f, 16.0f + z * 32.0f),
                                RGBColor());
    new ModelObject(&world, voxel, glm::vec3(150.0f, 90.0f, 160.0f), 16.0f);
    for (int i = 0; i < 6; i++) {
        Character* player =
            new Character(&world, "p", glm::vec3(i * 60.0f, 50.0f + i * 40.0f, 170.0f), TEAM_1);
        player->set_dead(false);
    }
    sim_test::step(world);

    test_support::Sequence random(5);
    auto place = [&](float spread) {
        return glm::vec3(random.unit() * spread - 100.0f, random.unit() * spread - 100.0f,
                         random.unit() * 300.0f);
    };
    int hits = 0;
    for (int i = 0; i < 3000; i++) {
        glm::vec3 from = place(600.0f), to = place(600.0f);
        bool characters = i % 2 == 0;
        SCOPED_TRACE(i);
        glm::vec3 point(0.0f), normal(0.0f);
        WorldObject* found = world.test_ray(from, to, point, normal, characters);

        btVector3 start(from.x, from.y, from.z), end(to.x, to.y, to.z);
        btCollisionWorld::ClosestRayResultCallback plain(start, end);
        plain.m_collisionFilterGroup = GROUP_RAY;
        plain.m_collisionFilterMask = characters ? GROUP_STATIC | GROUP_CHARACTER : GROUP_STATIC;
        world.dynamics_world->rayTest(start, end, plain);
        if (!plain.hasHit()) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        hits++;
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found, static_cast<WorldObject*>(plain.m_collisionObject->getUserPointer()));
        EXPECT_EQ(point, to_glm(plain.m_hitPointWorld));
        EXPECT_EQ(normal, to_glm(plain.m_hitNormalWorld));
    }
    // Most rays cross the field.
    EXPECT_GT(hits, 1500);
}
