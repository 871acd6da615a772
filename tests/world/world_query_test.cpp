// The world's spatial questions: rays, boxes, block placement, block
// indices, the frustum walk, and the model shapes they run against.

#include "world/sim_helpers.h"

#include <algorithm>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

using namespace World;

namespace {

const float NaN = std::nanf("");

// Each pass casts the same ray along +X from the origin to x = 1000. Which object it reports first
// depends on whether characters are included, on the world's role, and on the dead and hidden
// flags changed between casts.
TEST(WorldQuery, ClosestRayByKindAndRole) {
    VoxelFile* voxel = sim_test::make_solid_voxel(1, 1, 1);
    for (WorldRole role : sim_test::both_roles) {
        ::World::World world(role);
        // Along +X: a live character, a dead one, a sensor, a hidden prop,
        // then a block.
        Character* alive = new Character(&world, "a", glm::vec3(100.0f, 0.0f, -30.0f), TEAM_1);
        // Only this character is set alive. The one at x = 200 is never set alive, and after this
        // one dies the casts with characters still reach the prop or the block, so dead characters
        // do not stop the ray.
        alive->set_dead(false);
        new Character(&world, "d", glm::vec3(200.0f, 0.0f, -30.0f), TEAM_1);
        // This intel lies on the ray at x = 300, yet no cast reports it: the first hit goes from
        // the character at 100 straight to the prop at 380.
        new Intel(&world, glm::vec3(300.0f, 0.0f, -10.0f), TEAM_1);
        // With offsets of -16 on Y and Z and scale 32, this one-cell model lies across the ray's
        // line, so each cast can hit it.
        ModelObject* prop =
            new ModelObject(&world, voxel, glm::vec3(380.0f, -16.0f, -16.0f), 32.0f);
        prop->set_hide(true);
        // The block at x = 500 is the last thing on the ray. The client reaches it only when the
        // hidden prop is passed.
        BlockObject* block = new BlockObject(&world, glm::vec3(500.0f, 0.0f, 0.0f), RGBColor());
        bool client = role == ROLE_CLIENT;

        // Both outputs start at -1 so that a missing write would show.
        glm::vec3 point(-1.0f), normal(-1.0f);
        const glm::vec3 from(0.0f), to(1000.0f, 0.0f, 0.0f);
        // The hit point lies on the character's surface nearest the start, x = 100 -
        // CHARACTER_RADIUS, and the normal faces back along -X.
        EXPECT_EQ(world.test_ray(from, to, point, normal, true), alive);
        EXPECT_NEAR(point.x, 100.0f - CHARACTER_RADIUS, 0.1f);
        EXPECT_NEAR(normal.x, -1.0f, 1e-3f);
        // Without characters: the hidden prop stops the ray in both roles.
        EXPECT_EQ(world.test_ray(from, to, false), prop);
        alive->set_dead(true);
        // With characters the client aims through hidden props.
        EXPECT_EQ(world.test_ray(from, to, true), client ? static_cast<WorldObject*>(block) : prop)
            << sim_test::role_name(role);
        // Once shown, the prop stops the ray with characters in both roles.
        prop->set_hide(false);
        EXPECT_EQ(world.test_ray(from, to, true), prop);

        // The outputs start at 7 so the check below proves that a miss leaves them unwritten.
        glm::vec3 untouched(7.0f);
        glm::vec3 normal_out(7.0f);
        // This ray runs from z = 900 down to z = 800, above every object, so it misses.
        EXPECT_EQ(world.test_ray(glm::vec3(0.0f, 0.0f, 900.0f), glm::vec3(0.0f, 0.0f, 800.0f),
                                 untouched, normal_out, true),
                  nullptr);
        EXPECT_EQ(untouched, glm::vec3(7.0f));
        // A NaN start or an infinite end makes the cast report nothing instead of a bogus hit.
        EXPECT_EQ(world.test_ray(glm::vec3(NaN, 0.0f, 0.0f), to, true), nullptr);
        EXPECT_EQ(world.test_ray(from, glm::vec3(0.0f, INFINITY, 0.0f), true), nullptr);
    }
}

// The list overload appends the props the ray crosses, hidden ones included, and keeps going past
// the block at 200. The prop at y = 100 is off the line and is not listed.
TEST(WorldQuery, RayIntoListCollectsPropsOnce) {
    VoxelFile* voxel = sim_test::make_solid_voxel(1, 1, 1);
    ::World::World world(ROLE_CLIENT);
    ModelObject* near_prop = new ModelObject(&world, voxel, glm::vec3(100.0f, -4.0f, -4.0f), 8.0f);
    new BlockObject(&world, glm::vec3(200.0f, 0.0f, 0.0f), RGBColor());
    ModelObject* far_prop = new ModelObject(&world, voxel, glm::vec3(300.0f, -4.0f, -4.0f), 8.0f);
    far_prop->set_hide(true);
    new ModelObject(&world, voxel, glm::vec3(300.0f, 100.0f, -4.0f), 8.0f);
    // The leading nullptr shows that existing entries are kept, not cleared.
    std::vector<WorldObject*> out = {nullptr};
    world.test_ray(glm::vec3(0.0f), glm::vec3(400.0f, 0.0f, 0.0f), out);
    // Casting the same ray again adds nothing, so an object already in the list is not appended
    // twice.
    world.test_ray(glm::vec3(0.0f), glm::vec3(400.0f, 0.0f, 0.0f), out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], nullptr);
    // The two props may come in either order.
    EXPECT_TRUE((out[1] == near_prop && out[2] == far_prop) ||
                (out[1] == far_prop && out[2] == near_prop));
}

