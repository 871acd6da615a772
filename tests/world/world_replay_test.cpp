// Whole-world runs: a scripted game replayed twice must move every body the
// same way, and block indices sent by one world must name the same blocks
// in worlds that step at other times.

#include "support/replay_hash.h"
#include "world/sim_helpers.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace World;

namespace {

using test_support::Hash;
using test_support::Sequence;

// The replay subclasses and the run loop count events here, so a test can check that a run
// actually built, broke, exploded, killed and shot.
struct ReplayStats {
    int built = 0;
    int broken = 0;
    int explosions = 0;
    int deaths = 0;
    int shots = 0;
};

// The game rules the server would add, cut down: blocks break after five
// points, bullets deal one, rockets blow up everything in reach.
class ReplayBlock : public BlockObject {
public:
    // Replay blocks are grey and report breaks into the shared stats.
    ReplayBlock(::World::World* world, const glm::vec3& position, ReplayStats* stats)
        : BlockObject(world, position, RGBColor(90, 90, 90)), stats(stats) {}
    // The base class applies the damage first. When it reports the block broken while the
    // destroyed flag is still clear, the break is counted and the block destroyed, so the
    // destroyed check stops a second count on later hits.
    void apply_damage(float amount, WorldObject* source) override {
        BlockObject::apply_damage(amount, source);
        if (is_destroyed() && !destroyed) {
            stats->broken++;
            destroy();
        }
    }
    ReplayStats* stats;
};

class ReplayCharacter : public Character {
public:
    ReplayCharacter(::World::World* world, int number, const glm::vec3& spawn, ReplayStats* stats)
        : Character(world, "player" + std::to_string(number), spawn, TEAM_1), spawn(spawn),
          stats(stats) {}
    // Damage is scaled by ten before truncate_damage, so a bullet's 1.0 aims at 10 hp. At zero hp
    // or below the character is killed. A dead character takes no damage.
    void apply_damage(float amount, WorldObject*) override {
        if (dead)
            return;
        hp -= truncate_damage(amount * 10.0f);
        if (hp <= 0)
            kill();
    }
    // The dead guard keeps each death counted once. Respawn is set 60 updates away.
    void kill() override {
        if (dead)
            return;
        Character::kill();
        stats->deaths++;
        respawn_in = 60;
    }
    // While dead, each update counts the timer down. Because of the pre-decrement, 60 counts to
    // zero on the 60th update, which restores 100 hp, revives the character and moves it back to
    // its spawn.
    void update(float step) override {
        Character::update(step);
        if (dead && respawn_in > 0 && --respawn_in == 0) {
            hp = 100;
            set_dead(false);
            set_position(spawn, false);
        }
    }

