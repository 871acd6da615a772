// The client's shots, entities and particles on a headless game: random
// directions, trails and smoke, the train's engine, the laser's beam, the
// spawn whirl, and the particle budget that keeps bursts from stalling.

#include "game_fixture.h"

#include "client/config.h"
#include "client/voxel_model.h"
#include "game/entities.h"
#include "game/projectiles.h"
#include "support/test_world.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <glm/geometric.hpp>
#include <string>

using namespace game_test;

namespace {

class EffectsTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        game->load_map();
    }

    template <class T> size_t live() {
        size_t n = 0;
        for (World::WorldObject* object : scene().world->objects)
            if (!object->destroyed && dynamic_cast<T*>(object) != nullptr)
                n++;
        return n;
    }
    size_t puffs() { return live<Game::SmokeParticle>(); }
    size_t cubes() { return live<Game::CubeParticle>(); }
    // Ends every particle now rather than over its life; the world deletes
    // them in the next substep.
    void clear_particles() {
        for (World::WorldObject* object : scene().world->objects)
            if (object->type == World::OBJECT_PARTICLE)
                object->destroy();
        game->frames(1);
    }
    Game::Train* train_at(uint8_t id, const glm::vec3& position) {
        return dynamic_cast<Game::Train*>(game->create_entity(id, World::ENTITY_TRAIN, position));
    }
    // A cube model written to the test data and loaded.
    VoxelModel* box_model(const std::string& name, int size) {
        env->dir.write("data/gfx/" + name + ".vox", test_support::make_box_voxel(size, size, size));
        VoxelFile* file = load_voxel(name);
        return file != nullptr ? get_model(file) : nullptr;
    }
};

} // namespace

TEST(Vecrand, UnitVectorsSpreadEvenlyInHeight) {
    seed_random(99);
    constexpr int DRAWS = 100000, BINS = 10;
    int bins[BINS] = {};
    for (int i = 0; i < DRAWS; i++) {
        glm::vec3 v;
        vecrand(v);
        ASSERT_NEAR(glm::length(v), 1.0f, 1e-5f) << i;
        bins[std::min(BINS - 1, int((v.z + 1.0f) / 2.0f * BINS))]++;
    }
    // A sphere's area is even in height: each slice holds a tenth, give or
    // take five standard deviations.
    for (int b = 0; b < BINS; b++)
        EXPECT_NEAR(bins[b], DRAWS / BINS, 500) << "slice " << b;
}

TEST_F(EffectsTest, RocketsTrailFirePuffsAndTrainsSmokeEveryHalfSecond) {
    scene().config->smoke = true;
    new Game::Rocket(&scene(), glm::vec3(0.0f, 0.0f, 300.0f), glm::vec3(0.0f, 0.0f, 1.0f), nullptr);
    game->frames(60);
    // 100 a second, give or take the float sums of the substeps.
    EXPECT_NEAR(double(puffs()), 100.0, 1.0);
    for (World::WorldObject* object : scene().world->objects) {
        auto* puff = dynamic_cast<Game::SmokeParticle*>(object);
        if (puff == nullptr)
            continue;
        // fire_color times 0.2 to 1.4, each channel clamped.
        EXPECT_GE(puff->color.r, 51);
        EXPECT_GE(puff->size, 1.0f);
        EXPECT_LT(puff->size, 15.0f);
    }
    // The rocket's seven seconds, then its last puffs' six.
    game->frames(6 * 60 + 2);
    ASSERT_EQ(game->count_type(World::OBJECT_ROCKET), 0u);
    game->frames(6 * 60);
    ASSERT_EQ(puffs(), 0u);

    // A still train and a moving one smoke alike.
    Game::Train* still = train_at(20, glm::vec3(0.0f, -100.0f, 300.0f));
    Game::Train* moving = train_at(21, glm::vec3(0.0f, 100.0f, 300.0f));
    ASSERT_NE(still, nullptr);
    ASSERT_NE(moving, nullptr);
    moving->set_constant_velocity(glm::vec3(30.0f, 0.0f, 0.0f));
    game->frames(181);
    EXPECT_EQ(puffs(), 12u) << "three seconds, two trains";

    // Smoke off: nothing is made at all.
    scene().config->smoke = false;
    game->frames(400);
    size_t objects = scene().world->objects.size();
    new Game::Rocket(&scene(), glm::vec3(0.0f, 0.0f, 300.0f), glm::vec3(0.0f, 0.0f, 1.0f), nullptr);
    game->frames(60);
    EXPECT_EQ(puffs(), 0u);
    EXPECT_EQ(scene().world->objects.size(), objects + 1) << "the rocket only";
}

