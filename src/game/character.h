#pragma once

// The client's player bodies: the shared character plus its walk cycle and
// sounds, the glide toward the server's snapshots (remote players) or the
// pull back toward them (the local player), spectator flight, hiding
// enemies behind walls, the effects of its shots and its drawing.

#include "world/character.h"

#include <cstdint>
#include <glm/vec3.hpp>
#include <string>

class GameScene;
class SoundBase;
class VoxelModel;
struct VoxelAnimation;

// The seconds a snapshot glide takes: the server's snapshot interval, 1/30 s
// in single precision.
constexpr float SNAPSHOT_GLIDE = 0.033333335f;
// The local character snaps to the server's position from this far, is
// pulled toward it from PULL_DISTANCE, and is left alone below that.
constexpr float SNAP_DISTANCE = 50.0f;
constexpr float PULL_DISTANCE = 20.0f;
// How far ahead of the server's position a walking local character may be.
constexpr float WALK_LEAD = 1000.0f;
// Velocity differences below this are the client's own business.
constexpr float VELOCITY_TOLERANCE = 50.0f;
constexpr float LAND_SPEED = -67.5f;
constexpr float SPECTATOR_SPEED = 500.0f;

// One axis of the glide: from `current` toward `target` by the snapshot's
// step (target − previous) per SNAPSHOT_GLIDE, never past the target.
float interpolate_pos(float current, float target, float previous, float step);
// A step of `amount` from one yaw toward another, the shorter way round;
// the result is not wrapped.
float interpolate_angle(float from, float to, float amount);
// One substep of the local character's reconciliation: where its body goes
// from `body`, given the server's glided position and its walking.
glm::vec3 reconcile_position(const glm::vec3& body, const glm::vec3& server, bool walking,
                             float walk_angle, float step);
// The velocity nudge toward the snapshot's; false (leave it) within
// VELOCITY_TOLERANCE.
bool reconcile_velocity(const glm::vec3& velocity, const glm::vec3& target, float step,
                        glm::vec3& out);
// The blob shadow `height` units below the point 60 above the feet: its
// scale and alpha (0 and below: not drawn).
float shadow_scale(float height);
float shadow_alpha(float height);

// The model held for a tool type; null for none or a missing model.
VoxelModel* get_tool_model(int type);

namespace Game {

class Character : public World::Character {
public:
    // Enters the scene's character table under `id`, replacing any entry,
    // and stands at `position` (dead, with the handgun).
    Character(GameScene* scene, uint8_t id, const std::string& name, const glm::vec3& position,
              uint8_t team, bool local);

    void update(float step) override;
    void draw() override;
    void kill() override;
    void on_destroy() override;

    // A snapshot position: glided to when `interpolate`, else taken at once
    // (the body too).
    void set_position(const glm::vec3& position, bool interpolate);
    using World::WorldObject::set_velocity;
    // A snapshot velocity; the local character's physics keeps its own.
    void set_velocity(const glm::vec3& velocity, bool from_snapshot);
    // Stopping shows the first frame of the walk cycle again.
    void set_walk(bool walking, float angle);
    void set_team(uint8_t team);
    // A jump the server reports, with its sound.
    void do_jump();
    // At the listener for the local character, else where it is drawn.
    SoundBase* play_sample(const std::string& name);
    void shoot(const glm::vec3& position, const glm::vec3& direction);
    void shoot(const glm::vec3& direction);
    void update_spectator(float step);
    float get_angle() const { return angle; }
    // The model of the frame shown, or null when the cycle has none.
    VoxelModel* get_frame_model() const;

    VoxelAnimation* animation;
    float animation_time = 0.0f;
    int frame = 0;
    GameScene* scene;
    bool local;
    uint8_t id;
    float angle = 0.0f;
    glm::vec3 previous_position;
    glm::vec3 target_position;
    glm::vec3 interpolated_position;
    glm::vec3 target_velocity = glm::vec3(0.0f);
    bool occluded = false;
    float visibility = 0.0f;
    bool jumped = false;
    uint16_t ping = 0;

private:
    void update_visibility(const glm::vec3& position, float step);
    void draw_shadow();
};

} // namespace Game