    glm::vec3 spawn;
    ReplayStats* stats;
    int hp = 100;
    int respawn_in = 0;
};

class ReplayBullet : public ::World::Bullet {
public:
    using Bullet::Bullet;
    // Every hit deals one point, whatever the target.
    void on_hit(WorldObject* other) override { other->apply_damage(1.0f, this); }
};

class ReplayRocket : public Rocket {
public:
    ReplayRocket(::World::World* world, const glm::vec3& origin, const glm::vec3& direction,
                 Character* owner, ReplayStats* stats)
        : Rocket(world, origin, direction, owner), stats(stats) {}
    // The blast centre is stepped back one substep along the velocity. It damages static and
    // character objects within 400, skipping any whose line from the centre first meets another
    // object. Damage falls off linearly: 10 at the centre, 5 at 200, 0 from 400 on.
    void on_destroy() override {
        stats->explosions++;
        glm::vec3 center = get_center(false) - get_velocity() * SUBSTEP;
        std::vector<WorldObject*> found;
        world->test_aabb(center, 400.0f, GROUP_PROJECTILE, GROUP_STATIC | GROUP_CHARACTER, found);
        for (WorldObject* object : found) {
            glm::vec3 target = object->get_center(false);
            WorldObject* blocker = world->test_ray(center, target, false);
            if (blocker != nullptr && blocker != object)
                continue;
            float distance = glm::distance(center, target);
            object->apply_damage(std::max(0.0f, 1.0f - distance / 400.0f) * 10.0f, this);
        }
    }
    ReplayStats* stats;
};

// The hash takes the object count and, for each object, its type, destroyed flag, pose and
// velocities, plus the dead flag for characters and the damage for blocks. Any divergence between
// runs therefore changes the value.
void hash_world(::World::World& world, Hash& hash) {
    hash.add(world.objects.size());
    for (WorldObject* object : world.objects) {
        hash.add(object->type);
        hash.add(object->destroyed);
        glm::vec3 center = object->get_center(false);
        glm::quat rotation = object->get_rotation(false);
        glm::vec3 velocity = object->get_velocity();
        glm::vec3 spin = object->get_angular_velocity();
        hash.add(center);
        hash.add(rotation);
        hash.add(velocity);
        hash.add(spin);
        if (object->type == OBJECT_CHARACTER)
            hash.add(static_cast<Character*>(object)->dead);
        if (object->type == OBJECT_BLOCK)
            hash.add(static_cast<BlockObject*>(object)->damage);
    }
}

// Six players walk, jump, build, dig and shoot over a floor of blocks.
std::vector<uint64_t> run_replay(WorldRole role, int substeps, ReplayStats& stats) {
    ::World::World world(role);
    // The floor is 16 × 16 blocks centred at z = -16, spanning ±256 on X and Y.
    for (int x = -8; x < 8; x++)
        for (int y = -8; y < 8; y++)
            new ReplayBlock(&world, glm::vec3(x * 32.0f + 16.0f, y * 32.0f + 16.0f, -16.0f),
                            &stats);
    std::vector<ReplayCharacter*> players;
    // Six players spawn on a circle of radius 120, one every 60 degrees.
    for (int i = 0; i < 6; i++) {
        float angle = glm::radians(60.0f * i);
        glm::vec3 spawn(std::cos(angle) * 120.0f, std::sin(angle) * 120.0f, 2.0f);
        players.push_back(new ReplayCharacter(&world, i, spawn, &stats));
        players.back()->set_dead(false);
    }
    // A fixed seed makes both runs draw the same numbers, as long as their draws happen in the
    // same order.
    Sequence random(12345);
    std::vector<uint64_t> hashes;
    for (int tick = 0; tick < substeps; tick++) {
        for (size_t i = 0; i < players.size(); i++) {
            ReplayCharacter* player = players[i];
            // Every 150 substeps each tool is reset and the RPG is set to 10, keeping the players
            // armed.
            if (tick % 150 == 0) {
                for (int type = 0; type < TOOL_COUNT; type++)
                    player->get_tool(type)->reset();
                player->get_tool(TOOL_RPG)->set(10);
            }
            // Dead players draw no random numbers, which is consistent between runs as long as
            // deaths match.
            if (player->dead)
                continue;
            glm::vec3 position = player->get_position(true);
            if ((tick + int(i) * 7) % 20 == 0) {
                // Wander, but head back when near the floor's edge.
                float angle = random.unit() * 360.0f;
                // Beyond 180 units from the centre, the player turns toward the origin so it does
                // not walk off the floor.
                if (glm::length(glm::vec2(position)) > 180.0f)
                    angle = glm::degrees(std::atan2(-position.y, -position.x));
                // Players walk three times in four.
                player->set_walk(random.below(4) != 0, angle);
                player->set_look_angle(random.unit() * 360.0f);
            }
            if ((tick + int(i) * 11) % 45 == 0)
                player->set_jump(true);
            float look = glm::radians(player->look_angle);
            // The aim follows the look angle and tilts down by between 0.2 and 0.5.
            glm::vec3 aim(std::cos(look), std::sin(look), -0.2f - random.unit() * 0.3f);
            player->set_look_direction(aim);
            glm::vec3 gun;
            player->get_gun_pos(gun);
            // Each player runs a 60-substep cycle, staggered by 5 per player: handgun at 0, block
            // at 15, pickaxe at 30, laser at 45. The rocket has its own 170-substep cycle and is
            // tried only when none of these fire.
            int phase = (tick + int(i) * 5) % 60;
            if (phase == 0 && player->set_tool(TOOL_HANDGUN) && player->use_tool(aim)) {
                new ReplayBullet(&world, gun, player->look_direction, player);
                stats.shots++;
            } else if (phase == 15 && player->set_tool(TOOL_BLOCK) && player->use_tool()) {
                // The cell is taken about 40 units ahead and snapped to the grid centre. From (10,
                // 0, 2) aiming along +X: (50, 0, 2) / 32 floors to (1, 0, 0), giving (48, 16, 16).
                glm::vec3 cell =
                    glm::floor((position + glm::vec3(aim.x, aim.y, 0.0f) * 40.0f) / 32.0f) * 32.0f +
                    glm::vec3(16.0f);
                if (world.can_place_block(cell)) {
                    new ReplayBlock(&world, cell, &stats);
                    stats.built++;
                }
            } else if (phase == 30 && player->set_tool(TOOL_PICKAXE) && player->use_tool(aim)) {
                player->use_pickaxe(gun, glm::vec3(aim.x, aim.y, -1.0f));
            } else if (phase == 45 && player->set_tool(TOOL_LAZER) && player->use_tool(aim)) {
                player->hitscan(gun, player->look_direction);
                stats.shots++;
            } else if ((tick + int(i) * 31) % 170 == 0 && player->set_tool(TOOL_RPG) &&
                       player->use_tool(aim)) {
                new ReplayRocket(&world, gun, player->look_direction, player, &stats);
                stats.shots++;
            }
        }
        // The world advances one substep, and a hash is recorded after every substep.
        world.update(SUBSTEP);
        Hash hash;
        hash_world(world, hash);
        hashes.push_back(hash.value);
    }
    return hashes;
}

// For each role, two runs must hash the same at every substep. The stats check that the scripted
// game actually exercised each feature.
TEST(WorldReplay, TwoRunsMoveEveryBodyAlike) {
    for (WorldRole role : sim_test::both_roles) {
        ReplayStats first_stats, second_stats;
        std::vector<uint64_t> first = run_replay(role, 600, first_stats);
        std::vector<uint64_t> second = run_replay(role, 600, second_stats);
        ASSERT_EQ(first.size(), second.size());
        for (size_t i = 0; i < first.size(); i++)
            ASSERT_EQ(first[i], second[i]) << sim_test::role_name(role) << " substep " << i;
        // The run did what it was meant to.
        EXPECT_GT(first_stats.built, 5) << sim_test::role_name(role);
        EXPECT_GT(first_stats.broken, 5);
        EXPECT_GT(first_stats.explosions, 2);
        EXPECT_GT(first_stats.shots, 20);
        EXPECT_GT(first_stats.deaths, 0);
        EXPECT_EQ(first_stats.built, second_stats.built);
        EXPECT_EQ(first_stats.deaths, second_stats.deaths);
    }
}

// The messages one world sends about its blocks.
struct BlockMessage {
    bool build;
    unsigned index;     // removal: the block's index when it was removed
    glm::vec3 position; // build: where; removal: what the index must name
};

// A build message adds a block at its position. A removal looks its index up and checks that it
// names the block at the recorded position before destroying it.
void apply(::World::World& world, const BlockMessage& message) {
    if (message.build) {
        new BlockObject(&world, message.position, RGBColor(1, 2, 3));
        return;
    }
    BlockObject* block = world.get_block(message.index);
    ASSERT_NE(block, nullptr) << "index " << message.index;
    ASSERT_EQ(block->get_position(false), message.position) << "index " << message.index;
    block->destroy();
}

TEST(WorldReplay, BlockIndicesAgreeWhateverTheStepTiming) {
    std::vector<std::string> log; // outlives the worlds, whose probes write to it
    ::World::World server(ROLE_SERVER);
    ::World::World prompt(ROLE_CLIENT); // reads every tick, one substep each
    ::World::World late(ROLE_CLIENT);   // reads in bunches, then takes long frames
    Sequence random(99);
    std::vector<BlockMessage> queue;
    // About one call in three removes up to two random live blocks, recording each index before
    // the block is destroyed.
    auto remove_some = [&]() {
        std::vector<BlockObject*> blocks = sim_test::live_blocks(server);
        int count = random.below(3) == 0 ? 2 : 0;
        for (int i = 0; i < count && !blocks.empty(); i++) {
            int pick = random.below(int(blocks.size()));
            BlockObject* block = blocks[pick];
            queue.push_back({false, unsigned(block->get_index()), block->get_position(false)});
            block->destroy();
            blocks.erase(blocks.begin() + pick);
        }
    };
    // Removals happen inside the server's step, as block damage from shots
    // and explosions does, and between steps, as message handlers do.
    sim_test::Probe* remover = new sim_test::Probe(&server, "remover", &log);
    // The probe's update runs remove_some inside the server's own step too.
    remover->on_update = [&](sim_test::Probe*, float) { remove_some(); };

    // 144 blocks are built at the start and queued as build messages.
    for (int x = 0; x < 12; x++) {
        for (int y = 0; y < 12; y++) {
            glm::vec3 cell(x * 32.0f + 16.0f, y * 32.0f + 16.0f, 16.0f);
            new BlockObject(&server, cell, RGBColor(1, 2, 3));
            queue.push_back({true, 0, cell});
        }
    }
    size_t prompt_read = 0;
    size_t late_read = 0;
    for (int tick = 0; tick < 400; tick++) {
        // Each tick tries up to three builds in a 12 × 12 × 3 grid, skipping occupied cells.
        int builds = random.below(4);
        for (int i = 0; i < builds; i++) {
            glm::vec3 cell(random.below(12) * 32.0f + 16.0f, random.below(12) * 32.0f + 16.0f,
                           random.below(3) * 32.0f + 16.0f);
            if (!server.can_place_block(cell))
                continue;
            new BlockObject(&server, cell, RGBColor(1, 2, 3));
            queue.push_back({true, 0, cell});
        }
        remove_some();
        server.update(SUBSTEP);

        // The prompt client applies everything queued so far, then steps one substep.
        for (; prompt_read < queue.size(); prompt_read++)
            apply(prompt, queue[prompt_read]);
        prompt.update(SUBSTEP);

        // The late client reads on about one tick in five and always on the last tick, then takes
        // one step lasting one to six substeps.
        if (random.below(5) == 0 || tick == 399) {
            for (; late_read < queue.size(); late_read++)
                apply(late, queue[late_read]);
            late.update(SUBSTEP * float(1 + random.below(6)));
        }
        // A failed ASSERT inside apply only leaves apply, so the test stops here.
        if (HasFatalFailure())
            return;
    }
    // Every world must hold the same live blocks in the same order, with each index equal to the
    // block's place and one past the end giving nullptr.
    std::vector<BlockObject*> expected = sim_test::live_blocks(server);
    for (::World::World* world : {&server, &prompt, &late}) {
        std::vector<BlockObject*> blocks = sim_test::live_blocks(*world);
        ASSERT_EQ(blocks.size(), expected.size());
        for (size_t i = 0; i < blocks.size(); i++) {
            EXPECT_EQ(blocks[i]->get_position(false), expected[i]->get_position(false));
            // Indices are the places in the list of live blocks.
            EXPECT_EQ(blocks[i]->get_index(), int(i));
            EXPECT_EQ(world->get_block(unsigned(i)), blocks[i]);
        }
        EXPECT_EQ(world->get_block(unsigned(blocks.size())), nullptr);
    }
    // These bounds make sure enough blocks survive and enough messages pass for the check to mean
    // something.
    EXPECT_GT(expected.size(), 20u);
    EXPECT_GT(queue.size(), 400u);
}

} // namespace