TEST_F(EffectsTest, TheTrainSoundsItsSpeed) {
    // Weightless, in the air: its physics velocity is its travel alone.
    Game::Train* train = train_at(20, glm::vec3(0.0f, 0.0f, 300.0f));
    ASSERT_NE(train, nullptr);
    train->set_gravity(glm::vec3(0.0f));
    ASSERT_NE(train->sound.get(), nullptr) << "the null device plays \"train\"";
    struct Case {
        float speed, pitch;
    };
    for (Case c : {Case{0.0f, 0.5f}, Case{10.0f, 0.5f}, Case{12.5f, 0.5f}, Case{20.0f, 0.8f},
                   Case{30.0f, 1.0f}, Case{60.0f, 1.0f}}) {
        train->set_constant_velocity(glm::vec3(0.0f, c.speed, 0.0f));
        game->frames(2);
        SoundBase* sound = train->sound.get();
        ASSERT_NE(sound, nullptr);
        EXPECT_NEAR(sound->get_pitch(), c.pitch, 1e-3f) << c.speed;
        EXPECT_NEAR(sound->get_volume(), c.pitch * 0.5f, 1e-3f) << c.speed;
    }
    // A stopped sound is let go and never steered again, not even when a
    // newer sound takes its freed place (as the allocator likes to do).
    audio->stop_samples();
    audio->update(0.0f);
    SoundBase* other = audio->play_sample("train", glm::vec3(0.0f), 1.0f);
    other->set_loop(true);
    ASSERT_NE(other->get_status(), 0);
    train->destroy();
    EXPECT_NE(other->get_status(), 0) << "another's sound stopped";
    EXPECT_EQ(train->sound.get(), nullptr);
    other->stop();
    game->frames(2);
}

TEST_F(EffectsTest, TheLaserBeamThinsAndStopsAtTheFirstThingButItsShooter) {
    Game::Character* shooter = game->spawn_local(glm::vec3(0.0f, -200.0f, 0.0f));
    ASSERT_NE(shooter, nullptr);
    glm::vec3 chest = shooter->get_position(true) + glm::vec3(0.0f, 0.0f, 36.0f);
    // Toward the wall's face at y = 100, 300 units on: 6 substeps.
    auto* beam = new Game::LazerTracer(&scene(), chest, glm::vec3(0.0f, 1.0f, 0.0f), shooter);
    game->frames(1);
    ASSERT_FALSE(beam->destroyed) << "its shooter does not stop it";
    EXPECT_NEAR(beam->width, 5.0f / 6.0f, 1e-5f);
    game->frames(1);
    EXPECT_NEAR(beam->width, 25.0f / 36.0f, 1e-5f);
    EXPECT_NEAR(glm::length(beam->get_velocity()), 3000.0f, 1e-2f);
    game->frames(8);
    EXPECT_EQ(game->count_type(World::OBJECT_BULLET), 0u) << "stopped at the wall";

    // No direction, or not a number: it stays where it started, facing +X,
    // and fades after its three seconds.
    for (glm::vec3 direction : {glm::vec3(0.0f), glm::vec3(std::nanf(""), 0.0f, 0.0f)}) {
        auto* still = new Game::LazerTracer(&scene(), chest, direction, shooter);
        EXPECT_EQ(still->get_velocity(), glm::vec3(0.0f));
        glm::quat rotation = still->get_rotation();
        EXPECT_TRUE(std::isfinite(rotation.w));
        EXPECT_NEAR(rotation.w, 1.0f, 1e-6f);
        game->frames(181);
        EXPECT_EQ(game->count_type(World::OBJECT_BULLET), 0u);
    }
}

