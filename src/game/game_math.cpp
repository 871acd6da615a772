/*
 * Pure helpers for the game screen's per-frame steps, with no GL or network state. Easing, angle
 * wrapping and the walk table feed movement and the camera. camera_eye and camera_offset place the
 * view, and aim_look_angle turns the character. normal_signs underlies both build cursors, and the
 * last two functions shape a shot.
 */
#include "game/game_math.h"

#include "protocol/wire_rules.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>

float ease_factor(float rate, float dt) {
    float factor = rate * dt;
    // The negated test also catches zero, negative and NaN products, so nothing moves. Example:
    // rate 3 with dt 0.1 gives 0.3, and dt 0.5 gives 1.5, capped to 1.
    if (!(factor > 0.0f))
        return 0.0f;
    return std::min(factor, 1.0f);
}

float wrap_degrees(float angle) {
    // Floor-based, so negative angles wrap upward: -90 gives -90 + 360 = 270.
    float wrapped = angle - 360.0f * std::floor(angle / 360.0f);
    // Rounding can bring a tiny negative angle up to exactly 360.
    return wrapped >= 360.0f ? 0.0f : wrapped;
}

float ease_angle(float current, float target, float factor) {
    float a = wrap_degrees(current);
    float b = wrap_degrees(target);
    float difference = b - a;
    // Example: current 350 and target 10 give -340, corrected to +20, so a full step returns 370.
    if (difference > 180.0f)
        difference -= 360.0f;
    else if (difference < -180.0f)
        difference += 360.0f;
    return a + factor * difference;
}

bool walk_direction(bool up, bool down, bool left, bool right, float& direction) {
    int x = (right ? 1 : 0) - (left ? 1 : 0);
    int y = (up ? 1 : 0) - (down ? 1 : 0);
    if (x == 0 && y == 0)
        return false;
    // Eight directions, counter-clockwise from "right".
    static const float table[3][3] = {
        {225.0f, 270.0f, 315.0f}, // down
        {180.0f, 0.0f, 0.0f},     // level
        {135.0f, 90.0f, 45.0f},   // up
    };
    // Row is y + 1 and column x + 1: up with right is table[2][2] = 45. The centre cell is never
    // read because of the early return.
    direction = table[y + 1][x + 1];
    return true;
}

bool movement_due(float& timer, float dt, bool jumped) {
    timer -= dt;
    // A waiting jump sends at once, whatever the timer. Example: timer 0.05 and dt 0.1 leave
    // -0.05, then 0.15 after the period is added.
    if (timer > 0.0f && !jumped)
        return false;
    timer += MOVEMENT_PERIOD;
    return true;
}

glm::vec3 camera_eye(const glm::vec3& target, float distance, float yaw, float pitch) {
    float a = glm::radians(-yaw - 180.0f);
    float p = glm::radians(pitch);
    // Yaw 0 gives a = -180°, so the offset is (0, sin p, cos p) · distance. At pitch -35 the eye
    // sits behind on -Y and about 0.82 · distance above.
    return target +
           distance * glm::vec3(std::sin(a) * std::sin(p), -std::cos(a) * std::sin(p), std::cos(p));
}

glm::vec3 camera_offset(float offset_x, float offset_y, float yaw) {
    float a = glm::radians(-yaw - 180.0f);
    // Rotates (offset_x, offset_y) by the same angle a that camera_eye uses.
    return glm::vec3(offset_x * std::cos(a) - offset_y * std::sin(a),
                     offset_x * std::sin(a) + offset_y * std::cos(a), 0.0f);
}

bool camera_offset_goal(float aim_x, float aim_y, float& goal_x, float& goal_y) {
    // The centre of the 800 by 600 canvas. Example: aim (700, 300) gives dx 300 and a length of
    // -180, so the goal is (-180, 0).
    float dx = aim_x - 400.0f;
    float dy = aim_y - 300.0f;
    float c = std::sqrt(dx * dx + dy * dy);
    if (!(c > 0.0f))
        return false;
    float length = -0.6f * std::min(c, 300.0f);
    goal_x = length * dx / c;
    goal_y = length * dy / c;
    return true;
}

bool aim_look_angle(const glm::vec3& position, const glm::vec3& aim_point, float& angle) {
    float dx = position.x - aim_point.x;
    float dy = position.y - aim_point.y;
    float d = std::sqrt(dx * dx + dy * dy);
    // The negated test also rejects NaN.
    if (!(d >= 10.0f) || !std::isfinite(d))
        return false;
    const float pi = 3.14159265358979f;
    // At d = 10 the asin term is a full quarter turn; it shrinks as the point moves away.
    float radians = std::atan2(dy, dx) - pi * 0.5f - std::asin(-10.0f / d);
    angle = wrap_degrees(glm::degrees(radians) - 90.0f);
    return true;
}

glm::vec3 normal_signs(const glm::vec3& normal) {
    glm::vec3 s;
    for (int i = 0; i < 3; i++) {
        // A component of -0.4 rounds to -0.0, which is neither above nor below zero, so its sign
        // is 0.
        float r = std::round(normal[i]);
        s[i] = r > 0.0f ? 1.0f : (r < 0.0f ? -1.0f : 0.0f);
    }
    return s;
}

BuildCursor block_build_cursor(const glm::vec3& block_position, const glm::vec3& normal) {
    BuildCursor cursor;
    // One 32-unit block over. A normal of (0.2, -0.9, 0) gives signs (0, -1, 0), so the cursor
    // lands 32 below.
    cursor.position = block_position + 32.0f * normal_signs(normal);
    cursor.min = cursor.position - glm::vec3(16.0f);
    cursor.max = cursor.position + glm::vec3(16.0f);
    return cursor;
}

BuildCursor face_build_cursor(const glm::vec3& hit, const glm::vec3& normal) {
    glm::vec3 s = normal_signs(normal);
    BuildCursor cursor;
    bool exact_taken = false;
    // Only the first axis with a nonzero sign keeps the exact hit coordinate; the others snap to
    // the 32 grid. Example: hit (70, 10, 40) with normal +Z gives x 64..96, y 0..32 and z 40..72.
    // With normal -Z, z becomes 8..40.
    for (int i = 0; i < 3; i++) {
        float base;
        if (!exact_taken && s[i] != 0.0f) {
            base = hit[i];
            exact_taken = true;
        } else {
            base = 32.0f * std::floor(hit[i] / 32.0f);
        }
        cursor.min[i] = std::min(base, base + 32.0f * s[i]);
    }
    cursor.max = cursor.min + glm::vec3(32.0f);
    cursor.position = (cursor.min + cursor.max) * 0.5f;
    return cursor;
}

bool build_in_reach(const glm::vec3& character, const glm::vec3& position) {
    return glm::distance(character, position) < BUILD_RANGE;
}

glm::vec3 spread_deviation(const glm::vec3& unit_random, float spread) {
    // Zero at spread 1; spread 2 scales the unit vector by 0.12.
    return unit_random * ((spread - 1.0f) * 3.0f * 0.04f);
}

glm::vec3 shot_base_direction(const glm::vec3& look_direction, float look_angle) {
    float length = glm::length(look_direction);
    // The 1e-6 floor keeps the division away from tiny lengths, and a NaN length fails isfinite.
    if (std::isfinite(length) && length > 1e-6f)
        return look_direction / length;
    // A non-finite angle falls back to 0, giving (1, 0, 0).
    float a = glm::radians(std::isfinite(look_angle) ? look_angle : 0.0f);
    return glm::vec3(std::cos(a), std::sin(a), 0.0f);
}
