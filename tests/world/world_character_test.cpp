// Characters: life and death, walking, jumping, ground probes, tools and
// their ammunition, shots and digging.

#include "world/sim_helpers.h"

#include <gtest/gtest.h>

using namespace World;
using sim_test::Target;

namespace {

// Used as bad input throughout: setters and queries given NaN are expected to keep their earlier
// state.
const float NaN = std::nanf("");

// A 5 × 5 floor of blocks whose top is z = 0, centred on the origin.
void make_floor(::World::World& world) {
    // Blocks are 32 units wide, so x and y from −2 to 2 put block centres at −64..64 and the floor
    // spans −80..80 on both axes.
    for (int x = -2; x <= 2; x++)
        for (int y = -2; y <= 2; y++)
            new BlockObject(&world, glm::vec3(x * 32.0f, y * 32.0f, -16.0f), RGBColor());
}

// Runs in both roles because only the collision callback depends on role; a new character holds
// still through three substeps despite gravity.
TEST(WorldCharacter, ANewCharacterIsDeadAndTouchesNothing) {
    for (WorldRole role : sim_test::both_roles) {
        sim_test::HookWorld world(role);
        Character* character = new Character(&world, "new", glm::vec3(0.0f, 0.0f, 100.0f), TEAM_1);
        // The crate overlaps the corpse and asks for collision callbacks, so a zero manifold count
        // below shows that no contact is built with a dead body.
        Crate* crate = new Crate(&world, glm::vec3(0.0f, 0.0f, 100.0f));
        crate->enable_collision_callback();
        sim_test::step(world, 3);
        EXPECT_TRUE(character->dead);
        EXPECT_EQ(character->get_velocity(), glm::vec3(0.0f));
        EXPECT_EQ(character->get_position(false), glm::vec3(0.0f, 0.0f, 100.0f));
        EXPECT_FALSE(character->is_tool(TOOL_HANDGUN));
        // Ammunition alone does not make a dead character's tool usable, yet the handgun stays the
        // selected tool.
        character->get_tool(TOOL_HANDGUN)->set(10);
        EXPECT_FALSE(character->use_tool());
        EXPECT_EQ(character->tool, character->tools[TOOL_HANDGUN]);
        // The callback flag follows the role only, whether the character is alive or dead.
        EXPECT_EQ(character->collision_callback, role == ROLE_SERVER);
        // No ray, box or sensor meets a corpse.
        EXPECT_EQ(
            world.test_ray(glm::vec3(-100.0f, 0.0f, 130.0f), glm::vec3(100.0f, 0.0f, 130.0f), true),
            nullptr);
        EXPECT_TRUE(world.can_place_block(glm::vec3(0.0f, 0.0f, 130.0f)));
        EXPECT_EQ(world.dispatcher->getNumManifolds(), 0);

        // Alive again, it is all of these.
        character->set_dead(false);
        // Without gravity the revived character stays at z = 100, so the probes at z = 130 still
        // meet it after the substep.
        character->set_gravity(glm::vec3(0.0f));
        sim_test::step(world);
        EXPECT_EQ(
            world.test_ray(glm::vec3(-100.0f, 0.0f, 130.0f), glm::vec3(100.0f, 0.0f, 130.0f), true),
            character);
        EXPECT_FALSE(world.can_place_block(glm::vec3(0.0f, 0.0f, 130.0f)));
        EXPECT_GT(world.dispatcher->getNumManifolds(), 0);
        // The ammunition loaded while dead now counts, so the handgun becomes usable.
        EXPECT_TRUE(character->is_tool(TOOL_HANDGUN));
    }
}

TEST(WorldCharacter, WalksAndKeepsFalling) {
    ::World::World world(ROLE_CLIENT);
    Character* character = new Character(&world, "w", glm::vec3(0.0f, 0.0f, 1000.0f), TEAM_1);
    character->set_dead(false);
    // Angle 90 walks along +Y at speed 100; x is only near zero because cos(90°) in float is not
    // exactly 0.
    character->set_walk(true, 90.0f);
    sim_test::step(world);
    glm::vec3 velocity = character->get_velocity();
    EXPECT_NEAR(velocity.x, 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(velocity.y, 100.0f);
    EXPECT_FLOAT_EQ(velocity.z, GRAVITY * SUBSTEP);
    // NaN is ignored as an angle, and the horizontal velocity is exactly zero after one substep
    // instead of slowing down over several.
    character->set_walk(false, NaN);
    EXPECT_EQ(character->walk_angle, 90.0f);
    sim_test::step(world);
    velocity = character->get_velocity();
    EXPECT_EQ(velocity.x, 0.0f);
    EXPECT_EQ(velocity.y, 0.0f);
    EXPECT_FLOAT_EQ(velocity.z, 2.0f * GRAVITY * SUBSTEP);
    // A jump in the air waits for the ground.
    character->set_jump(true);
    sim_test::step(world);
    EXPECT_TRUE(character->jump);
    EXPECT_FALSE(character->on_ground);
    EXPECT_LT(character->get_velocity().z, 0.0f);
}

TEST(WorldCharacter, JumpsWhenGroundIsFound) {
    ::World::World world(ROLE_CLIENT);
    // The character starts 30 above the floor top and has to fall first; the loop is capped at 120
    // substeps so a character that never lands fails instead of hanging.
    make_floor(world);
    Character* character = new Character(&world, "j", glm::vec3(0.0f, 0.0f, 30.0f), TEAM_1);
    character->set_dead(false);
    character->set_jump(true);
    int substeps = 0;
    while (character->jump && substeps < 120) {
        sim_test::step(world);
        substeps++;
    }
    EXPECT_TRUE(character->on_ground);
    EXPECT_FALSE(character->jump);
    // The jump sets z velocity to exactly JUMP_SPEED and leaves on_ground true in that same
    // substep.
    EXPECT_EQ(character->get_velocity().z, JUMP_SPEED);
    EXPECT_GT(substeps, 1);
    // do_jump sets the speed rather than adding to it: a second call still gives JUMP_SPEED, not
    // twice that.
    character->do_jump();
    EXPECT_EQ(character->get_velocity().z, JUMP_SPEED);
}

TEST(WorldCharacter, GroundProbesReachJustOverAnEdge) {
    ::World::World world(ROLE_CLIENT);
    // One block, top at z = 0, its +X face at x = 16.
    new BlockObject(&world, glm::vec3(0.0f, 0.0f, -16.0f), RGBColor());
    Character* character = new Character(&world, "g", glm::vec3(0.0f), TEAM_1);
    character->set_dead(false);
    struct Case {
        float x;
        bool ground;
    } cases[] = {{0.0f, true}, {16.0f + 10.0f, true}, {16.0f + 11.0f, false}};
    for (const Case& c : cases) {
        character->set_position(glm::vec3(c.x, 0.0f, 0.0f), false);
        EXPECT_EQ(character->test_ground(5.0f), c.ground) << c.x;
    }
    // Six units above the top, a 5-unit test misses, while the three-argument form with 7 reaches
    // the block.
    character->set_position(glm::vec3(0.0f, 0.0f, 6.0f), false);
    EXPECT_FALSE(character->test_ground(5.0f));
    EXPECT_TRUE(character->test_ground(0.0f, 0.0f, 7.0f));
}

TEST(WorldCharacter, HardImpactsKillOnTheServerOnly) {
    for (WorldRole role : sim_test::both_roles) {
        ::World::World world(role);
        Character* character = new Character(&world, "i", glm::vec3(0.0f), TEAM_1);
        character->set_dead(false);
        EXPECT_EQ(character->collision_callback, role == ROLE_SERVER);
        btManifoldPoint soft = sim_test::contact_with_impulse(849.9f);
        btManifoldPoint hard = sim_test::contact_with_impulse(850.0f);
        // The third argument differs between the calls, yet both impacts are judged on impulse
        // alone.
        character->on_collision(nullptr, soft, true);
        EXPECT_FALSE(character->dead);
        character->on_collision(nullptr, hard, false);
        EXPECT_TRUE(character->dead);
        // A corpse ignores further impacts.
        character->on_collision(nullptr, hard, false);
        EXPECT_TRUE(character->dead);
    }
}

TEST(WorldCharacter, FallsToDeathOnTheServer) {
    for (WorldRole role : sim_test::both_roles) {
        ::World::World world(role);
        make_floor(world);
        Character* low = new Character(&world, "low", glm::vec3(0.0f, 0.0f, 300.0f), TEAM_1);
        Character* high = new Character(&world, "high", glm::vec3(32.0f, 32.0f, 800.0f), TEAM_1);
        low->set_dead(false);
        high->set_dead(false);
        // 180 substeps let both land: from 300 the landing is survived, from 800 it kills only on
        // the server, where collision callbacks exist.
        sim_test::step(world, 180);
        EXPECT_FALSE(low->dead);
        EXPECT_EQ(high->dead, role == ROLE_SERVER) << sim_test::role_name(role);
    }
}

TEST(WorldTool, TableAndCreation) {
    struct Case {
        ToolType type;
        const char* name;
        int max_ammo;
        int refill;
        float delay;
    } cases[] = {
        {TOOL_PICKAXE, "Pickaxe", -1, -1, 0.3f},
        {TOOL_BLOCK, "Blocks", 30, 30, 0.2f},
        {TOOL_HANDGUN, "Handgun", 120, 120, 0.1f},
        {TOOL_LAZER, "Lazer", 10, 10, 0.8f},
        {TOOL_RPG, "RPG", 10, 0, 2.0f},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Tool> tool(create_tool(c.type));
        ASSERT_NE(tool, nullptr);
        EXPECT_EQ(tool->type, c.type);
        EXPECT_EQ(tool->get_name(), c.name);
        EXPECT_EQ(tool->max_ammo, c.max_ammo);
        EXPECT_EQ(tool->refill, c.refill);
        EXPECT_EQ(tool->delay, c.delay);
        // Every created tool starts with no ammunition.
        EXPECT_EQ(tool->ammo, 0);
    }
    // Out-of-range types at either end give null rather than a tool.
    EXPECT_EQ(create_tool(-1), nullptr);
    EXPECT_EQ(create_tool(TOOL_COUNT), nullptr);
    // The base Tool has no name of its own.
    EXPECT_EQ(Tool(TOOL_BLOCK, 1.0f).get_name(), "Undefined");

    ::World::World world(ROLE_SERVER);
    Character* character = new Character(&world, "t", glm::vec3(0.0f), TEAM_1);
    // An index with no tool gives null; a failed set_tool also leaves the earlier selection, the
    // handgun, in place.
    EXPECT_EQ(character->get_tool(7), nullptr);
    EXPECT_EQ(character->set_tool(-1), nullptr);
    EXPECT_EQ(character->tool->type, TOOL_HANDGUN);
    Tool* rpg = character->set_tool(TOOL_RPG);
    EXPECT_EQ(character->get_tool(TOOL_RPG), rpg);
    EXPECT_EQ(character->tool, rpg);
}

TEST(WorldTool, AmmunitionRefillAndCaps) {
    struct Case {
        ToolType type;
        int start;
        const char* op;
        int argument;
        int ammo;
    } cases[] = {
        {TOOL_BLOCK, 25, "reset", 0, 30}, {TOOL_RPG, 3, "reset", 0, 3},
        {TOOL_LAZER, 0, "reset", 0, 10},  {TOOL_HANDGUN, 0, "set", 200, 120},
        {TOOL_HANDGUN, 0, "set", -5, -5}, {TOOL_PICKAXE, 0, "set", 50, 0},
        {TOOL_PICKAXE, 0, "reset", 0, 0},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Tool> tool(create_tool(c.type));
        tool->ammo = c.start;
        if (std::string(c.op) == "reset")
            tool->reset();
        else
            tool->set(c.argument);
        EXPECT_EQ(tool->ammo, c.ammo) << tool->get_name() << " " << c.op;
    }
    // Only the server spends ammunition.
    for (bool spend : {false, true}) {
        HandgunTool gun;
        gun.set(5);
        EXPECT_TRUE(gun.use(spend));
        EXPECT_EQ(gun.ammo, spend ? 4 : 5);
        gun.set(0);
        EXPECT_FALSE(gun.use(spend));
        PickaxeTool pickaxe;
        EXPECT_TRUE(pickaxe.use(spend));
    }
}

TEST(WorldTool, UseWaitsForTheDelay) {
    for (WorldRole role : sim_test::both_roles) {
        ::World::World world(role);
        Character* character = new Character(&world, "u", glm::vec3(0.0f, 0.0f, 500.0f), TEAM_1);
        character->set_dead(false);
        character->get_tool(TOOL_HANDGUN)->set(5);
        // A successful use starts a cooldown that refuses the next call; with the handgun's 0.1
        // delay, seven substeps pass before a use succeeds again.
        EXPECT_TRUE(character->use_tool());
        EXPECT_FALSE(character->use_tool());
        int substeps = 0;
        while (!character->use_tool() && substeps < 100) {
            sim_test::step(world);
            substeps++;
        }
        EXPECT_EQ(substeps, 7);
        // Two shots spend two rounds on the server only; the client keeps 5.
        EXPECT_EQ(character->tools[TOOL_HANDGUN]->ammo, role == ROLE_SERVER ? 3 : 5);

        // A shot with no usable direction is refused before the tool.
        sim_test::step(world, 10);
        for (glm::vec3 direction :
             {glm::vec3(0.0f), glm::vec3(NaN, 1.0f, 0.0f), glm::vec3(0.0f, INFINITY, 0.0f)}) {
            EXPECT_FALSE(character->use_tool(direction));
            EXPECT_EQ(character->tool_cooldown, 0.0f);
        }
        // A non-unit but finite direction is accepted.
        EXPECT_TRUE(character->use_tool(glm::vec3(0.0f, 0.0f, 3.0f)));

        // reset empties the tools and stops the body.
        character->reset();
        EXPECT_EQ(character->tools[TOOL_HANDGUN]->ammo, 0);
        EXPECT_EQ(character->get_velocity(), glm::vec3(0.0f));
    }
}

TEST(WorldCharacter, AimInput) {
    ::World::World world(ROLE_CLIENT);
    Character* character = new Character(&world, "a", glm::vec3(0.0f), TEAM_1);
    glm::vec3 gun;
    character->get_gun_pos(gun);
    // At look angle 0 the gun sits at (20, −10, 40) from the origin; turning 90° maps (x, y) to
    // (−y, x), giving (10, 20, 40).
    EXPECT_NEAR(glm::distance(gun, glm::vec3(20.0f, -10.0f, 40.0f)), 0.0f, 1e-4f);
    character->set_look_angle(90.0f);
    // An infinite angle is ignored and 90 stays.
    character->set_look_angle(INFINITY);
    EXPECT_EQ(character->look_angle, 90.0f);
    character->get_gun_pos(gun);
    EXPECT_NEAR(glm::distance(gun, glm::vec3(10.0f, 20.0f, 40.0f)), 0.0f, 1e-4f);
    character->set_look_direction(glm::vec3(0.0f, 3.0f, 4.0f));
    // The direction is normalised: (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8).
    EXPECT_NEAR(glm::distance(character->look_direction, glm::vec3(0.0f, 0.6f, 0.8f)), 0.0f, 1e-6f);
    character->set_look_direction(glm::vec3(0.0f));
    character->set_look_direction(glm::vec3(NaN));
    EXPECT_NEAR(glm::distance(character->look_direction, glm::vec3(0.0f, 0.6f, 0.8f)), 0.0f, 1e-6f);
}

TEST(WorldCharacter, HitscanReachesFiveThousandUnits) {
    ::World::World world(ROLE_SERVER);
    // The shooter stands away from the ray, so the explicit origin and direction passed to hitscan
    // decide where it goes, not the shooter's place.
    Character* shooter = new Character(&world, "s", glm::vec3(0.0f, -500.0f, -40.0f), TEAM_1);
    shooter->set_dead(false);
    Target* near = new Target(&world, glm::vec3(4000.0f, 0.0f, -40.0f));
    Target* far = new Target(&world, glm::vec3(6000.0f, 100.0f, -40.0f));
    shooter->hitscan(glm::vec3(0.0f), glm::vec3(1.0f, 0.0f, 0.0f));
    // The target at 4000 is within range and takes 5 damage, with the shooter recorded as its
    // source.
    EXPECT_EQ(near->damage, 5.0f);
    EXPECT_EQ(near->last_source, shooter);
    // A long direction does not stretch the range.
    shooter->hitscan(glm::vec3(0.0f, 100.0f, 0.0f), glm::vec3(10.0f, 0.0f, 0.0f));
    EXPECT_EQ(far->damage, 0.0f);
    // Zero and NaN directions do nothing, so the damage stays at 5.
    shooter->hitscan(glm::vec3(0.0f), glm::vec3(0.0f));
    shooter->hitscan(glm::vec3(0.0f), glm::vec3(NaN));
    EXPECT_EQ(near->damage, 5.0f);
}

TEST(WorldCharacter, PickaxeDigsBlocksThroughCharacters) {
    ::World::World world(ROLE_CLIENT);
    // The pickaxe runs on a client, and the target between does not block it or take damage.
    Character* digger = new Character(&world, "d", glm::vec3(0.0f, 0.0f, -40.0f), TEAM_1);
    digger->set_dead(false);
    Target* between = new Target(&world, glm::vec3(50.0f, 0.0f, -40.0f));
    BlockObject* block = new BlockObject(&world, glm::vec3(116.0f, 0.0f, 0.0f), RGBColor());
    BlockObject* far = new BlockObject(&world, glm::vec3(0.0f, 150.0f, 0.0f), RGBColor());
    digger->use_pickaxe(glm::vec3(0.0f), glm::vec3(1.0f, 0.0f, 0.0f));
    // The block centred at x = 116 has its near face at 100, within reach, and takes 4 damage in
    // one use.
    EXPECT_EQ(block->damage, 4);
    EXPECT_EQ(between->damage, 0.0f);
    // The far block's face is at y = 134; a length-40 direction does not stretch the reach to it.
    digger->use_pickaxe(glm::vec3(0.0f), glm::vec3(0.0f, 40.0f, 0.0f));
    EXPECT_EQ(far->damage, 0);
}

} // namespace