// test_aabb appends the objects within the box whose groups pass the given filter group and mask.
// It leaves out objects already listed and any input that is not finite or not positive.
TEST(WorldQuery, BoxTouchesEachObjectOnce) {
    ::World::World world(ROLE_SERVER);
    // The block is also put in the list beforehand. The expected result holds it once, so an
    // object already present is not added again.
    BlockObject* block = new BlockObject(&world, glm::vec3(0.0f, 0.0f, 0.0f), RGBColor());
    Character* character = new Character(&world, "c", glm::vec3(60.0f, 0.0f, -16.0f), TEAM_1);
    character->set_dead(false);
    Character* corpse = new Character(&world, "d", glm::vec3(-60.0f, 0.0f, -16.0f), TEAM_1);
    new Intel(&world, glm::vec3(0.0f, 60.0f, 0.0f), TEAM_1);
    // This block at x = 500 lies outside the box of size 200 around the origin.
    new BlockObject(&world, glm::vec3(500.0f, 0.0f, 0.0f), RGBColor());
    WorldObject* marker = block;
    std::vector<WorldObject*> out = {marker};
    // A projectile-group query on static and character objects yields the block and the live
    // character. The corpse, the intel and the far block are left out.
    world.test_aabb(glm::vec3(0.0f), 200.0f, GROUP_PROJECTILE, GROUP_STATIC | GROUP_CHARACTER, out);
    EXPECT_EQ(out, (std::vector<WorldObject*>{block, character}));
    out.clear();
    // A character-group query on entities finds exactly one object, and the corpse is never among
    // the results.
    world.test_aabb(glm::vec3(0.0f), 200.0f, GROUP_CHARACTER, GROUP_ENTITY, out);
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(std::count(out.begin(), out.end(), corpse), 0);
    out.clear();
    // A NaN centre, a NaN size and a negative size each add nothing.
    world.test_aabb(glm::vec3(NaN), 200.0f, GROUP_PROJECTILE, GROUP_STATIC, out);
    world.test_aabb(glm::vec3(0.0f), NaN, GROUP_PROJECTILE, GROUP_STATIC, out);
    world.test_aabb(glm::vec3(0.0f), -5.0f, GROUP_PROJECTILE, GROUP_STATIC, out);
    EXPECT_TRUE(out.empty());
}

