#pragma once

#include "world/object.h"
#include "world/tool.h"

#include <cstdint>
#include <string>

namespace World {

class Entity;

constexpr float CHARACTER_RADIUS = 12.5f;
constexpr float CHARACTER_HEIGHT = 47.5f; // of the cylinder part
constexpr float WALK_SPEED = 100.0f;
constexpr float JUMP_SPEED = 270.0f;
// Contact impulse that kills a character (server) or starts damaging a
// model entity (server).
constexpr float DEATH_IMPULSE = 850.0f;
constexpr float MODEL_DAMAGE_IMPULSE = 400.0f;
constexpr float HITSCAN_RANGE = 5000.0f;
constexpr float PICKAXE_RANGE = 125.0f;

// A player's body: an upright capsule that walks, jumps, carries at most one
// entity and holds up to five tools.
//
// Dead (as built, after kill or on_reset) the body stays in the world with
// no collision group and mask, no gravity and no velocity: corpses and
// spectators stop no shot, block no building and touch no sensor.
class Character : public WorldObject {
public:
    Character(World* world, const std::string& name, const glm::vec3& position, uint8_t team);
    ~Character() override;

    void update(float step) override;
    // Server: an impact of DEATH_IMPULSE or more kills.
    void on_collision(WorldObject* other, btManifoldPoint& point, bool first) override;
    void on_reset() override;
    virtual void kill();
    // Refused when dead, cooling down or out of ammunition; starts the
    // tool's delay. A server subclass extends it to report ammunition.
    virtual bool use_tool();
    // The same for a shot along `direction`: a zero or non-finite direction
    // is refused before the tool is asked.
    bool use_tool(const glm::vec3& direction);

    void set_dead(bool dead);
    // Empties every tool and stops the body.
    void reset();
    // Null for a value that is not a ToolType.
    Tool* get_tool(int type);
    Tool* set_tool(int type);
    bool is_tool(int type);
    void remove_entity();

    void set_jump(bool jump);
    void do_jump();
    // Non-finite angles are ignored.
    void set_walk(bool walking, float angle);
    void set_look_angle(float angle);
    // Stored normalised; a zero or non-finite direction keeps the old one.
    void set_look_direction(const glm::vec3& direction);
    void get_gun_pos(glm::vec3& position);
    // Shots with a zero or non-finite direction do nothing; the direction
    // is normalised so range cannot be stretched.
    void hitscan(const glm::vec3& origin, const glm::vec3& direction);
    void use_pickaxe(const glm::vec3& origin, const glm::vec3& direction);
    bool test_ground(float depth);
    bool test_ground(float dx, float dy, float depth);

    uint8_t team;
    bool walking = false;
    bool jump = false;
    float look_angle = 0.0f;
    float walk_angle = 0.0f;
    bool dead = false;
    Entity* entity = nullptr;
    std::string name;
    int score = 0;
    glm::vec3 look_direction = glm::vec3(0.0f);
    bool on_ground = false;
    Tool* tools[TOOL_COUNT] = {}; // owned
    Tool* tool = nullptr;
    float tool_cooldown = 0.0f;

private:
    void apply_dead_state(bool dead);
};

} // namespace World
