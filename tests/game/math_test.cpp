// The game screen's and the characters' arithmetic: walk keys, movement
// schedule, easing, camera placement, aim angle, build cursor, spread and
// shot direction, snapshot glide, reconciliation and shadows.

#include "game/character.h"
#include "game/game_math.h"
#include "game/hud.h"

#include <gtest/gtest.h>

#include <cmath>
#include <glm/geometric.hpp>
#include <limits>
#include <vector>

namespace {

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float INF = std::numeric_limits<float>::infinity();

void expect_vec(const glm::vec3& got, const glm::vec3& want, float tolerance = 1e-3f) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

} // namespace

TEST(GameMath, WalkKeysGiveEightDirectionsAndOppositesCancel) {
    struct Case {
        bool up, down, left, right;
        bool walking;
        float direction;
    };
    const Case cases[] = {
        {false, false, false, true, true, 0.0f},   {true, false, false, true, true, 45.0f},
        {true, false, false, false, true, 90.0f},  {true, false, true, false, true, 135.0f},
        {false, false, true, false, true, 180.0f}, {false, true, true, false, true, 225.0f},
        {false, true, false, false, true, 270.0f}, {false, true, false, true, true, 315.0f},
        {false, false, false, false, false, 0.0f}, {true, true, false, false, false, 0.0f},
        {false, false, true, true, false, 0.0f},   {true, true, true, true, false, 0.0f},
        {true, false, true, true, true, 90.0f},    {true, true, true, false, true, 180.0f},
    };
    for (const Case& c : cases) {
        float direction = -1.0f;
        bool walking = walk_direction(c.up, c.down, c.left, c.right, direction);
        SCOPED_TRACE(testing::Message() << c.up << c.down << c.left << c.right);
        EXPECT_EQ(walking, c.walking);
        if (c.walking) {
            EXPECT_EQ(direction, c.direction);
        }
    }
}

TEST(GameMath, MovementLeavesEveryFifthOfASecondWhateverTheFrames) {
    // Frames of 0.05 s: the first at once, then every fourth frame (a float
    // rounding may make one gap three), five a second on average.
    float timer = 0.0f;
    std::vector<int> due;
    for (int i = 0; i < 40; i++)
        if (movement_due(timer, 0.05f, false))
            due.push_back(i);
    ASSERT_FALSE(due.empty());
    EXPECT_EQ(due.front(), 0);
    EXPECT_NEAR(double(due.size()), 10.0, 1.0);
    for (size_t i = 1; i < due.size(); i++) {
        EXPECT_GE(due[i] - due[i - 1], 3);
        EXPECT_LE(due[i] - due[i - 1], 4);
    }
    // Frames longer than the period: every frame, the timer drifting
    // below zero by 0.1 s a frame.
    timer = 0.0f;
    for (int i = 0; i < 3; i++)
        EXPECT_TRUE(movement_due(timer, 0.3f, false));
    EXPECT_NEAR(timer, -0.3f, 1e-5f);
    timer = 0.0f;
    ASSERT_TRUE(movement_due(timer, 0.05f, false));
    EXPECT_TRUE(movement_due(timer, 0.05f, true)) << "a jump leaves in the next frame";
    EXPECT_NEAR(timer, 0.3f, 1e-5f);
}

TEST(GameMath, EasingNeverSwingsPastItsGoal) {
    EXPECT_FLOAT_EQ(ease_factor(10.0f, 0.01f), 0.1f);
    EXPECT_FLOAT_EQ(ease_factor(15.0f, 0.2f), 1.0f);
    EXPECT_FLOAT_EQ(ease_factor(5.0f, 3.0f), 1.0f);
    EXPECT_FLOAT_EQ(ease_factor(5.0f, -1.0f), 0.0f);
    EXPECT_FLOAT_EQ(ease_factor(5.0f, NaN), 0.0f);
    // At 2 frames a second the distance reaches the zoom and stays, where an
    // unclamped step would swing ever wider.
    float distance = 0.0f;
    for (int i = 0; i < 10; i++) {
        distance += ease_factor(10.0f, 0.5f) * (500.0f - distance);
        EXPECT_FLOAT_EQ(distance, 500.0f);
    }
    float angle = 10.0f;
    for (int i = 0; i < 10; i++) {
        angle = ease_angle(angle, 350.0f, ease_factor(15.0f, 0.2f));
        EXPECT_NEAR(wrap_degrees(angle), 350.0f, 1e-3f);
    }
}