// Cells are 32 units apart and addressed by their centres, so the block at (16, 16, 16) fills the
// cell at the origin.
TEST(WorldQuery, CanPlaceBlock) {
    for (WorldRole role : sim_test::both_roles) {
        ::World::World world(role);
        new BlockObject(&world, glm::vec3(16.0f, 16.0f, 16.0f), RGBColor());
        new Intel(&world, glm::vec3(16.0f, 144.0f, 0.0f), TEAM_1);
        Character* alive = new Character(&world, "a", glm::vec3(16.0f, 272.0f, 0.0f), TEAM_1);
        alive->set_dead(false);
        new Character(&world, "d", glm::vec3(16.0f, 400.0f, 0.0f), TEAM_2);
        // Each case holds a cell centre, whether placement there should be allowed, and a label
        // streamed into the failure message.
        struct Case {
            glm::vec3 position;
            bool free;
            const char* what;
        } cases[] = {
            {{16.0f, 16.0f, 16.0f}, false, "an existing block"},
            {{48.0f, 16.0f, 16.0f}, true, "the cell beside it"},
            {{16.0f, 16.0f, 48.0f}, true, "the cell above it"},
            {{16.0f, 144.0f, 16.0f}, true, "inside an intel's sensor"},
            {{16.0f, 272.0f, 16.0f}, false, "a living character"},
            {{16.0f, 400.0f, 16.0f}, true, "a dead character"},
            {{NaN, 16.0f, 16.0f}, false, "not a number"},
            {{INFINITY, 16.0f, 16.0f}, false, "infinity"},
        };
        // A sensor or a dead character does not block placement, while an existing block, a living
        // character or a non-finite position does.
        for (const Case& c : cases)
            EXPECT_EQ(world.can_place_block(c.position), c.free) << c.what;
    }
}

// Only blocks take indices, numbered in creation order. The model, the character and the crate
// created between them do not shift the count.
TEST(WorldQuery, BlockIndicesCountLiveBlocksOnly) {
    VoxelFile* voxel = sim_test::make_solid_voxel(1, 1, 1);
    ::World::World world(ROLE_CLIENT);
    BlockObject* b0 = new BlockObject(&world, glm::vec3(0.0f, 0.0f, 0.0f), RGBColor());
    new ModelObject(&world, voxel, glm::vec3(0.0f, 500.0f, 0.0f), 8.0f);
    new Character(&world, "c", glm::vec3(0.0f, 1000.0f, 0.0f), TEAM_1);
    BlockObject* b1 = new BlockObject(&world, glm::vec3(32.0f, 0.0f, 0.0f), RGBColor());
    new Crate(&world, glm::vec3(0.0f, -500.0f, 0.0f));
    BlockObject* b2 = new BlockObject(&world, glm::vec3(64.0f, 0.0f, 0.0f), RGBColor());
    // b2 is the third block, so its index is 2 even though three other objects were created before
    // it.
    EXPECT_EQ(b2->get_index(), 2);
    EXPECT_EQ(world.get_block(2), b2);
    // An index equal to the number of blocks is past the end and gives nullptr.
    EXPECT_EQ(world.get_block(3), nullptr);
    // A destroyed block stops counting at once, before it is deleted.
    b1->destroy();
    // Destroying b1 moves each later block down by one at once, so b2 goes from 2 to 1.
    EXPECT_EQ(b2->get_index(), 1);
    EXPECT_EQ(world.get_block(1), b2);
    EXPECT_EQ(world.get_block(0), b0);
    // The largest unsigned value gives nullptr rather than wrapping to a valid block.
    EXPECT_EQ(world.get_block(0xffffffffu), nullptr);
}

