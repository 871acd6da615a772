/*
 * Game entities built on world objects: a base entity that may be carried by a character, one that
 * moves at a velocity it sets itself, a train that steers toward nodes, a damageable model, and
 * bodies that other bodies pass through. The entity and its carrier point at each other:
 * set_character cuts the old link before making the new one, and on_destroy and
 * on_character_destroyed drop it. Changes to the carrier, team or state end in
 * world->on_entity_change, and destruction in on_entity_destroy.
 */
#include "world/entity.h"

#include "world/character.h"
#include "world/shape.h"
#include "world/voxel.h"

#include <btBulletDynamicsCommon.h>
#include <cmath>
#include <cstdio>
#include <glm/geometric.hpp>

namespace World {

Entity::Entity(World* world, EntityType type, uint8_t team)
    : WorldObject(world, OBJECT_ENTITY), entity_type(type), team(team) {}

// While a character holds it, the entity reports the character's position, so it follows the
// carrier without its own body moving.
glm::vec3 Entity::get_position(bool interpolated) {
    if (character != nullptr)
        return character->get_position(interpolated);
    return WorldObject::get_position(interpolated);
}

void Entity::on_destroy() {
    // The back pointer is cleared only if it still names this entity, since the character may by
    // now carry another one.
    if (character != nullptr && character->entity == this)
        character->entity = nullptr;
    character = nullptr;
    world->on_entity_destroy(this);
}

void Entity::on_character_destroyed(Character* destroyed_character) {
    if (character == destroyed_character)
        character = nullptr;
}

// Defaults for entities without these features: nothing is drawn, no node is accepted (false),
// health is ignored and reads as 0.
void Entity::on_set(Character*) {}

void Entity::draw_overhead(const glm::vec3&) {}

bool Entity::set_node(WorldObject*, bool) {
    return false;
}

void Entity::set_health(int) {}

int Entity::get_health() {
    return 0;
}

void Entity::set_character(Character* new_character) {
    // Setting the same carrier again returns before on_set and before any change is announced.
    if (new_character == character)
        return;
    if (character != nullptr && character->entity == this)
        character->entity = nullptr;
    // Called while character still holds the old carrier, so on_set can compare the old one with
    // the new one.
    on_set(new_character);
    character = new_character;
    if (character != nullptr)
        character->entity = this;
    world->on_entity_change(this);
}

void Entity::set_team(uint8_t new_team) {
    team = new_team;
    world->on_entity_change(this);
}

void Entity::update_state() {
    world->on_entity_change(this);
}

DynamicEntity::DynamicEntity(World* world, EntityType type, uint8_t team)
    : Entity(world, type, team) {
    dynamic = true;
}

void DynamicEntity::update(float) {
    // The stored velocity overwrites whatever gravity and contacts added since the last update.
    set_velocity(constant_velocity);
}

void DynamicEntity::set_constant_velocity(const glm::vec3& velocity) {
    // A velocity holding NaN or infinity is dropped and the previous one stays.
    if (is_finite(velocity))
        constant_velocity = velocity;
}

Train::Train(World* world, const glm::vec3& position)
    : DynamicEntity(world, ENTITY_TRAIN, TEAM_NONE) {
    VoxelFile* voxel = get_voxel();
    CollisionShape* train_shape = voxel != nullptr ? voxel->get_shape(10.0f) : nullptr;
    // get_shape may give null, and so may a failed model load; either way the train falls back to
    // the missing-model shape.
    if (train_shape == nullptr)
        train_shape = get_missing_model_shape();
    // The world's gravity keeps it down on what it rides over (the rails'
    // top), not at its nodes' height.
    initialize(train_shape, position, 5000.0f, 0.5f, 0.0f, GROUP_STATIC, MASK_STATIC);
    // With both thresholds at zero Bullet never puts the body to sleep, so a stopped train still
    // moves when it is given a velocity.
    body->setSleepingThresholds(0.0f, 0.0f);
    // Contacts cannot turn the train; its heading comes only from update.
    body->setAngularFactor(0.0f);
}

VoxelFile* Train::get_voxel() {
    // A failure is kept too: the missing model is reported once, not for
    // every train and every frame.
    static VoxelFile* const train_voxel = load_voxel("train");
    return train_voxel;
}

bool Train::set_node(WorldObject* node, bool teleport) {
    if (node == nullptr) {
        constant_velocity = glm::vec3(0.0f);
        return true;
    }
    if (teleport) {
        set_position(node->get_position(true), true);
        constant_velocity = glm::vec3(0.0f);
        return true;
    }
    glm::vec3 delta = node->get_position(true) - get_position(true);
    float distance = glm::length(delta);
    // The negated test also stops on a NaN distance. A node 3 units away stops the train and
    // returns false; one at (40,0,0) seen from the origin gives a distance of 40 and a velocity of
    // (30,0,0).
    if (!(distance >= 5.0f)) {
        constant_velocity = glm::vec3(0.0f);
        return false;
    }
    constant_velocity = delta / distance * 30.0f;
    return true;
}

void Train::update(float step) {
    DynamicEntity::update(step);
    glm::vec3 velocity = constant_velocity;
    // A stopped train, or one moving only vertically, keeps its heading.
    if (velocity.x == 0.0f && velocity.y == 0.0f)
        return;
    glm::quat q = get_rotation(false);
    float current =
        std::atan2(2.0f * (q.x * q.y + q.z * q.w), q.w * q.w + q.x * q.x - q.y * q.y - q.z * q.z);
    float target = std::atan2(velocity.y, velocity.x);
    // Not wrapped: a turn across the +-180 degree line goes the long way,
    // and every program turns the same way.
    float heading = current + (target - current) * step;
    set_euler_rotation(0.0f, 0.0f, heading);
}

ModelEntity::ModelEntity(World* world, VoxelFile* voxel, const glm::vec3& position, float scale,
                         int health)
    : Entity(world, ENTITY_MODEL, TEAM_NONE) {
    this->health = health;
    create_body(voxel, position, scale);
}

ModelEntity::ModelEntity(World* world) : Entity(world, ENTITY_MODEL, TEAM_NONE) {}

void ModelEntity::set_entity(VoxelFile* voxel, const glm::vec3& position, float scale) {
    // Only the first call takes effect; a destroyed entity never gets a body.
    if (body != nullptr || destroyed)
        return;
    create_body(voxel, position, scale);
}

void ModelEntity::create_body(VoxelFile* voxel, const glm::vec3& position, float scale) {
    CollisionShape* model_shape = nullptr;
    if (voxel != nullptr) {
        model_shape = voxel->get_shape(scale);
        if (model_shape == nullptr) {
            std::printf("Invalid scale %g for model \"%s\"\n", scale, voxel->name.c_str());
            std::fflush(stdout);
        }
    }
    if (model_shape != nullptr) {
        // voxel and scale are kept only when a shape was found, so a fallback box leaves voxel
        // null.
        this->voxel = voxel;
        this->scale = scale;
    } else {
        model_shape = get_missing_model_shape();
    }
    // Only the server decides damage from impacts.
    if (world->is_server())
        enable_collision_callback();
    initialize(model_shape, position, 0.0f, 0.5f, 0.0f, GROUP_STATIC, MASK_STATIC);
}

void ModelEntity::on_collision(WorldObject* other, btManifoldPoint& point, bool) {
    float impulse = point.m_appliedImpulse;
    // Impulses under MODEL_DAMAGE_IMPULSE do nothing; above it, half the excess becomes damage, so
    // an impulse 20 above the threshold deals 10.
    if (impulse >= MODEL_DAMAGE_IMPULSE)
        apply_damage((impulse - MODEL_DAMAGE_IMPULSE) * 0.5f, other);
}

void ModelEntity::apply_damage(float amount, WorldObject*) {
    if (!world->is_server() || destroyed)
        return;
    health = add_damage(health, -truncate_damage(amount));
    // Health under 1 destroys the model; otherwise the new health is announced as a change.
    if (health < 1)
        destroy();
    else
        world->on_entity_change(this);
}

void ModelEntity::set_health(int value) {
    health = value;
}

int ModelEntity::get_health() {
    return health;
}

// Shared setup for intel, crates and spawn points: the common entity shape in the entity group,
// with contact response off so bodies pass through it.
static void initialize_sensor(Entity* entity, const glm::vec3& position) {
    entity->initialize(&common_entity_shape, position, 0.0f, 0.5f, 0.0f, GROUP_ENTITY, MASK_ENTITY);
    entity->set_contact_response(false);
}

Intel::Intel(World* world, const glm::vec3& position, uint8_t team)
    : Entity(world, ENTITY_INTEL, team) {
    initialize_sensor(this, position);
}

Crate::Crate(World* world, const glm::vec3& position) : Entity(world, ENTITY_CRATE, TEAM_NONE) {
    initialize_sensor(this, position);
}

SpawnPoint::SpawnPoint(World* world, const glm::vec3& position, uint8_t team)
    : Entity(world, ENTITY_SPAWN_POINT, team) {
    initialize_sensor(this, position);
}

} // namespace World
