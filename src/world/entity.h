#pragma once

#include "world/object.h"

#include <cstdint>

namespace World {

enum EntityType {
    ENTITY_INTEL = 0,
    ENTITY_SPAWN_POINT = 1,
    ENTITY_TRAIN = 2,
    ENTITY_MODEL = 3,
    ENTITY_CRATE = 4,
};

// An object the game announces to every player by a one-byte id. The
// world's on_entity_create runs at the end of initialize, so it sees the
// complete shared entity (but not yet a subclass's own members).
class Entity : public WorldObject {
public:
    // Sets the entity fields only; the subclass gives the body.
    Entity(World* world, EntityType type, uint8_t team);

    // The carrier's position while carried.
    glm::vec3 get_position(bool interpolated) override;
    void on_destroy() override;
    void on_character_destroyed(Character* character) override;

    // Before the carrier changes, with the new carrier or null.
    virtual void on_set(Character* character);
    virtual void draw_overhead(const glm::vec3& position);
    // Only the node's position is used, so any object may serve as node.
    virtual bool set_node(WorldObject* node, bool teleport);
    virtual void set_health(int health);
    virtual int get_health();

    void set_character(Character* character);
    void set_team(uint8_t team);
    void update_state();

    uint8_t id = 0;
    EntityType entity_type;
    Character* character = nullptr;
    uint8_t team;
    bool dynamic = false;
};

// An entity that moves at a velocity it sets again every substep, so
// gravity and contacts never add up.
class DynamicEntity : public Entity {
public:
    DynamicEntity(World* world, EntityType type, uint8_t team);

    void update(float step) override;
    // Takes effect at the next update.
    void set_constant_velocity(const glm::vec3& velocity);

    glm::vec3 constant_velocity = glm::vec3(0.0f);
};

class Train : public DynamicEntity {
public:
    // Without the "train" model the train is a 32-unit box.
    Train(World* world, const glm::vec3& position);

    void update(float step) override;
    // Aims at the node at 30 units/s; false once within 5 units (arrived).
    bool set_node(WorldObject* node, bool teleport) override;

    // What the first load_voxel("train") gave, even a failure, for the
    // whole process.
    static VoxelFile* get_voxel();
};

// A destructible model. The server's world lets hard impacts damage it;
// on the client damage does nothing and the server's messages rule.
class ModelEntity : public Entity {
public:
    ModelEntity(World* world, VoxelFile* voxel, const glm::vec3& position, float scale, int health);
    // No model and no body until set_entity.
    explicit ModelEntity(World* world);

    void on_collision(WorldObject* other, btManifoldPoint& point, bool first) override;
    void apply_damage(float amount, WorldObject* source) override;
    void set_health(int health) override;
    int get_health() override;

    // Gives model, scale and body once; later calls do nothing. A missing
    // model or an invalid scale (reported) gives a 32-unit box and no model.
    void set_entity(VoxelFile* voxel, const glm::vec3& position, float scale);

    VoxelFile* voxel = nullptr;
    float scale = 1.0f;
    int health = 0;

private:
    void create_body(VoxelFile* voxel, const glm::vec3& position, float scale);
};

class Intel : public Entity {
public:
    Intel(World* world, const glm::vec3& position, uint8_t team);
};

class Crate : public Entity {
public:
    Crate(World* world, const glm::vec3& position);
};

class SpawnPoint : public Entity {
public:
    SpawnPoint(World* world, const glm::vec3& position, uint8_t team);
};

} // namespace World
