// The fixed substeps, the object pass with its deferred deletion, contact
// dispatch and set_map.

#include "world/sim_helpers.h"

#include <gtest/gtest.h>

using namespace World;
using sim_test::Probe;

namespace {

// Each case starts a fresh client world with one probe and feeds its frame times in order.
// `substeps` lists how many probe updates each single update call must cause, so leftover time has
// to carry over between calls: one 0.01 gives none, a second 0.01 completes one substep, and 1/30
// of a second gives two.
TEST(WorldStep, SubstepsPerUpdate) {
    struct Case {
        std::vector<float> updates;
        std::vector<int> substeps; // after each update
    };
    const Case cases[] = {
        {{0.01f, 0.01f}, {0, 1}},
        {{SUBSTEP, SUBSTEP, SUBSTEP}, {1, 1, 1}},
        {{1.0f / 30.0f}, {2}},
        // At most four substeps; the rest of the second is dropped.
        {{1.0f, SUBSTEP}, {4, 1}},
        // A broken frame time is ignored rather than stalling the clock.
        {{std::nanf(""), -1.0f, SUBSTEP}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> log;
        ::World::World world(ROLE_CLIENT);
        // The world keeps the probe and the test never deletes it; the world's destructor does, as
        // DestroyingTheWorldDeletesItsObjects shows.
        Probe* probe = new Probe(&world, "p", &log);
        for (size_t i = 0; i < c.updates.size(); i++) {
            // Taking the difference counts only the substeps of this one call, not those of
            // earlier calls in the same case.
            int before = probe->updates;
            world.update(c.updates[i]);
            EXPECT_EQ(probe->updates - before, c.substeps[i]) << "update " << i;
        }
    }
}

TEST(WorldStep, ObjectsMadeInThePassWaitForTheNextSubstep) {
    std::vector<std::string> log;
    ::World::World world(ROLE_SERVER);
    Probe* maker = new Probe(&world, "maker", &log);
    // Null until the maker's first update; the check keeps later substeps from making a second
    // probe.
    Probe* made = nullptr;
    maker->on_update = [&](Probe*, float) {
        if (made == nullptr)
            made = new Probe(&world, "made", &log);
    };
    sim_test::step(world);
    ASSERT_NE(made, nullptr);
    // Made during the first pass, it is not updated until the following substep.
    EXPECT_EQ(made->updates, 0);
    sim_test::step(world);
    EXPECT_EQ(made->updates, 1);
    // A probe made mid-pass is placed after every object that already existed.
    EXPECT_EQ(world.objects.back(), made);
}

// Five probes in order a to e. b and c destroy objects from their update hooks, one later in the
// order and one earlier, to show when each deletion happens and that the survivors keep their
// order.
TEST(WorldStep, DeletionFollowsTheObjectPassAndKeepsOrder) {
    std::vector<std::string> log;
    ::World::World world(ROLE_CLIENT);
    Probe* a = new Probe(&world, "a", &log);
    Probe* b = new Probe(&world, "b", &log);
    Probe* c = new Probe(&world, "c", &log);
    Probe* d = new Probe(&world, "d", &log);
    Probe* e = new Probe(&world, "e", &log);
    // b destroys d, which comes later: d is deleted in this pass. c destroys
    // a, which has had its turn: a is deleted in the next substep.
    b->on_update = [&](Probe*, float) { d->destroy(); };
    c->on_update = [&](Probe*, float) { a->destroy(); };
    sim_test::step(world);
    // d is deleted only after the pass, so both destroy lines come before it.
    EXPECT_EQ(log, (std::vector<std::string>{"destroy d", "destroy a", "delete d"}));
    EXPECT_EQ(world.objects, (std::vector<WorldObject*>{a, b, c, e}));
    // Clearing the hooks keeps the second substep from destroying a and d again.
    b->on_update = nullptr;
    c->on_update = nullptr;
    log.clear();
    sim_test::step(world);
    EXPECT_EQ(log, (std::vector<std::string>{"delete a"}));
    EXPECT_EQ(world.objects, (std::vector<WorldObject*>{b, c, e}));
    // The survivors were updated in both substeps.
    EXPECT_EQ(b->updates, 2);
    EXPECT_EQ(e->updates, 2);
}

// Two overlapping probes make one manifold with several points; `first`
// tells each which body of it it is.
TEST(WorldContacts, OnlyFlaggedObjectsHearOfContacts) {
    // Runs once with only b flagged and once with both, so a's silence in the first run comes from
    // its missing flag, not from a missing contact.
    for (bool a_flag : {false, true}) {
        std::vector<std::string> log;
        ::World::World world(ROLE_CLIENT);
        Probe* a = new Probe(&world, "a", &log, 10.0f);
        Probe* b = new Probe(&world, "b", &log, 10.0f, glm::vec3(2.0f, 1.0f, 0.5f));
        if (a_flag)
            a->enable_collision_callback();
        b->enable_collision_callback();
        sim_test::step(world);
        int a_calls = 0, b_first = 0, b_second = 0;
        for (const std::string& line : log) {
            // rfind from position 0 matches only at the start, so this counts lines that begin
            // with "a ".
            a_calls += line.rfind("a ", 0) == 0;
            b_first += line == "b first";
            b_second += line == "b second";
        }
        EXPECT_EQ(a_calls > 0, a_flag);
        // B is one body of the manifold for every point.
        EXPECT_GT(b_first + b_second, 0);
        // One count must be zero: b is the same body of the manifold for every point.
        EXPECT_TRUE(b_first == 0 || b_second == 0);
        if (a_flag) {
            // Per point the first body hears first, then the second.
            ASSERT_EQ(log.size() % 2, 0u);
            for (size_t i = 0; i < log.size(); i += 2) {
                EXPECT_NE(log[i].find(" first"), std::string::npos);
                EXPECT_NE(log[i + 1].find(" second"), std::string::npos);
            }
            EXPECT_GT(log.size(), 2u) << "the manifold should hold several points";
        }
    }
}

TEST(WorldContacts, DestroyingOnTheFirstPointEndsTheManifold) {
    std::vector<std::string> log;
    ::World::World world(ROLE_CLIENT);
    Probe* a = new Probe(&world, "a", &log, 10.0f);
    Probe* b = new Probe(&world, "b", &log, 10.0f, glm::vec3(2.0f, 1.0f, 0.5f));
    // Whichever is the manifold's first body destroys itself on its first
    // call; the other side of that point still hears of it.
    auto destroy_if_first = [](Probe* self, WorldObject*, btManifoldPoint&, bool first) {
        if (first)
            self->destroy();
    };
    a->on_contact = destroy_if_first;
    b->on_contact = destroy_if_first;
    a->enable_collision_callback();
    b->enable_collision_callback();
    sim_test::step(world);
    ASSERT_EQ(log.size(), 4u);
    // Which probe is the manifold's first body is not fixed by the test, so it is read from the
    // first log line.
    std::string first_name = log[0].substr(0, 1);
    std::string second_name = first_name == "a" ? "b" : "a";
    EXPECT_EQ(log[0], first_name + " first");
    EXPECT_EQ(log[1], "destroy " + first_name);
    EXPECT_EQ(log[2], second_name + " second");
    // Destroyed during dispatch: deleted in the same substep's pass.
    EXPECT_EQ(log[3], "delete " + first_name);
    // Only the probe that was the second body is left.
    EXPECT_EQ(world.objects.size(), 1u);
}

TEST(WorldContacts, DestroyingTheOtherSideInDispatchIsSafe) {
    // A callback that destroys several bodies makes Bullet free manifolds
    // that are still to be dispatched.
    std::vector<std::string> log;
    ::World::World world(ROLE_CLIENT);
    std::vector<Probe*> probes;
    // Six flagged probes 3 units apart along x, so neighbouring pairs touch and several manifolds
    // wait for dispatch at once.
    for (int i = 0; i < 6; i++) {
        probes.push_back(
            new Probe(&world, std::to_string(i), &log, 10.0f, glm::vec3(i * 3.0f, 0.0f, 0.0f)));
        probes.back()->enable_collision_callback();
    }
    for (Probe* probe : probes) {
        // Every callback destroys all six, including bodies whose manifolds are still to be
        // dispatched, so the same probe is destroyed more than once.
        probe->on_contact = [&](Probe*, WorldObject*, btManifoldPoint&, bool) {
            for (Probe* other : probes)
                other->destroy();
        };
    }
    sim_test::step(world);
    // The second step lets deletions left for the following substep happen; the test then checks
    // that every object is gone.
    sim_test::step(world);
    EXPECT_TRUE(world.objects.empty());
}

TEST(WorldMap, SetMapKeepsCharactersAndReplacesTheRest) {
    sim_test::DataDir data;
    // A readable map named "keep" for set_map to load in both roles.
    test_support::write_test_map(data.dir, "keep", {});
    for (WorldRole role : sim_test::both_roles) {
        sim_test::HookWorld world(role);
        Character* first = new Character(&world, "one", glm::vec3(0.0f, 0.0f, 100.0f), TEAM_1);
        new BlockObject(&world, glm::vec3(64.0f, 0.0f, 16.0f), RGBColor(1, 2, 3));
        Intel* intel = new Intel(&world, glm::vec3(0.0f), TEAM_2);
        Character* second = new Character(&world, "two", glm::vec3(0.0f, 64.0f, 100.0f), TEAM_2);
        Character* gone = new Character(&world, "gone", glm::vec3(0.0f), TEAM_2);
        // Destroyed but not yet deleted when set_map runs, so set_map must clear it with the rest;
        // world.destroyed being 0 afterwards shows nothing is left pending.
        gone->destroy();
        first->set_dead(false);
        intel->set_character(first);
        ASSERT_EQ(first->entity, intel);

        world.set_map("keep");
        // The block, the intel and the destroyed character are gone; the two live characters keep
        // their order ahead of the map's one model object.
        ASSERT_EQ(world.objects.size(), 3u) << sim_test::role_name(role);
        EXPECT_EQ(world.objects[0], first);
        EXPECT_EQ(world.objects[1], second);
        EXPECT_EQ(world.objects[2]->type, OBJECT_MODEL);
        // Kept characters are reset: dead again and no longer holding the intel.
        EXPECT_TRUE(first->dead);
        EXPECT_EQ(first->entity, nullptr);
        EXPECT_EQ(world.destroyed, 0);

        // A map that cannot be read leaves only the characters.
        world.set_map("missing");
        EXPECT_EQ(world.objects, (std::vector<WorldObject*>{first, second}));
    }
}

TEST(WorldMap, PropsWithInvalidScalesAreSkipped) {
    sim_test::DataDir data;
    data.dir.write("data/gfx/simcube.vox", test_support::make_box_voxel(1, 1, 1));
    // Only the first prop, scale 8, is valid. The others have a negative or missing scale, a scale
    // or coordinate beyond the float range (1e39), a value near the float maximum (3e38), or a
    // model file that does not exist.
    data.dir.write("data/maps/scales.json",
                   "{\"props\": ["
                   "{\"pos\": [0, 0, 0], \"model\": \"simcube\", \"scale\": 8},"
                   "{\"pos\": [0, 0, 0], \"model\": \"simcube\", \"scale\": -8},"
                   "{\"pos\": [0, 0, 0], \"model\": \"simcube\"},"
                   "{\"pos\": [0, 0, 0], \"model\": \"simcube\", \"scale\": 1e39},"
                   "{\"pos\": [1e39, 0, 0], \"model\": \"simcube\", \"scale\": 8},"
                   "{\"pos\": [0, 3e38, 0], \"model\": \"simcube\", \"scale\": 8},"
                   "{\"pos\": [0, 0, 0], \"model\": \"simcube\", \"scale\": 3e38},"
                   "{\"pos\": [0, 0, 0], \"model\": \"nosuchmodel\", \"scale\": 8}]}");
    ::World::World world(ROLE_SERVER);
    // The skip messages go to standard output, so it is captured for the checks below.
    testing::internal::CaptureStdout();
    world.set_map("scales");
    std::string output = testing::internal::GetCapturedStdout();
    ASSERT_EQ(world.objects.size(), 1u);
    EXPECT_EQ(static_cast<ModelObject*>(world.objects[0])->scale, 8.0f);
    EXPECT_NE(output.find("Skipping prop \"simcube\""), std::string::npos) << output;
    EXPECT_NE(output.find("Filesystem error (data/gfx/nosuchmodel.vox)"), std::string::npos)
        << output;
}

// The world lives in the inner block, so its destructor runs before the log is checked.
TEST(WorldMap, DestroyingTheWorldDeletesItsObjects) {
    std::vector<std::string> log;
    {
        ::World::World world(ROLE_CLIENT);
        new Probe(&world, "a", &log, 4.0f);
        Probe* b = new Probe(&world, "b", &log);
        b->destroy();
        new Character(&world, "c", glm::vec3(0.0f), TEAM_1);
    }
    // Only probes log. b was destroyed but not yet deleted, so the destructor deletes it after a
    // in object order; the character adds no line.
    EXPECT_EQ(log, (std::vector<std::string>{"destroy b", "delete a", "delete b"}));
}

} // namespace
