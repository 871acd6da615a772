// Projectiles, blocks, entities, trains and model entities.

#include "world/sim_helpers.h"

#include <gtest/gtest.h>

using namespace World;

namespace {

// Bad input for directions and damage.
const float NaN = std::nanf("");

// What a shot went through, kept by the test: the shot itself is deleted
// by its world.
struct ShotRecord {
    // Counts update calls on the shot.
    int substeps = 0;
    // Count of updates when on_destroy ran; 0 means it was never destroyed.
    int destroyed_in = 0;
    // Every object passed to on_hit, in order, so a repeated hit would show as a second entry.
    std::vector<WorldObject*> hits;
};

// Wraps any projectile type to log into a ShotRecord owned by the test, which outlives the shot.
template <class Base> class CountingShot : public Base {
public:
    CountingShot(::World::World* world, const glm::vec3& origin, const glm::vec3& direction,
                 Character* owner, ShotRecord* record)
        : Base(world, origin, direction, owner), record(record) {}

    void update(float step) override {
        // Counted before the base update, so the update in which the shot ends is included.
        record->substeps++;
        Base::update(step);
    }
    void on_destroy() override { record->destroyed_in = record->substeps; }

    ShotRecord* record;
};

class CountingBullet : public CountingShot<::World::Bullet> {
public:
    using CountingShot::CountingShot;
    // Only records; the base on_hit is not called.
    void on_hit(WorldObject* other) override { record->hits.push_back(other); }
};

TEST(WorldProjectile, StartAndLifetime) {
    ::World::World world(ROLE_SERVER);
    ShotRecord bullet_record, rocket_record;
    auto* bullet = new CountingBullet(&world, glm::vec3(0.0f), glm::vec3(1.0f, 0.0f, 0.0f), nullptr,
                                      &bullet_record);
    auto* rocket = new CountingShot<Rocket>(&world, glm::vec3(0.0f, 1000.0f, 0.0f),
                                            glm::vec3(1.0f, 0.0f, 0.0f), nullptr, &rocket_record);
    // The bullet starts 2 units along its direction and the rocket 4; both move at 1000, and the
    // rocket adds 100 upward.
    EXPECT_EQ(bullet->get_position(false), glm::vec3(2.0f, 0.0f, 0.0f));
    EXPECT_EQ(bullet->get_velocity(), glm::vec3(1000.0f, 0.0f, 0.0f));
    EXPECT_EQ(rocket->get_position(false), glm::vec3(4.0f, 1000.0f, 0.0f));
    EXPECT_EQ(rocket->get_velocity(), glm::vec3(1000.0f, 0.0f, 100.0f));
    sim_test::step(world);
    // The bullet keeps its velocity, while the rocket's z drops by 100 × SUBSTEP per substep, its
    // own downward pull.
    EXPECT_EQ(bullet->get_velocity(), glm::vec3(1000.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(rocket->get_velocity().z, 100.0f - 100.0f * SUBSTEP);
    // A quarter rotation of the nose follows the velocity.
    glm::vec3 nose = rocket->get_rotation() * glm::vec3(1.0f, 0.0f, 0.0f);
    EXPECT_NEAR(glm::distance(nose, glm::normalize(rocket->get_velocity())), 0.0f, 1e-5f);
    sim_test::step(world, 500);
    // The bullet ends during its 181st update and the rocket during its 420th; both are then gone
    // from the world.
    EXPECT_EQ(bullet_record.destroyed_in, 181);
    EXPECT_EQ(rocket_record.destroyed_in, 420);
    EXPECT_TRUE(world.objects.empty());
}

TEST(WorldProjectile, BadDirectionsNeverReachBullet) {
    ::World::World world(ROLE_SERVER);
    // Zero, NaN and infinite directions leave the bullet at its origin with no speed and give the
    // rocket only its upward 100.
    for (glm::vec3 direction :
         {glm::vec3(0.0f), glm::vec3(NaN, 0.0f, 0.0f), glm::vec3(INFINITY, 0.0f, 0.0f)}) {
        auto* bullet = new Bullet(&world, glm::vec3(5.0f), direction, nullptr);
        auto* rocket = new Rocket(&world, glm::vec3(5.0f), direction, nullptr);
        EXPECT_EQ(bullet->get_position(false), glm::vec3(5.0f));
        EXPECT_EQ(bullet->get_velocity(), glm::vec3(0.0f));
        EXPECT_EQ(rocket->get_velocity(), glm::vec3(0.0f, 0.0f, 100.0f));
    }
    // A long direction is cut to unit length: range and speed stay.
    auto* fast = new Bullet(&world, glm::vec3(0.0f), glm::vec3(0.0f, 50.0f, 0.0f), nullptr);
    // A direction of length 50 still gives speed 1000.
    EXPECT_EQ(fast->get_velocity(), glm::vec3(0.0f, 1000.0f, 0.0f));
    sim_test::step(world, 3);
    // After a few substeps no object has a non-finite position.
    for (WorldObject* object : world.objects)
        EXPECT_TRUE(is_finite(object->get_position(true)));
}

TEST(WorldProjectile, BulletPassesItsOwnerAndHitsOnce) {
    ::World::World world(ROLE_CLIENT);
    Character* owner = new Character(&world, "owner", glm::vec3(0.0f, 0.0f, -20.0f), TEAM_1);
    owner->set_dead(false);
    owner->set_gravity(glm::vec3(0.0f));
    Character* other = new Character(&world, "other", glm::vec3(120.0f, 0.0f, -20.0f), TEAM_2);
    other->set_dead(false);
    other->set_gravity(glm::vec3(0.0f));
    BlockObject* block = new BlockObject(&world, glm::vec3(200.0f, 0.0f, 0.0f), RGBColor());
    ShotRecord first, second;
    new CountingBullet(&world, glm::vec3(-2.0f, 0.0f, 0.0f), glm::vec3(1.0f, 0.0f, 0.0f), owner,
                       &first);
    sim_test::step(world, 20);
    // The owner is never hit, the other character is hit just once, and the block behind it is
    // never reached.
    EXPECT_EQ(first.hits, (std::vector<WorldObject*>{other}));

    // A dead character stops nothing.
    other->set_dead(true);
    new CountingBullet(&world, glm::vec3(-2.0f, 0.0f, 0.0f), glm::vec3(1.0f, 0.0f, 0.0f), owner,
                       &second);
    sim_test::step(world);
    EXPECT_TRUE(second.hits.empty()); // still inside its owner
    sim_test::step(world, 20);
    // The dead character is passed through and the block is hit.
    EXPECT_EQ(second.hits, (std::vector<WorldObject*>{block}));
}

TEST(WorldProjectile, ProjectilesForgetADestroyedShooter) {
    sim_test::HookWorld world(ROLE_SERVER);
    Character* shooter = new Character(&world, "s", glm::vec3(0.0f), TEAM_1);
    auto* bullet =
        new Bullet(&world, glm::vec3(0.0f, 500.0f, 0.0f), glm::vec3(1.0f, 0.0f, 0.0f), shooter);
    auto* rocket =
        new Rocket(&world, glm::vec3(0.0f, -500.0f, 0.0f), glm::vec3(1.0f, 0.0f, 0.0f), shooter);
    Intel* intel = new Intel(&world, glm::vec3(0.0f, 0.0f, 0.0f), TEAM_2);
    intel->set_character(shooter);
    // Destroying the shooter clears every link to it at once, before any substep, and it leaves
    // world.objects on the next step.
    shooter->destroy();
    EXPECT_EQ(bullet->owner, nullptr);
    EXPECT_EQ(rocket->owner, nullptr);
    EXPECT_EQ(intel->character, nullptr);
    sim_test::step(world);
    EXPECT_EQ(std::count(world.objects.begin(), world.objects.end(), shooter), 0);
    // The entity reads its own position again.
    EXPECT_EQ(intel->get_position(true), glm::vec3(0.0f));
}

TEST(WorldBlock, DamageCountsWholePoints) {
    struct Case {
        // Damage from each hit in one case.
        std::vector<float> hits;
        int damage;
        bool broken;
    } cases[] = {
        {{0.9f}, 0, false},
        {{1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, 5, false},
        {{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, 6, true},
        {{4.0f, 5.0f}, 9, true},
        {{NaN, INFINITY, 1e30f}, 1000000000, true},
    };
    ::World::World world(ROLE_CLIENT);
    for (const Case& c : cases) {
        BlockObject* block = new BlockObject(&world, glm::vec3(0.0f), RGBColor(200, 100, 40));
        for (float hit : c.hits)
            block->apply_damage(hit, nullptr);
        EXPECT_EQ(block->damage, c.damage);
        EXPECT_EQ(block->is_destroyed(), c.broken);
    }
}

TEST(WorldBlock, DrawColorDarkensWithDamage) {
    ::World::World world(ROLE_CLIENT);
    BlockObject* block = new BlockObject(&world, glm::vec3(0.0f), RGBColor(200, 100, 40));
    block->damage = 4;
    // Four points of damage scale each channel to 70%: 200→140, 100→70, 40→28.
    EXPECT_EQ(block->get_draw_color(), RGBColor(140, 70, 28));
    block->damage = 14;
    // At 14 points every channel reaches 0 and stays there instead of going negative.
    EXPECT_EQ(block->get_draw_color(), RGBColor(0, 0, 0));
}

class RecordingIntel : public Intel {
public:
    using Intel::Intel;
    // Logs every carrier passed to on_set.
    void on_set(Character* character) override { set_calls.push_back(character); }
    std::vector<Character*> set_calls;
};

TEST(WorldEntity, CarryingHandsOverAndAnnouncesOnce) {
    sim_test::HookWorld world(ROLE_SERVER);
    Character* a = new Character(&world, "a", glm::vec3(0.0f), TEAM_1);
    Character* b = new Character(&world, "b", glm::vec3(100.0f, 0.0f, 0.0f), TEAM_1);
    auto* intel = new RecordingIntel(&world, glm::vec3(0.0f, 300.0f, 0.0f), TEAM_2);
    // Only creating the intel counts here; creating the characters does not.
    EXPECT_EQ(world.created, 1);
    intel->set_character(a);
    // Setting the same carrier twice counts one change.
    intel->set_character(a);
    EXPECT_EQ(world.changed, 1);
    EXPECT_EQ(a->entity, intel);
    EXPECT_EQ(intel->get_position(true), a->get_position(true));
    intel->set_character(b);
    EXPECT_EQ(a->entity, nullptr);
    EXPECT_EQ(b->entity, intel);
    // Each real change of carrier calls on_set once.
    EXPECT_EQ(intel->set_calls, (std::vector<Character*>{a, b}));
    b->remove_entity();
    EXPECT_EQ(b->entity, nullptr);
    EXPECT_EQ(intel->character, nullptr);
    // Dropping the entity clears both links and counts a third change.
    EXPECT_EQ(world.changed, 3);
    intel->set_team(TEAM_1);
    intel->update_state();
    // set_team and update_state together add two changes.
    EXPECT_EQ(world.changed, 5);

    intel->set_character(a);
    intel->destroy();
    intel->destroy();
    // A second destroy is not counted again, and it still clears the carrier's link.
    EXPECT_EQ(world.destroyed, 1);
    EXPECT_EQ(a->entity, nullptr);
    EXPECT_EQ(intel->character, nullptr);
}

TEST(WorldEntity, TrainArrivesWithinFiveUnits) {
    // Missing model files are reported on stdout, so the output is captured and checked.
    sim_test::DataDir data; // holding no "train" model
    ::World::World world(ROLE_SERVER);
    testing::internal::CaptureStdout();
    Train* train = new Train(&world, glm::vec3(0.0f));
    std::string output = testing::internal::GetCapturedStdout();
    // Without its model the train is a 32-unit box rather than a crash.
    ASSERT_NE(train->body, nullptr);
    // The missing model's path is printed.
    EXPECT_NE(output.find("data/gfx/train.vox"), std::string::npos) << output;
    EXPECT_TRUE(train->dynamic);
    // The failure is remembered: more trains, and every frame asking for
    // the model, are not reported again.
    testing::internal::CaptureStdout();
    new Train(&world, glm::vec3(0.0f, 500.0f, 0.0f));
    EXPECT_EQ(Train::get_voxel(), nullptr);
    output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(output.find("train.vox"), std::string::npos) << output;

    struct Case {
        float distance;
        bool moving;
    } cases[] = {{4.9f, false}, {5.0f, true}, {300.0f, true}};
    for (const Case& c : cases) {
        Node* node = new Node(&world, glm::vec3(0.0f, c.distance, 0.0f));
        EXPECT_EQ(train->set_node(node, false), c.moving) << c.distance;
        EXPECT_NEAR(glm::length(train->constant_velocity), c.moving ? 30.0f : 0.0f, 1e-4f);
    }
    // A null node returns true but stops the train.
    EXPECT_TRUE(train->set_node(nullptr, false));
    EXPECT_EQ(train->constant_velocity, glm::vec3(0.0f));
    Node* far = new Node(&world, glm::vec3(500.0f, 0.0f, 0.0f));
    // The second argument true puts the train at the node at once.
    EXPECT_TRUE(train->set_node(far, true));
    EXPECT_EQ(train->get_position(false), glm::vec3(500.0f, 0.0f, 0.0f));
}

TEST(WorldEntity, TrainKeepsItsVelocityAndTurnsTheLongWay) {
    sim_test::DataDir data;
    ::World::World world(ROLE_SERVER);
    testing::internal::CaptureStdout();
    Train* train = new Train(&world, glm::vec3(0.0f, 0.0f, 1000.0f));
    testing::internal::GetCapturedStdout();
    float start = glm::radians(170.0f);
    // The train starts facing 170° around z, while its velocity points at −170°.
    train->set_euler_rotation(0.0f, 0.0f, start);
    float target = glm::radians(-170.0f);
    train->set_constant_velocity(glm::vec3(std::cos(target), std::sin(target), 0.0f) * 30.0f);
    sim_test::step(world, 2);
    // Gravity never builds up.
    EXPECT_NEAR(train->get_velocity().z, 0.0f, 1e-4f);
    glm::quat q = train->get_rotation(false);
    // Yaw around z, worked out from the quaternion.
    float heading =
        std::atan2(2.0f * (q.x * q.y + q.z * q.w), q.w * q.w + q.x * q.x - q.y * q.y - q.z * q.z);
    // Through 0 degrees: below 170 rather than past 180.
    EXPECT_LT(heading, start);
    EXPECT_GT(heading, glm::radians(150.0f));
}

TEST(WorldEntity, ModelEntityDamageFromImpactsIsTheServers) {
    VoxelFile* voxel = sim_test::make_solid_voxel(2, 2, 2);
    struct Case {
        WorldRole role;
        float impulse;
        int health;
    } cases[] = {
        {ROLE_SERVER, 500.0f, 50},  {ROLE_SERVER, 399.0f, 100}, {ROLE_SERVER, 400.0f, 100},
        {ROLE_SERVER, 401.9f, 100}, {ROLE_SERVER, 402.0f, 99},  {ROLE_CLIENT, 500.0f, 100},
    };
    for (const Case& c : cases) {
        sim_test::HookWorld world(c.role);
        ModelEntity* entity = new ModelEntity(&world, voxel, glm::vec3(0.0f), 8.0f, 100);
        EXPECT_EQ(entity->collision_callback, c.role == ROLE_SERVER);
        btManifoldPoint point = sim_test::contact_with_impulse(c.impulse);
        entity->on_collision(nullptr, point, true);
        EXPECT_EQ(entity->get_health(), c.health) << c.impulse;
        // Every counted impact is announced, even one that costs nothing.
        EXPECT_EQ(world.changed, c.role == ROLE_SERVER && c.impulse >= 400.0f ? 1 : 0);
    }
    sim_test::HookWorld world(ROLE_SERVER);
    ModelEntity* entity = new ModelEntity(&world, voxel, glm::vec3(0.0f), 8.0f, 10);
    // Damage above the remaining health destroys the entity and announces it once.
    entity->apply_damage(10.5f, nullptr);
    EXPECT_TRUE(entity->destroyed);
    EXPECT_EQ(world.destroyed, 1);
}

TEST(WorldEntity, ModelEntityGetsItsBodyOnce) {
    VoxelFile* first = sim_test::make_solid_voxel(1, 1, 1);
    VoxelFile* second = sim_test::make_solid_voxel(2, 1, 1);
    sim_test::HookWorld world(ROLE_CLIENT);
    // Made with no model, the entity has no body yet.
    ModelEntity* entity = new ModelEntity(&world);
    // Without a body, moves are ignored and it reads where it was made.
    entity->set_position(glm::vec3(50.0f), false);
    entity->set_velocity(glm::vec3(1.0f));
    entity->set_rotation(glm::quat(0.0f, 1.0f, 0.0f, 0.0f));
    EXPECT_EQ(entity->get_position(true), glm::vec3(0.0f));
    EXPECT_EQ(entity->get_velocity(), glm::vec3(0.0f));
    EXPECT_EQ(world.created, 0);
    // A substep runs without problems while the entity has no body.
    sim_test::step(world);

    entity->set_entity(first, glm::vec3(10.0f, 0.0f, 0.0f), 4.0f);
    // Only the first set_entity counts; the second does nothing, and creation is announced once.
    entity->set_entity(second, glm::vec3(20.0f, 0.0f, 0.0f), 8.0f);
    EXPECT_EQ(entity->voxel, first);
    EXPECT_EQ(entity->scale, 4.0f);
    EXPECT_EQ(entity->get_position(false), glm::vec3(10.0f, 0.0f, 0.0f));
    EXPECT_EQ(world.created, 1);

    // A model at a scale no shape can have becomes the stand-in box.
    testing::internal::CaptureStdout();
    ModelEntity* odd = new ModelEntity(&world);
    // A NaN scale prints a message, drops the model and still leaves a body.
    odd->set_entity(first, glm::vec3(0.0f), NaN);
    ModelEntity* missing = new ModelEntity(&world, nullptr, glm::vec3(0.0f), 8.0f, 5);
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("Invalid scale"), std::string::npos);
    EXPECT_EQ(odd->voxel, nullptr);
    EXPECT_NE(odd->body, nullptr);
    EXPECT_EQ(missing->voxel, nullptr);
    EXPECT_NE(missing->body, nullptr);

    ModelEntity* never = new ModelEntity(&world);
    // Destroying an entity that never got a body is still announced once.
    never->destroy();
    EXPECT_EQ(world.destroyed, 1);
    sim_test::step(world);
}

TEST(WorldObjectMotion, MovesSurviveFramesWithoutASubstep) {
    ::World::World world(ROLE_CLIENT);
    // A static block and a character are both moved directly, to check that a move takes effect at
    // once.
    BlockObject* block = new BlockObject(&world, glm::vec3(0.0f), RGBColor());
    Character* character = new Character(&world, "c", glm::vec3(0.0f, 100.0f, 0.0f), TEAM_1);
    character->set_dead(false);
    sim_test::step(world);
    for (WorldObject* object :
         {static_cast<WorldObject*>(block), static_cast<WorldObject*>(character)}) {
        object->set_velocity(glm::vec3(0.0f));
        object->set_position(glm::vec3(300.0f, 0.0f, 50.0f), false);
        // Queries find it there before any substep.
        EXPECT_EQ(
            world.test_ray(glm::vec3(300.0f, 0.0f, 200.0f), glm::vec3(300.0f, 0.0f, -100.0f), true),
            object);
        // 0.001 seconds is less than a substep, so no physics step runs.
        world.update(0.001f); // no substep
        // Both position reads give the new place right after a frame with no substep.
        EXPECT_EQ(object->get_position(true), glm::vec3(300.0f, 0.0f, 50.0f));
        EXPECT_EQ(object->get_position(false), glm::vec3(300.0f, 0.0f, 50.0f));
        // A NaN position is ignored.
        object->set_position(glm::vec3(NaN), false);
        EXPECT_EQ(object->get_position(false), glm::vec3(300.0f, 0.0f, 50.0f));
        object->set_position(glm::vec3(0.0f, 500.0f, 0.0f), false);
    }
    // A moved static body is found at its new place at once.
    EXPECT_EQ(
        world.test_ray(glm::vec3(0.0f, 500.0f, 100.0f), glm::vec3(0.0f, 500.0f, -100.0f), false),
        block);
}

} // namespace
