/*
 * Runs a player character in the physics world. It has a capsule body whose filter, gravity and
 * contact response switch with the dead state. Walking and jumping are applied each step from
 * input flags, and tools are made on first use and owned here. A character starts dead, so it
 * meets nothing until set_dead(false). Each step, update applies the walk and jump flags, keeps
 * the vertical speed, and probes the ground with rays. Gun and pickaxe hits come from rays cast
 * into the world.
 */
#include "world/character.h"

#include "world/entity.h"
#include "world/shape.h"

#include <algorithm>
#include <btBulletDynamicsCommon.h>
#include <cmath>
#include <glm/trigonometric.hpp>

namespace World {

Character::Character(World* world, const std::string& name, const glm::vec3& position, uint8_t team)
    : WorldObject(world, OBJECT_CHARACTER), team(team), name(name) {
    // One capsule shape, made on first use, is shared by every character.
    static CapsuleShape capsule(CHARACTER_RADIUS, CHARACTER_HEIGHT);
    initialize(&capsule, position, 1.0f, 0.0f, 0.0f, GROUP_CHARACTER, MASK_CHARACTER);
    // Zero sleeping thresholds keep a still character from sleeping, and angular factor 0 keeps
    // the capsule upright.
    body->setSleepingThresholds(0.0f, 0.0f);
    body->setAngularFactor(0.0f);
    tools[TOOL_HANDGUN] = create_tool(TOOL_HANDGUN);
    // The handgun is the only tool made up front, and it is the one held at start.
    tool = tools[TOOL_HANDGUN];
    // Deaths from impacts are the server's to decide and announce.
    if (world->is_server())
        enable_collision_callback();
    // The flag is set directly and the state applied, because set_dead would skip the apply if the
    // flag already read true.
    dead = true;
    apply_dead_state(true);
}

Character::~Character() {
    for (Tool*& slot : tools) {
        delete slot;
        slot = nullptr;
    }
}

void Character::apply_dead_state(bool dead) {
    // The body stays in the world, so a spectator can still fly and be
    // drawn, but with no group and mask it meets nothing.
    if (dead) {
        set_filter(0, 0);
        // With gravity and velocity zeroed, a dead body stays where it is unless moved.
        set_gravity(glm::vec3(0.0f));
        set_velocity(glm::vec3(0.0f));
        set_contact_response(false);
    } else {
        set_filter(GROUP_CHARACTER, MASK_CHARACTER);
        set_gravity(glm::vec3(0.0f, 0.0f, GRAVITY));
        set_velocity(glm::vec3(0.0f));
        set_contact_response(true);
    }
}

void Character::set_dead(bool value) {
    // Repeating the current state does nothing, so the velocity is not zeroed again.
    if (dead == value)
        return;
    dead = value;
    apply_dead_state(value);
}

void Character::kill() {
    if (!dead)
        set_dead(true);
}

void Character::on_reset() {
    if (!dead)
        set_dead(true);
    // The world deletes the entities right after; they are not told.
    entity = nullptr;
}

void Character::update(float step) {
    if (dead) {
        // A dead character is held still every step, and its tool cooldown does not run.
        set_velocity(glm::vec3(0.0f));
        return;
    }
    if (tool_cooldown > 0.0f)
        tool_cooldown = std::max(0.0f, tool_cooldown - step);
    glm::vec3 velocity = get_velocity();
    // Only horizontal speed comes from input; vertical speed stays with the physics, so falls and
    // jumps carry on. walk_angle is in degrees: 90 walks along +y.
    if (walking) {
        float angle = glm::radians(walk_angle);
        velocity.x = std::cos(angle) * WALK_SPEED;
        velocity.y = std::sin(angle) * WALK_SPEED;
    } else {
        velocity.x = 0.0f;
        velocity.y = 0.0f;
    }
    set_velocity(velocity);
    // Ground is looked for within 5 units below. While airborne, a pending jump stays set until
    // the next landing.
    if (!test_ground(5.0f)) {
        on_ground = false;
        return;
    }
    on_ground = true;
    if (jump) {
        velocity.z = JUMP_SPEED;
        set_velocity(velocity);
        jump = false;
    }
}

void Character::on_collision(WorldObject*, btManifoldPoint& point, bool) {
    // An impulse at or above DEATH_IMPULSE kills a living character.
    if (!dead && point.m_appliedImpulse >= DEATH_IMPULSE)
        kill();
}

bool Character::use_tool() {
    if (dead || tool_cooldown > 0.0f || tool == nullptr)
        return false;
    // The tool decides whether it fires, and only a firing restarts the cooldown at the tool's
    // delay.
    if (!tool->use(world->is_server()))
        return false;
    tool_cooldown = tool->delay;
    return true;
}

bool Character::use_tool(const glm::vec3& direction) {
    glm::vec3 unit;
    // A direction that cannot be normalized makes the use fail.
    if (!normalize_direction(direction, unit))
        return false;
    return use_tool();
}

void Character::reset() {
    for (Tool* slot : tools) {
        if (slot != nullptr)
            slot->set(0);
    }
    set_velocity(glm::vec3(0.0f));
}

Tool* Character::get_tool(int type) {
    if (!is_tool_type(type))
        return nullptr;
    // Tools are made on first request and kept, so each type has at most one instance.
    if (tools[type] == nullptr)
        tools[type] = create_tool(type);
    return tools[type];
}

Tool* Character::set_tool(int type) {
    Tool* found = get_tool(type);
    // An invalid type leaves the held tool unchanged and returns null.
    if (found != nullptr)
        tool = found;
    return found;
}

bool Character::is_tool(int type) {
    return !dead && tool != nullptr && tool->type == type;
}

void Character::remove_entity() {
    Entity* carried = entity;
    // Nothing happens unless the character carries an entity that still points to a character.
    if (carried == nullptr || carried->character == nullptr)
        return;
    // The character's own link is cleared before the entity is told, so it no longer holds the
    // entity while set_character runs.
    entity = nullptr;
    carried->set_character(nullptr);
}

void Character::set_jump(bool value) {
    jump = value;
}

void Character::do_jump() {
    glm::vec3 velocity = get_velocity();
    velocity.z = JUMP_SPEED;
    set_velocity(velocity);
    jump = false;
}

void Character::set_walk(bool value, float angle) {
    walking = value;
    // A non-finite angle keeps the previous one, while the walk flag still changes.
    if (std::isfinite(angle))
        walk_angle = angle;
}

void Character::set_look_angle(float angle) {
    if (std::isfinite(angle))
        look_angle = angle;
}

void Character::set_look_direction(const glm::vec3& direction) {
    normalize_direction(direction, look_direction);
}

void Character::get_gun_pos(glm::vec3& position) {
    float angle = glm::radians(look_angle);
    float c = std::cos(angle);
    float s = std::sin(angle);
    glm::vec3 p = get_position(true);
    // The gun sits 20 forward, 10 to the right and 40 up; at look angle 0 that is (+20, -10, +40)
    // from the position.
    position = glm::vec3(p.x + 20.0f * c + 10.0f * s, p.y + 20.0f * s - 10.0f * c, p.z + 40.0f);
}

void Character::hitscan(const glm::vec3& origin, const glm::vec3& direction) {
    glm::vec3 unit;
    if (!normalize_direction(direction, unit))
        return;
    // The ray reaches HITSCAN_RANGE along the unit direction. The object it returns takes 5
    // damage, credited to this character.
    WorldObject* hit = world->test_ray(origin, origin + unit * HITSCAN_RANGE, true);
    if (hit != nullptr)
        hit->apply_damage(5.0f, this);
}

void Character::use_pickaxe(const glm::vec3& origin, const glm::vec3& direction) {
    glm::vec3 unit;
    if (!normalize_direction(direction, unit))
        return;
    WorldObject* hit = world->test_ray(origin, origin + unit * PICKAXE_RANGE, false);
    // The object hit takes 4 damage with no source character.
    if (hit != nullptr)
        hit->apply_damage(4.0f, nullptr);
}

bool Character::test_ground(float depth) {
    // The centre is tested first, then points 10.5 out on both axes, so a character standing on an
    // edge still counts as grounded.
    static const float corners[4][2] = {
        {-10.5f, -10.5f}, {10.5f, -10.5f}, {10.5f, 10.5f}, {-10.5f, 10.5f}};
    if (test_ground(0.0f, 0.0f, depth))
        return true;
    for (const float* corner : corners) {
        if (test_ground(corner[0], corner[1], depth))
            return true;
    }
    return false;
}

bool Character::test_ground(float dx, float dy, float depth) {
    glm::vec3 p = get_position(false);
    // The ray runs from 60 above the position to depth below it, so ground anywhere in that span
    // is found.
    glm::vec3 from(p.x + dx, p.y + dy, p.z + 60.0f);
    glm::vec3 to(p.x + dx, p.y + dy, p.z - depth);
    return world->test_ray(from, to, false) != nullptr;
}

} // namespace World