// The directions include straight up and straight down as well as a skewed one. In each case the
// rotation must carry +X onto the direction within 1e-5.
TEST(WorldQuery, LookAtTurnsXIntoTheDirection) {
    const glm::vec3 directions[] = {
        {1.0f, 0.0f, 0.0f},
        {0.0f, 1.0f, 0.0f},
        {0.0f, 0.0f, -1.0f},
        {0.0f, 0.0f, 1.0f},
        glm::normalize(glm::vec3(-1.0f, 2.0f, -0.5f)),
    };
    for (const glm::vec3& direction : directions) {
        glm::vec3 turned = look_at(direction) * glm::vec3(1.0f, 0.0f, 0.0f);
        EXPECT_NEAR(glm::distance(turned, direction), 0.0f, 1e-5f);
    }
    // Looking along +X needs no turn, so the quaternion is the identity with w = 1.
    glm::quat identity = look_at(glm::vec3(1.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(identity.w, 1.0f);
}

TEST(WorldQuery, FrustumWalkSkipsHiddenOnesAndPutsParticlesLast) {
    std::vector<std::string> log;
    ::World::World world(ROLE_CLIENT);
    // A box from -100 to 100 on X and Y, looking down Z.
    glm::mat4 projection = glm::ortho(-100.0f, 100.0f, -100.0f, 100.0f, 1.0f, 1000.0f);
    glm::mat4 view =
        glm::lookAt(glm::vec3(0.0f, 0.0f, 500.0f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    // This probe, of radius 4 at the origin, is the particle that must come last in each visible
    // list.
    sim_test::Probe* particle = new sim_test::Probe(&world, "p", &log, 4.0f, glm::vec3(0.0f));
    BlockObject* inside = new BlockObject(&world, glm::vec3(50.0f, 50.0f, 0.0f), RGBColor());
    // Centred at x = 110, this block lies outside the ±100 box, yet it is expected to be visible,
    // so overlapping the edge is enough.
    BlockObject* edge = new BlockObject(&world, glm::vec3(110.0f, 0.0f, 0.0f), RGBColor());
    // This block at x = 300 lies wholly outside the frustum and must not appear.
    new BlockObject(&world, glm::vec3(300.0f, 0.0f, 0.0f), RGBColor());
    BlockObject* gone = new BlockObject(&world, glm::vec3(-50.0f, 0.0f, 0.0f), RGBColor());
    // Destroyed before any step, this block is never listed.
    gone->destroy();
    Character* character = new Character(&world, "c", glm::vec3(0.0f, -50.0f, 0.0f), TEAM_1);
    // Some bodies have moved to the fixed tree after a few substeps.
    sim_test::step(world, 10);
    std::vector<WorldObject*> visible;
    world.get_visible(projection * view, visible);
    // Four objects are visible: inside, edge, the character and the particle.
    ASSERT_EQ(visible.size(), 4u);
    EXPECT_EQ(visible.back(), particle);
    // Apart from the particle the order is not fixed, so each expected object is counted once
    // among the rest.
    std::vector<WorldObject*> others(visible.begin(), visible.end() - 1);
    for (WorldObject* expected :
         {static_cast<WorldObject*>(inside), static_cast<WorldObject*>(edge),
          static_cast<WorldObject*>(character)})
        EXPECT_EQ(std::count(others.begin(), others.end(), expected), 1);

    // Without the blocks: the same others, the particle still last, and
    // nothing once destroyed or deleted.
    std::vector<WorldObject*> without;
    // Passing false leaves the blocks out. What remains is the character, then the particle.
    world.get_visible(projection * view, without, false);
    EXPECT_EQ(without, (std::vector<WorldObject*>{character, particle}));
    // Created after the last step, this probe is listed without any step in between.
    auto* late = new sim_test::Probe(&world, "l", &log, 4.0f, glm::vec3(20.0f, 0.0f, 0.0f));
    // The destroyed character drops out at once, leaving the two probes.
    character->destroy();
    without.clear();
    world.get_visible(projection * view, without, false);
    EXPECT_EQ(without.size(), 2u);
    EXPECT_EQ(std::count(without.begin(), without.end(), late), 1);
    // After two more steps the list still holds only the two probes.
    sim_test::step(world, 2);
    without.clear();
    world.get_visible(projection * view, without, false);
    EXPECT_EQ(without.size(), 2u);
}

// get_shape returns a compound of boxes per scale. Each child's centre is (offset + cell + half
// the cell count) times the scale, and a fully solid model merges into one box.
TEST(WorldShapes, ModelShapeIsTheMergedBoxesOfTheModel) {
    VoxelFile& single = *sim_test::make_voxel(1, 1, 1);
    single.set(0, 0, 0, 3);
    single.set_offset(-2, 0, 1);
    VoxelFile* full = sim_test::make_solid_voxel(3, 3, 3);
    full->set_offset(1, -1, 0);
    // A model with no set cells yields a compound with no children.
    VoxelFile& empty = *sim_test::make_voxel(4, 4, 4);
    struct Case {
        VoxelFile* voxel;
        int children;
    } cases[] = {{&single, 1}, {full, 1}, {&empty, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(c.voxel->get_shape(2.0f)->get_child_count(), c.children);

    // At scale 8 the one cell with offset (-2, 0, 1) is centred at ((-2 + 0.5) × 8, 0.5 × 8, (1 +
    // 0.5) × 8) = (-12, 4, 12), with a half extent of 8 / 2 = 4.
    auto* compound = static_cast<btCompoundShape*>(single.get_shape(8.0f)->shape);
    btVector3 origin = compound->getChildTransform(0).getOrigin();
    EXPECT_EQ(origin, btVector3(-12.0f, 4.0f, 12.0f));
    btVector3 half =
        static_cast<btBoxShape*>(compound->getChildShape(0))->getHalfExtentsWithMargin();
    EXPECT_FLOAT_EQ(half.x(), 4.0f);
    // The whole solid cube is one box over all its cells, placed by the
    // model's offsets.
    compound = static_cast<btCompoundShape*>(full->get_shape(2.0f)->shape);
    // The 3×3×3 cube with offset (1, -1, 0) at scale 2 is centred at ((1 + 1.5) × 2, (-1 + 1.5) ×
    // 2, 1.5 × 2) = (5, 1, 3), with half extents of 3 × 2 / 2 = 3.
    EXPECT_EQ(compound->getChildTransform(0).getOrigin(), btVector3(5.0f, 1.0f, 3.0f));
    half = static_cast<btBoxShape*>(compound->getChildShape(0))->getHalfExtentsWithMargin();
    EXPECT_EQ(half, btVector3(3.0f, 3.0f, 3.0f));

    // Shapes are cached per scale: the same scale returns the same object, and a new scale builds
    // another.
    EXPECT_EQ(single.get_shape(8.0f), single.get_shape(8.0f));
    EXPECT_NE(single.get_shape(8.0f), single.get_shape(10.0f));
    // A zero, negative, NaN or infinite scale gives nullptr and adds no cache entry, so only three
    // entries exist.
    for (float scale : {0.0f, -1.0f, NaN, INFINITY})
        EXPECT_EQ(single.get_shape(scale), nullptr) << scale;
    EXPECT_EQ(single.shapes.size(), 3u); // 2, 8 and 10

    // Offsets are bounded by every edit and by the loader; should one slip
    // past them, cell positions must still not overflow on the way.
    VoxelFile& far = *sim_test::make_voxel(1, 1, 1);
    far.set(0, 0, 0, 3);
    // The offsets are set at the int limits directly, so update_box is called to refresh the
    // bounds from them before building the shape.
    far.x_offset = 2147483647;
    far.y_offset = -2147483647 - 1;
    far.update_box();
    compound = static_cast<btCompoundShape*>(far.get_shape(1.0f)->shape);
    origin = compound->getChildTransform(0).getOrigin();
    // The cell centre, 2147483647 + 0.5, is computed without integer overflow. Compared as floats,
    // it matches the extreme value.
    EXPECT_FLOAT_EQ(origin.x(), 2147483647.5f);
    EXPECT_FLOAT_EQ(origin.y(), -2147483647.5f);
}

} // namespace
