#pragma once

// The server's own world classes: the shared ones plus the game rules and
// what the players are told of them.

#include "world/character.h"
#include "world/entity.h"
#include "world/object.h"
#include "world/world.h"

#include <cstdint>
#include <glm/vec3.hpp>
#include <string>

class Packet;
class ScriptCharacter;
class ServerHost;
class ServerPeer;
struct ChangeEntity;
struct CrateData;

constexpr float SPAWN_HP = 100.0f;
constexpr float HEAL_COOLDOWN = 10.0f;
constexpr float INTEL_RETURN_TIME = 60.0f;
// A character falling this fast has left the world.
constexpr float FALL_DEATH_SPEED = -2000.0f;
constexpr int CRATE_ROCKETS = 4;
constexpr float ROCKET_SPLASH_RANGE = 400.0f;
// The player id that names nobody.
constexpr uint8_t NO_PLAYER = 255;

namespace Server {

class ServerWorld : public World::World {
public:
    explicit ServerWorld(ServerHost* host);

    void on_entity_create(::World::Entity* entity) override;
    void on_entity_change(::World::Entity* entity) override;
    void on_entity_destroy(::World::Entity* entity) override;

    ServerHost* host;
};

// A player's body on the server.
class Character : public World::Character {
public:
    Character(ServerHost* host, ServerPeer* peer, const std::string& name);
    ~Character() override;

    void update(float dt) override;
    void apply_damage(float damage, World::WorldObject* source) override;
    void kill() override;
    void kill(Character* killer);
    bool use_tool() override;
    using World::Character::use_tool;

    void set_hp(float value, bool damaged, Character* attacker);
    void set_score(int score);
    void set_team(uint8_t team);
    void set_tool(World::ToolType type);
    void update_ammo(World::Tool* tool);
    void add_ammo(World::ToolType type, int n);
    void heal();
    void reset();
    void play_sound(const std::string& name, bool event);

    // The player's id, or NO_PLAYER once the player has left.
    uint8_t get_id() const;
    // Sends to this player only; nothing once it has left.
    void send_packet(Packet& packet);

    ServerHost* host;
    float hp = 0.0f;
    ServerPeer* peer;                  // null once the player has left
    ScriptCharacter* script = nullptr; // owned; null once the player has left
    bool jumped = false;
    float heal_cooldown = 0.0f;
    glm::vec3 last_velocity = glm::vec3(0.0f);
};

class Bullet : public World::Bullet {
public:
    Bullet(ServerHost* host, const glm::vec3& origin, const glm::vec3& direction,
           Character* shooter);

    void on_hit(World::WorldObject* other) override;
};

class Rocket : public World::Rocket {
public:
    Rocket(ServerHost* host, const glm::vec3& origin, const glm::vec3& direction,
           Character* shooter);

    void on_destroy() override;

    ServerHost* host;
};

class BlockObject : public World::BlockObject {
public:
    BlockObject(ServerHost* host, const glm::vec3& position, const RGBColor& color);

    void apply_damage(float amount, World::WorldObject* source) override;

    ServerHost* host;
};

class Intel : public World::Intel {
public:
    Intel(ServerHost* host, const glm::vec3& position, uint8_t team);

    void update(float dt) override;
    void on_collision(World::WorldObject* other, btManifoldPoint& point, bool first) override;
    void on_set(World::Character* character) override;

    glm::vec3 home;
    ServerHost* host;
    bool resetting = false; // captured: the next drop goes straight home
    float return_time = 0.0f;
};

class Crate : public World::Crate {
public:
    Crate(ServerHost* host, const glm::vec3& position, CrateData* spot);

    void on_collision(World::WorldObject* other, btManifoldPoint& point, bool first) override;
    void on_destroy() override;

    ServerHost* host;
    CrateData* spot;
};

class SpawnPoint : public World::SpawnPoint {
public:
    SpawnPoint(ServerHost* host, const glm::vec3& position, uint8_t team);

    void on_collision(World::WorldObject* other, btManifoldPoint& point, bool first) override;

    ServerHost* host;
};

// A train waypoint that scripts find by name; it takes its name with it
// when destroyed.
class Node : public World::Node {
public:
    Node(ServerHost* host, const glm::vec3& position);

    void on_destroy() override;

    ServerHost* host;
};

} // namespace Server

void set_entity_packet(ChangeEntity& packet, World::Entity* entity);