TEST(WhirlCube, CirclesOnceEveryFiveSecondsAndPulses) {
    Game::WhirlCube cube(glm::vec3(45.0f, 0.0f, 2.0f));
    const float period = 360.0f / 70.0f;
    const int steps = 600;
    for (int i = 0; i < steps / 2; i++)
        cube.update(period / steps);
    EXPECT_NEAR(cube.x, -45.0f, 0.05f);
    EXPECT_NEAR(cube.y, 0.0f, 0.05f);
    for (int i = 0; i < steps / 2; i++)
        cube.update(period / steps);
    EXPECT_NEAR(cube.x, 45.0f, 0.05f);
    EXPECT_NEAR(cube.y, 0.0f, 0.05f);
    EXPECT_NEAR(cube.z, 2.0f, 1e-6f);
    EXPECT_NEAR(cube.time, period, 1e-3f);
}

TEST_F(EffectsTest, SpawnPointsStartTwentyCubesOnTheirCircle) {
    auto* spawn = dynamic_cast<Game::SpawnPoint*>(
        game->create_entity(9, World::ENTITY_SPAWN_POINT, glm::vec3(0.0f)));
    ASSERT_NE(spawn, nullptr);
    ASSERT_EQ(spawn->cubes.size(), 20u);
    EXPECT_NEAR(spawn->cubes[0].x, 45.0f, 1e-4f);
    EXPECT_NEAR(spawn->cubes[5].y, 45.0f, 1e-4f);
    for (const Game::WhirlCube& cube : spawn->cubes)
        EXPECT_NEAR(std::hypot(cube.x, cube.y), 45.0f, 1e-3f);
}

// Beyond 2,000 live particles of a kind new ones are skipped; room comes
// back as the old ones end.
TEST_F(EffectsTest, TheParticleBudgetSkipsWhatItCannotHold) {
    for (int i = 0; i < MAX_CUBE_PARTICLES; i++)
        ASSERT_NE(
            Game::CubeParticle::create(&scene(), glm::vec3(0, 0, 100), RGBColor(1, 2, 3), 50.0f),
            nullptr);
    for (int i = 0; i < MAX_SMOKE_PARTICLES; i++)
        ASSERT_NE(Game::SmokeParticle::create(&scene(), glm::vec3(0, 0, 100), smoke_color, 1, 2),
                  nullptr);
    size_t objects = scene().world->objects.size();
    EXPECT_EQ(Game::CubeParticle::create(&scene(), glm::vec3(0), RGBColor(1, 2, 3), 50.0f),
              nullptr);
    EXPECT_EQ(Game::SmokeParticle::create(&scene(), glm::vec3(0), smoke_color, 1, 2), nullptr);
    // The burst of a rocket and a block's debris are skipped too; the rest
    // of each effect goes on.
    scene().config->smoke = true;
    auto* rocket = new Game::Rocket(&scene(), glm::vec3(0, 0, 300), glm::vec3(0, 0, 1), nullptr);
    game->build_blocks({glm::vec3(48.0f, 48.0f, 16.0f)});
    RemoveBlocks remove;
    remove.indices = {0};
    game->receive(remove);
    scene().melt_model(box_model("small", 3), glm::vec3(0, 0, 100), 0, 1, 100, 1);
    EXPECT_EQ(cubes(), size_t(MAX_CUBE_PARTICLES));
    EXPECT_EQ(puffs(), size_t(MAX_SMOKE_PARTICLES));
    rocket->destroy();
    game->frames(1);
    EXPECT_EQ(scene().world->objects.size(), objects) << "the rocket and the block are gone";

    // Once they end the budget is whole again.
    clear_particles();
    EXPECT_EQ(Game::CubeParticle::room(), MAX_CUBE_PARTICLES);
    EXPECT_EQ(Game::SmokeParticle::room(), MAX_SMOKE_PARTICLES);
}

