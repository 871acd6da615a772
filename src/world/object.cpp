/*
 * Gives each simulated thing of a World a Bullet rigid body and reads and moves it through glm
 * types; static props, built blocks, train waypoints and two kinds of projectile are built on that
 * base. An object comes to life in two steps: the base constructor registers it with its world,
 * then the derived constructor calls initialize, which builds the motion state and body, adds the
 * body to the dynamics world and, for non-blocks, to the world's body list. destroy() takes the
 * body out of the simulation and tells the world, while the destructor frees the body later. Every
 * setter ignores a bodiless object and non-finite input, so bad numbers never reach Bullet.
 */
#include "world/object.h"

#include "world/character.h"
#include "world/entity.h"
#include "world/shape.h"
#include "world/voxel.h"

#include <algorithm>
#include <btBulletDynamicsCommon.h>
#include <cmath>
#include <cstdlib>
#include <glm/geometric.hpp>
#include <glm/gtc/type_ptr.hpp>

namespace World {

namespace {

btVector3 to_bt(const glm::vec3& v) {
    return btVector3(v.x, v.y, v.z);
}

glm::vec3 to_glm(const btVector3& v) {
    return glm::vec3(v.x(), v.y(), v.z());
}

// glm's quaternion constructor takes w first, so the components are passed as w, x, y, z.
glm::quat to_glm(const btQuaternion& q) {
    return glm::quat(q.w(), q.x(), q.y(), q.z());
}

} // namespace

bool is_finite(const glm::vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool is_finite(const glm::quat& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// The length check catches what the component check cannot: (3e38, 3e38, 0) has finite components
// but its length overflows to infinity, and NaN fails `length > 0`.
bool normalize_direction(const glm::vec3& direction, glm::vec3& out) {
    if (!is_finite(direction))
        return false;
    float length = glm::length(direction);
    if (!(length > 0.0f) || !std::isfinite(length))
        return false;
    out = direction / length;
    return true;
}

WorldObject::WorldObject(World* world, ObjectType type) : world(world), type(type) {
    world->register_object(this);
}

// body_slot stays SIZE_MAX for blocks and objects never initialized. After destroy() the body has
// no broadphase handle, so in_physics() keeps it from being removed a second time.
WorldObject::~WorldObject() {
    if (body_slot != SIZE_MAX)
        world->unlist_body(this);
    if (in_physics())
        world->dynamics_world->removeRigidBody(body);
    delete body;
    delete motion_state;
}

void WorldObject::update(float) {}

void WorldObject::on_collision(WorldObject*, btManifoldPoint&, bool) {}

// The body sits at the shape's centre; with the common entity box, (-20,-20,0) to (20,20,20), the
// offset is (0,0,10), so a body centred at z = 10 reports z = 0.
glm::vec3 WorldObject::get_position(bool interpolated) {
    if (body == nullptr)
        return glm::vec3(0.0f);
    return get_center(interpolated) - shape_offset;
}

void WorldObject::apply_damage(float, WorldObject*) {}

void WorldObject::on_destroy() {}

void WorldObject::on_reset() {}

void WorldObject::on_character_destroyed(Character*) {}

void WorldObject::draw() {}

// A second call does nothing, so the first shape, mass and filter stay.
void WorldObject::initialize(CollisionShape* shape, const glm::vec3& position, float mass,
                             float friction, float restitution, int group, int mask) {
    if (body != nullptr)
        return;
    glm::vec3 offset(0.0f);
    // For the missing-model box, (-16,-16,0) to (16,16,32), the offset is (0,0,16): the body
    // origin sits 16 units above the given position.
    btCollisionShape* bt_shape = shape != nullptr ? shape->get_shape(offset) : &empty_shape;
    this->shape = bt_shape;
    shape_offset = offset;
    glm::vec3 start = is_finite(position) ? position : glm::vec3(0.0f);
    btTransform transform;
    transform.setIdentity();
    transform.setOrigin(to_bt(start + offset));
    btVector3 inertia(0.0f, 0.0f, 0.0f);
    // A zero mass makes a static body, which Bullet wants with zero inertia, so the shape is asked
    // only for a dynamic one.
    if (mass != 0.0f)
        bt_shape->calculateLocalInertia(mass, inertia);
    motion_state = new btDefaultMotionState(transform);
    btRigidBody::btRigidBodyConstructionInfo info(mass, motion_state, bt_shape, inertia);
    info.m_friction = friction;
    info.m_restitution = restitution;
    body = new btRigidBody(info);
    body->setUserPointer(this);
    world->dynamics_world->addRigidBody(body, group, mask);
    // Blocks are counted by add_block instead, so only other bodies take a body slot.
    if ((group & GROUP_BLOCK) == 0)
        world->list_body(this);
    // The entity hears of the world only now, when it already has its body in the simulation.
    if (type == OBJECT_ENTITY) {
        if (auto* entity = dynamic_cast<Entity*>(this))
            world->on_entity_create(entity);
    }
}

// The flag makes repeated calls, such as several contacts in one substep, harmless: notifications
// and on_destroy run once. Clearing collision_callback stops further on_collision calls; the body
// itself lives on until the destructor.
void WorldObject::destroy() {
    if (destroyed)
        return;
    destroyed = true;
    collision_callback = false;
    world->on_object_destroyed(this);
    // A destroyed block stops counting at once, whenever it is deleted.
    if (type == OBJECT_BLOCK) {
        if (auto* block = dynamic_cast<BlockObject*>(this))
            world->on_block_destroyed(block);
    }
    on_destroy();
    if (in_physics())
        world->dynamics_world->removeRigidBody(body);
    // Whoever points at a character must let go before it is deleted.
    if (type == OBJECT_CHARACTER) {
        if (auto* character = dynamic_cast<Character*>(this))
            world->forget_character(character);
    }
}

void WorldObject::enable_collision_callback() {
    collision_callback = true;
}

// Without contact response Bullet still reports contacts but pushes nothing apart, which is how
// projectiles and nodes pass through what they touch.
void WorldObject::set_contact_response(bool response) {
    if (body == nullptr)
        return;
    int flags = body->getCollisionFlags();
    if (response)
        flags &= ~btCollisionObject::CF_NO_CONTACT_RESPONSE;
    else
        flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    body->setCollisionFlags(flags);
}

void WorldObject::set_enabled(bool enabled) {
    if (body != nullptr)
        body->forceActivationState(enabled ? ACTIVE_TAG : DISABLE_SIMULATION);
}

// A body that is not in the dynamics world is simply added with the new filter.
void WorldObject::set_filter(int group, int mask) {
    if (body == nullptr || destroyed)
        return;
    if (in_physics())
        world->dynamics_world->removeRigidBody(body);
    world->dynamics_world->addRigidBody(body, group, mask);
}

bool WorldObject::in_physics() const {
    return body != nullptr && body->getBroadphaseHandle() != nullptr;
}

// The motion state holds the transform Bullet interpolates between substeps; the body holds the
// transform of the last substep.
glm::vec3 WorldObject::get_center(bool interpolated) {
    if (body == nullptr)
        return glm::vec3(0.0f);
    if (interpolated) {
        btTransform transform;
        motion_state->getWorldTransform(transform);
        return to_glm(transform.getOrigin());
    }
    return to_glm(body->getWorldTransform().getOrigin());
}

// For example, (0,0,10) on an unrotated body whose origin is at (100,0,0) gives (100,0,10).
glm::vec3 WorldObject::get_transform(const glm::vec3& local) {
    if (body == nullptr)
        return local;
    btTransform transform;
    motion_state->getWorldTransform(transform);
    return to_glm(transform * to_bt(local));
}

glm::mat4 WorldObject::get_matrix() {
    if (body == nullptr)
        return glm::mat4(1.0f);
    btTransform transform;
    motion_state->getWorldTransform(transform);
    float values[16];
    // Bullet writes the matrix column by column, the order make_mat4 reads.
    transform.getOpenGLMatrix(values);
    return glm::make_mat4(values);
}

void WorldObject::refresh_aabb() {
    // The world refreshes only moving bodies' boxes, and only in a substep;
    // a query before the next one must find the body where it now is.
    if (in_physics())
        world->dynamics_world->updateSingleAabb(body);
}

void WorldObject::set_position(const glm::vec3& position, bool body_only) {
    if (body == nullptr || !is_finite(position))
        return;
    btTransform transform = body->getWorldTransform();
    // The offset is added back so that the position is in the same terms as get_position.
    transform.setOrigin(to_bt(position + shape_offset));
    body->setCenterOfMassTransform(transform);
    if (!body_only)
        motion_state->setWorldTransform(transform);
    refresh_aabb();
}

void WorldObject::set_velocity(const glm::vec3& velocity) {
    if (body != nullptr && is_finite(velocity))
        body->setLinearVelocity(to_bt(velocity));
}

glm::vec3 WorldObject::get_velocity() {
    if (body == nullptr)
        return glm::vec3(0.0f);
    return to_glm(body->getLinearVelocity());
}

void WorldObject::apply_central_impulse(const glm::vec3& impulse) {
    if (body != nullptr && is_finite(impulse))
        body->applyCentralImpulse(to_bt(impulse));
}

void WorldObject::set_angular_velocity(const glm::vec3& velocity) {
    if (body != nullptr && is_finite(velocity))
        body->setAngularVelocity(to_bt(velocity));
}

glm::vec3 WorldObject::get_angular_velocity() {
    if (body == nullptr)
        return glm::vec3(0.0f);
    return to_glm(body->getAngularVelocity());
}

void WorldObject::set_gravity(const glm::vec3& gravity) {
    if (body != nullptr && is_finite(gravity))
        body->setGravity(to_bt(gravity));
}

glm::quat WorldObject::get_rotation(bool interpolated) {
    if (body == nullptr)
        return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    if (interpolated) {
        btTransform transform;
        motion_state->getWorldTransform(transform);
        return to_glm(transform.getRotation());
    }
    return to_glm(body->getWorldTransform().getRotation());
}

void WorldObject::set_rotation(const glm::quat& rotation) {
    if (body == nullptr || !is_finite(rotation))
        return;
    // Unlike set_position, the motion state is not written, so get_rotation(true) keeps the old
    // rotation until Bullet writes the motion state again.
    btTransform transform = body->getWorldTransform();
    // btQuaternion takes x, y, z, w, the reverse of glm's order.
    transform.setRotation(btQuaternion(rotation.x, rotation.y, rotation.z, rotation.w));
    body->setCenterOfMassTransform(transform);
    refresh_aabb();
}

void WorldObject::set_euler_rotation(float yaw, float pitch, float roll) {
    btQuaternion rotation;
    rotation.setEuler(yaw, pitch, roll);
    set_rotation(to_glm(rotation));
}

ModelObject::ModelObject(World* world, VoxelFile* voxel, const glm::vec3& position, float scale)
    : WorldObject(world, OBJECT_MODEL), voxel(voxel), scale(scale), polygon_offset(0.75f) {
    // rand() is drawn only by the client, whose drawing needs it, so the
    // server's random sequence does not depend on the props.
    if (!world->is_server())
        polygon_offset = float(std::rand()) / 2147483648.0f * 0.5f + 0.5f;
    CollisionShape* model_shape = nullptr;
    if (voxel != nullptr)
        model_shape = voxel->get_shape(scale);
    // get_shape gives null for an invalid scale as well as for no voxel; dropping the voxel keeps
    // it set only when the shape came from it.
    if (model_shape == nullptr) {
        this->voxel = nullptr;
        model_shape = get_missing_model_shape();
    }
    initialize(model_shape, position, 0.0f, 0.5f, 0.0f, GROUP_STATIC, MASK_STATIC);
    idle = true;
}

void ModelObject::update(float) {}

BlockObject::BlockObject(World* world, const glm::vec3& position, const RGBColor& color)
    : WorldObject(world, OBJECT_BLOCK), color(color) {
    // One box, built on first use, is shared by every block.
    static BoxShape shape(BLOCK_SIZE);
    initialize(&shape, position, 0.0f, 0.5f, 0.0f, GROUP_STATIC | GROUP_BLOCK, MASK_STATIC);
    world->add_block(this);
    idle = true;
}

void BlockObject::update(float) {}

BlockObject::~BlockObject() {
    world->remove_block(this);
}

int truncate_damage(float amount) {
    if (!std::isfinite(amount))
        return 0;
    float limit = 1.0e9f;
    return int(std::fmax(-limit, std::fmin(limit, amount)));
}

// The sum is taken in 64 bits, so 2e9 + 1e9 = 3e9 is clamped to 2e9 instead of wrapping.
int add_damage(int value, int amount) {
    long long total = (long long)value + amount;
    return int(std::max(-2000000000LL, std::min(2000000000LL, total)));
}

void BlockObject::apply_damage(float amount, WorldObject*) {
    damage = add_damage(damage, truncate_damage(amount));
}

int BlockObject::get_index() {
    return world->get_block_index(this);
}

RGBColor BlockObject::get_draw_color() const {
    RGBColor shade = color;
    // Damage 2 gives a factor of 0.85, damage 6 (a destroyed block) 0.55; negative damage gives a
    // factor above 1.
    shade.multiply(1.0f - 0.075f * float(damage));
    return shade;
}

Node::Node(World* world, const glm::vec3& position) : WorldObject(world, OBJECT_NODE) {
    // A static body without contact response: other bodies pass through it, and it never moves.
    initialize(&common_entity_shape, position, 0.0f, 0.5f, 0.0f, GROUP_ENTITY, MASK_ENTITY);
    set_contact_response(false);
    idle = true;
}

void Node::update(float) {}

// One 4-unit box is shared by every bullet and rocket.
static CollisionShape* get_projectile_shape() {
    static BoxShape shape(4.0f);
    return &shape;
}

Bullet::Bullet(World* world, const glm::vec3& origin, const glm::vec3& direction, Character* owner)
    : WorldObject(world, OBJECT_BULLET), owner(owner) {
    glm::vec3 unit(0.0f);
    normalize_direction(direction, unit);
    // The shot starts 2 units ahead of the origin; with a zero unit vector it starts at the origin
    // and stays there. Gravity and velocity are set only after initialize has added the body.
    initialize(get_projectile_shape(), origin + unit * 2.0f, 1.0f, 1.0f, 0.0f, GROUP_PROJECTILE,
               MASK_PROJECTILE);
    set_contact_response(false);
    set_gravity(glm::vec3(0.0f));
    set_velocity(unit * 1000.0f);
    enable_collision_callback();
}

void Bullet::update(float step) {
    lifetime -= step;
    if (lifetime <= 0.0f && !destroyed)
        destroy();
}

// on_hit may itself destroy the bullet, hence the check before destroy().
void Bullet::on_collision(WorldObject* other, btManifoldPoint&, bool) {
    if (other == owner)
        return;
    on_hit(other);
    if (!destroyed)
        destroy();
}

void Bullet::on_character_destroyed(Character* character) {
    if (owner == character)
        owner = nullptr;
}

void Bullet::on_hit(WorldObject*) {}

Rocket::Rocket(World* world, const glm::vec3& origin, const glm::vec3& direction, Character* owner)
    : WorldObject(world, OBJECT_ROCKET), owner(owner) {
    glm::vec3 unit(0.0f);
    normalize_direction(direction, unit);
    initialize(get_projectile_shape(), origin + unit * 4.0f, 1.0f, 1.0f, 0.0f, GROUP_PROJECTILE,
               MASK_PROJECTILE);
    set_contact_response(false);
    // The upward 100 units/s against a gravity of 100 units/s² is spent after 1 s: with direction
    // (1,0,0) the velocity starts at (1000,0,100) and the rocket has then risen 50 units above its
    // line.
    set_gravity(glm::vec3(0.0f, 0.0f, -100.0f));
    set_velocity(unit * 1000.0f + glm::vec3(0.0f, 0.0f, 100.0f));
    enable_collision_callback();
}

void Rocket::update(float step) {
    lifetime -= step;
    if (lifetime <= 0.0f && !destroyed)
        destroy();
}

// A rocket ends on its first contact with anything but its owner.
void Rocket::on_collision(WorldObject* other, btManifoldPoint&, bool) {
    if (other == owner || destroyed)
        return;
    destroy();
}

void Rocket::on_character_destroyed(Character* character) {
    if (owner == character)
        owner = nullptr;
}

glm::quat Rocket::get_rotation() {
    glm::vec3 direction;
    // A rocket at rest has no direction to point along and keeps the identity rotation.
    if (!normalize_direction(get_velocity(), direction))
        return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    return look_at(direction);
}

} // namespace World
