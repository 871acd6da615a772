#pragma once

// The game screen's arithmetic, free of GL and of the network: easing, the
// walk keys, the movement schedule, camera placement, the overhead aim
// angle, the build cursor and the shot direction.

#include <glm/vec3.hpp>

// The share of the remaining difference that an easing at `rate` per second
// covers in `dt`: rate × dt, but never more than the whole difference, so a
// slow frame lands on the goal instead of swinging past it.
float ease_factor(float rate, float dt);
// The angle in degrees reduced into [0, 360).
float wrap_degrees(float angle);
// One easing step of an angle toward `target` the short way round; both
// are reduced first, and the result is not reduced again.
float ease_angle(float current, float target, float factor);

// The screen direction the walk keys give, in degrees (0 right, 90 up);
// false when they give none (opposite keys cancel).
bool walk_direction(bool up, bool down, bool left, bool right, float& direction);

// The periodic movement message: `timer` counts down by dt; when it runs
// out or a jump waits, it gets 0.2 s more (added, so the period holds on
// average whatever the frames) and the result says a message is due.
constexpr float MOVEMENT_PERIOD = 0.2f;
bool movement_due(float& timer, float dt, bool jumped);

// The camera's eye `distance` away from `target`, for a yaw and pitch in
// degrees (pitch negative looks down; yaw 0 looks toward +Y).
glm::vec3 camera_eye(const glm::vec3& target, float distance, float yaw, float pitch);
// The camera-relative look-ahead offset in world space for a yaw.
glm::vec3 camera_offset(float offset_x, float offset_y, float yaw);
// The overhead camera's look-ahead goal for an aim point on the canvas:
// 0.6 of the aim's distance from the centre, at most 180 units, away from
// it; false when the aim is at the centre.
bool camera_offset_goal(float aim_x, float aim_y, float& goal_x, float& goal_y);

// The overhead look angle that points the gun, 10 units right of the
// character, at `aim_point`; false (angle unchanged) when the point lies
// within 10 units horizontally.
bool aim_look_angle(const glm::vec3& position, const glm::vec3& aim_point, float& angle);

// Where the Blocks tool would build: the box and its centre.
struct BuildCursor {
    glm::vec3 min = glm::vec3(0.0f);
    glm::vec3 max = glm::vec3(0.0f);
    glm::vec3 position = glm::vec3(0.0f);
};
// Each component rounded (halves away from zero), then its sign.
glm::vec3 normal_signs(const glm::vec3& normal);
// Beside a block, on the side the normal names.
BuildCursor block_build_cursor(const glm::vec3& block_position, const glm::vec3& normal);
// On a prop's face at `hit`: the grid cell on the hit side of the face.
BuildCursor face_build_cursor(const glm::vec3& hit, const glm::vec3& normal);
// Strictly within BUILD_RANGE.
bool build_in_reach(const glm::vec3& character, const glm::vec3& position);

// The deviation added to a shot at `spread` (1 at rest), for a random unit
// vector.
glm::vec3 spread_deviation(const glm::vec3& unit_random, float spread);
// The direction a shot starts from: the look direction, or, while that is
// zero or not finite, level along the look angle. Never zero.
glm::vec3 shot_base_direction(const glm::vec3& look_direction, float look_angle);