// A destroyed 64^3 model melts into what the budget has left, spread over
// the whole model, instead of 24,000 bodies at once.
TEST_F(EffectsTest, ALargeModelMeltsWithAWiderStep) {
    VoxelModel* big = box_model("big", 64);
    ASSERT_NE(big, nullptr);
    const int surface = 64 * 64 * 64 - 62 * 62 * 62;
    EXPECT_EQ(fit_melt_step(*big->file, 1.0f, surface), 1.0f);
    EXPECT_GT(fit_melt_step(*big->file, 1.0f, surface - 1), 1.0f);

    struct Case {
        int already;
    };
    for (Case c : {Case{0}, Case{1500}, Case{MAX_CUBE_PARTICLES - 1}}) {
        for (int i = 0; i < c.already; i++)
            Game::CubeParticle::create(&scene(), glm::vec3(0, 0, 100), RGBColor(1, 2, 3), 0.0f);
        int room = Game::CubeParticle::room();
        scene().melt_model(big, glm::vec3(0.0f, 0.0f, 400.0f), 0.0f, 1.0f, 400.0f, 1.0f);
        size_t made = cubes() - size_t(c.already);
        EXPECT_LE(made, size_t(room)) << c.already;
        EXPECT_GE(made, size_t(room) / 4 + 1) << c.already;
        // The burst spans the model: cubes at both ends of it.
        float low = 1e9f, high = -1e9f;
        for (World::WorldObject* object : scene().world->objects) {
            if (auto* cube = dynamic_cast<Game::CubeParticle*>(object)) {
                low = std::min(low, cube->get_position(false).x);
                high = std::max(high, cube->get_position(false).x);
            }
        }
        if (room > 10) {
            EXPECT_GT(high - low, 40.0f) << c.already;
        }
        clear_particles();
    }
}

// Without an audio device every sound is the manager's silent stand-in; a
// rocket and a train steer theirs for their whole lives without harm.
TEST(NoAudioDevice, ARocketAndATrainRunSixHundredFrames) {
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string command = "ALSOFT_DRIVERS=bogus ZK_GAME_NO_DEVICE=1 '" + self +
                          "' --gtest_filter=EffectsTest.NoAudioDeviceChild 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
    EXPECT_EQ(output.find("[  SKIPPED ]"), std::string::npos) << output;
}

TEST_F(EffectsTest, NoAudioDeviceChild) {
    if (std::getenv("ZK_GAME_NO_DEVICE") == nullptr)
        GTEST_SKIP() << "run by NoAudioDevice.ARocketAndATrainRunSixHundredFrames";
    ASSERT_TRUE(audio->sounds.empty());
    scene().config->smoke = true;
    Game::Character* shooter = game->spawn_local(glm::vec3(0.0f), World::TOOL_RPG);
    ASSERT_NE(shooter, nullptr);
    shooter->shoot(glm::vec3(0.0f, 0.0f, 60.0f), glm::vec3(0.0f, 0.0f, 1.0f));
    Game::Train* train = train_at(20, glm::vec3(0.0f, -100.0f, 300.0f));
    ASSERT_NE(train, nullptr);
    train->set_constant_velocity(glm::vec3(30.0f, 0.0f, 0.0f));
    EXPECT_EQ(train->sound.get(), nullptr);
    for (int i = 0; i < 600; i++) {
        game->frames(1);
        audio->update(STEP);
    }
    EXPECT_EQ(game->count_type(World::OBJECT_ROCKET), 0u);
    EXPECT_TRUE(audio->sounds.empty());
}