TEST(GameMath, AnglesEaseTheShortWayRound) {
    struct Case {
        float from, to, amount, result;
    };
    const Case cases[] = {
        {350.0f, 10.0f, 0.5f, 360.0f}, {10.0f, 350.0f, 1.0f, -10.0f},
        {-90.0f, 90.0f, 0.5f, 180.0f}, {720.0f, 45.0f, 1.0f, 45.0f},
        {0.0f, 180.0f, 0.5f, 90.0f},   {-30.0f, -60.0f, 0.5f, 315.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        EXPECT_NEAR(interpolate_angle(c.from, c.to, c.amount), c.result, 1e-3f);
        EXPECT_NEAR(ease_angle(c.from, c.to, c.amount), c.result, 1e-3f);
    }
    EXPECT_FLOAT_EQ(wrap_degrees(-0.0001f), 359.9999f);
    EXPECT_FLOAT_EQ(wrap_degrees(-1e-9f), 0.0f);
    EXPECT_FLOAT_EQ(wrap_degrees(725.0f), 5.0f);
}

TEST(GameMath, CameraSitsBehindAndAboveItsTarget) {
    glm::vec3 target(100.0f, 200.0f, 0.0f);
    float p50 = glm::radians(50.0f), p80 = glm::radians(80.0f);
    expect_vec(camera_eye(target, 500.0f, 0.0f, -50.0f),
               target + 500.0f * glm::vec3(0.0f, -std::sin(p50), std::cos(p50)));
    expect_vec(camera_eye(target, 150.0f, 0.0f, -80.0f),
               target + 150.0f * glm::vec3(0.0f, -std::sin(p80), std::cos(p80)));
    // A quarter turn puts the eye on the other axis.
    expect_vec(camera_eye(target, 500.0f, 90.0f, -50.0f),
               target + 500.0f * glm::vec3(-std::sin(p50), 0.0f, std::cos(p50)));
    // The overhead camera leads toward the aim: 0.6 of its distance from
    // the centre, at most 180 units.
    expect_vec(camera_offset(10.0f, 20.0f, 0.0f), glm::vec3(-10.0f, -20.0f, 0.0f));
    float gx = 0.0f, gy = 0.0f;
    EXPECT_FALSE(camera_offset_goal(400.0f, 300.0f, gx, gy));
    ASSERT_TRUE(camera_offset_goal(500.0f, 300.0f, gx, gy));
    EXPECT_NEAR(gx, -60.0f, 1e-4f);
    EXPECT_NEAR(gy, 0.0f, 1e-4f);
    ASSERT_TRUE(camera_offset_goal(400.0f, 0.0f, gx, gy));
    EXPECT_NEAR(gy, 180.0f, 1e-4f);
    ASSERT_TRUE(camera_offset_goal(0.0f, 600.0f, gx, gy));
    EXPECT_NEAR(std::sqrt(gx * gx + gy * gy), 180.0f, 1e-3f);
}

TEST(GameMath, OverheadAimTurnsTheGunOntoTheTarget) {
    glm::vec3 feet(0.0f);
    float angle = 0.0f;
    // Straight ahead along +Y, 100 away: a little left of 90 degrees, so
    // the gun 10 units to the right points at it.
    ASSERT_TRUE(aim_look_angle(feet, glm::vec3(0.0f, 100.0f, 0.0f), angle));
    EXPECT_NEAR(angle, 90.0f + glm::degrees(std::asin(0.1f)), 1e-3f);
    ASSERT_TRUE(aim_look_angle(feet, glm::vec3(-200.0f, 0.0f, 50.0f), angle));
    EXPECT_NEAR(angle, 180.0f + glm::degrees(std::asin(0.05f)), 1e-3f);
    // Closer than the gun's offset there is no such angle: unchanged.
    angle = 33.0f;
    EXPECT_FALSE(aim_look_angle(feet, glm::vec3(6.0f, 7.0f, 0.0f), angle));
    EXPECT_FALSE(aim_look_angle(feet, glm::vec3(NaN, 0.0f, 0.0f), angle));
    EXPECT_EQ(angle, 33.0f);
}

TEST(GameMath, BuildCursorOnBlocksAndFaces) {
    glm::vec3 block(48.0f, 16.0f, 16.0f);
    struct BlockCase {
        glm::vec3 normal;
        glm::vec3 position;
    };
    const BlockCase block_cases[] = {
        {{1, 0, 0}, {80, 16, 16}},
        {{-1, 0, 0}, {16, 16, 16}},
        {{0, 1, 0}, {48, 48, 16}},
        {{0, -1, 0}, {48, -16, 16}},
        {{0, 0, 1}, {48, 16, 48}},
        {{0, 0, -1}, {48, 16, -16}},
        // A slanted normal from a corner hit rounds per axis.
        {{0.6f, 0.0f, 0.8f}, {80, 16, 48}},
    };
    for (const BlockCase& c : block_cases) {
        BuildCursor cursor = block_build_cursor(block, c.normal);
        expect_vec(cursor.position, c.position);
        expect_vec(cursor.max - cursor.min, glm::vec3(32.0f));
    }
    struct FaceCase {
        glm::vec3 hit, normal;
        glm::vec3 min;
    };
    const FaceCase face_cases[] = {
        // The wall's near face seen from the spawn: the cell before it.
        {{5.0f, 100.0f, 62.4f}, {0, -1, 0}, {0, 68, 32}},
        {{-5.0f, 100.0f, 62.4f}, {0, -1, 0}, {-32, 68, 32}},
        // The floor from above: the cell on it.
        {{40.0f, -70.0f, 0.0f}, {0, 0, 1}, {32, -96, 0}},
        {{200.0f, 5.0f, 40.0f}, {1, 0, 0}, {200, 0, 32}},
        {{-200.0f, 5.0f, 40.0f}, {-1, 0, 0}, {-232, 0, 32}},
        {{10.0f, 20.0f, 224.0f}, {0, 0, 1}, {0, 0, 224}},
    };
    for (const FaceCase& c : face_cases) {
        BuildCursor cursor = face_build_cursor(c.hit, c.normal);
        expect_vec(cursor.min, c.min);
        expect_vec(cursor.max, c.min + glm::vec3(32.0f));
        expect_vec(cursor.position, c.min + glm::vec3(16.0f));
    }
    EXPECT_TRUE(build_in_reach(glm::vec3(0.0f), glm::vec3(179.9f, 0.0f, 0.0f)));
    EXPECT_FALSE(build_in_reach(glm::vec3(0.0f), glm::vec3(180.0f, 0.0f, 0.0f)));
    EXPECT_FALSE(build_in_reach(glm::vec3(0.0f), glm::vec3(NaN, 0.0f, 0.0f)));
}

TEST(GameMath, SpreadAndShotDirection) {
    glm::vec3 unit(0.0f, 0.0f, 1.0f);
    float spread = 1.0f;
    const float lengths[] = {0.0f, 0.06f, 0.15f};
    for (float length : lengths) {
        EXPECT_NEAR(glm::length(spread_deviation(unit, spread)), length, 1e-5f);
        spread *= 1.5f;
    }
    // A look direction that was never set, or is no direction, falls back
    // to the look angle: a shot always has a finite unit direction.
    struct Case {
        glm::vec3 look;
        float angle;
        glm::vec3 result;
    };
    const Case cases[] = {
        {{0, 0, 0}, 90.0f, {0, 1, 0}},      {{NaN, 0, 0}, 180.0f, {-1, 0, 0}},
        {{INF, 1, 0}, 0.0f, {1, 0, 0}},     {{0, 0, 0}, NaN, {1, 0, 0}},
        {{0, 3, 4}, 0.0f, {0, 0.6f, 0.8f}}, {{1e-8f, 0, 0}, 270.0f, {0, -1, 0}},
    };
    for (const Case& c : cases)
        expect_vec(shot_base_direction(c.look, c.angle), c.result);
}

TEST(CharacterMath, GlideReachesTheSnapshotInTwoSubstepsAndWaits) {
    const float step = 1.0f / 60.0f;
    float x = interpolate_pos(0.0f, 10.0f, 0.0f, step);
    EXPECT_NEAR(x, 5.0f, 1e-4f);
    x = interpolate_pos(x, 10.0f, 0.0f, step);
    EXPECT_FLOAT_EQ(x, 10.0f);
    EXPECT_FLOAT_EQ(interpolate_pos(x, 10.0f, 0.0f, step), 10.0f);
    EXPECT_FLOAT_EQ(interpolate_pos(-3.0f, -3.0f, -3.0f, step), -3.0f);
    EXPECT_FLOAT_EQ(interpolate_pos(0.0f, -10.0f, 0.0f, step * 3.0f), -10.0f);
    // A snapshot halfway through a glide starts again from there.
    EXPECT_NEAR(interpolate_pos(5.0f, 20.0f, 5.0f, step), 12.5f, 1e-4f);
}

TEST(CharacterMath, ReconciliationSnapsPullsOrLeavesAlone) {
    const float step = 1.0f / 60.0f;
    glm::vec3 server(0.0f);
    struct Case {
        float gap;
        const char* expected;
    };
    const Case cases[] = {{60.0f, "snap"}, {50.0f, "snap"}, {30.0f, "pull"},
                          {20.0f, "pull"}, {19.0f, "keep"}, {0.0f, "keep"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        glm::vec3 body(c.gap, 0.0f, 0.0f);
        glm::vec3 got = reconcile_position(body, server, false, 0.0f, step);
        std::string what = got == server && c.gap > 0.0f ? "snap" : got == body ? "keep" : "pull";
        EXPECT_EQ(what, c.expected);
        if (what == "pull") {
            EXPECT_NEAR(got.x, c.gap - 2.0f * step * c.gap, 1e-4f);
        }
    }
    // Walking, the server's position counts 1000 × step ahead: 16.7 units.
    glm::vec3 ahead(16.0f, 0.0f, 0.0f);
    EXPECT_EQ(reconcile_position(ahead, server, true, 0.0f, step), ahead);
    EXPECT_NE(reconcile_position(ahead, server, true, 180.0f, step), ahead) << "32.7: pulled";
    // A jump's height counts too: the distance is three-dimensional.
    glm::vec3 jumping(0.0f, 0.0f, 25.0f);
    EXPECT_NE(reconcile_position(jumping, server, false, 0.0f, step), jumping);

    glm::vec3 out(7.0f);
    EXPECT_FALSE(reconcile_velocity(glm::vec3(0.0f), glm::vec3(49.0f, 0.0f, 0.0f), step, out));
    EXPECT_EQ(out, glm::vec3(7.0f));
    ASSERT_TRUE(reconcile_velocity(glm::vec3(0.0f), glm::vec3(100.0f, 0.0f, 0.0f), step, out));
    EXPECT_NEAR(out.x, 0.05f * step * 100.0f, 1e-5f);
}

TEST(CharacterMath, ShadowShrinksAndFadesWithHeight) {
    EXPECT_NEAR(shadow_scale(60.0f), 2.8f, 1e-5f);
    EXPECT_NEAR(shadow_alpha(60.0f), 0.202f, 1e-5f);
    EXPECT_NEAR(shadow_scale(160.0f), 1.8f, 1e-5f);
    EXPECT_NEAR(shadow_alpha(160.0f), 0.122f, 1e-5f);
    EXPECT_LE(shadow_alpha(312.5f), 1e-6f);
}

TEST(HudMath, TimerText) {
    EXPECT_EQ(seconds_to_time(125.7f), "2:05");
    EXPECT_EQ(seconds_to_time(59.99f), "0:59");
    EXPECT_EQ(seconds_to_time(600.0f), "10:00");
    EXPECT_EQ(seconds_to_time(NaN), "0:00");
    EXPECT_EQ(seconds_to_time(INF), "0:00");
    EXPECT_EQ(seconds_to_time(1e30f), "33333333:20");
}
