#pragma once

#include "protocol/color.h"
#include "world/world.h"

#include <cstdint>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

class btCollisionShape;
class btManifoldPoint;
class btRigidBody;
class Image;
class VoxelFile;
struct btDefaultMotionState;

namespace World {

class Character;
class CollisionShape;

// Whether every component is a number and not infinite.
bool is_finite(const glm::vec3& v);
bool is_finite(const glm::quat& q);
// `direction` scaled to unit length; false (and `out` untouched) when it
// is zero or not finite.
bool normalize_direction(const glm::vec3& direction, glm::vec3& out);
// Damage counts in whole points: `amount` truncated toward zero, with
// non-finite amounts counting nothing and sums kept inside int range.
int truncate_damage(float amount);
int add_damage(int value, int amount);

// Every simulated thing: a rigid body in its world. The constructor puts the
// object at the end of the world's list, which owns it from then on;
// destroy() takes it out of the simulation and the world deletes it later.
//
// Until initialize has given it a body, an object ignores every setter and
// its getters read the origin, the identity and zero.
class WorldObject {
public:
    WorldObject(World* world, ObjectType type);
    virtual ~WorldObject();
    WorldObject(const WorldObject&) = delete;
    WorldObject& operator=(const WorldObject&) = delete;

    // Once per substep while not destroyed.
    virtual void update(float step);
    // One contact point, while collision_callback is set; `first` tells
    // whether this object is the first body of Bullet's manifold.
    virtual void on_collision(WorldObject* other, btManifoldPoint& point, bool first);
    // Body origin minus shape_offset; `interpolated` reads the motion state.
    virtual glm::vec3 get_position(bool interpolated);
    virtual void apply_damage(float amount, WorldObject* source);
    // Once, from destroy().
    virtual void on_destroy();
    // From World::set_map for the objects it keeps (characters).
    virtual void on_reset();
    // A character was destroyed: drop every pointer to it, for the
    // character is deleted in a later substep.
    virtual void on_character_destroyed(Character* character);
    // Client drawing.
    virtual void draw();

    // A null shape gives the empty shape and no offset. A non-finite
    // position places the body at the origin.
    void initialize(CollisionShape* shape, const glm::vec3& position, float mass, float friction,
                    float restitution, int group, int mask);
    void destroy();
    void enable_collision_callback();
    void set_contact_response(bool response);
    void set_enabled(bool enabled);
    // Takes the body out of the dynamics world and puts it back with a new
    // filter. Bullet resets a dynamic body's gravity there, so callers set
    // their own gravity afterwards. Nothing for a destroyed object.
    void set_filter(int group, int mask);
    bool in_physics() const;

    glm::vec3 get_center(bool interpolated);
    // A point relative to the body origin, carried into world space by the
    // interpolated transform.
    glm::vec3 get_transform(const glm::vec3& local);
    // The interpolated transform as a column-major matrix, for drawing.
    glm::mat4 get_matrix();
    // Moves the body's centre-of-mass transform, so a frame without a
    // substep keeps the move; `body_only` leaves the interpolated position
    // where it was until the next substep (a static body keeps it).
    void set_position(const glm::vec3& position, bool body_only);
    void set_velocity(const glm::vec3& velocity);
    glm::vec3 get_velocity();
    void apply_central_impulse(const glm::vec3& impulse);
    void set_angular_velocity(const glm::vec3& velocity);
    glm::vec3 get_angular_velocity();
    // Call after the body is in the world: adding a body resets it.
    void set_gravity(const glm::vec3& gravity);
    glm::quat get_rotation(bool interpolated);
    void set_rotation(const glm::quat& rotation);
    // Radians, Bullet's convention: yaw about Y, pitch about X, roll about Z.
    void set_euler_rotation(float yaw, float pitch, float roll);

    World* world;
    ObjectType type;
    bool destroyed = false;
    btRigidBody* body = nullptr;                  // owned
    btCollisionShape* shape = nullptr;            // shared
    btDefaultMotionState* motion_state = nullptr; // owned
    glm::vec3 shape_offset = glm::vec3(0.0f);
    bool collision_callback = false;

protected:
    // Set by the classes whose update is empty and final: the world's object
    // pass passes them by.
    bool idle = false;

private:
    friend class World;
    void refresh_aabb();
    uint64_t serial = 0; // creation order within the world
    // Its place in the world's list of bodies that are not blocks.
    size_t body_slot = SIZE_MAX;
};

// A static prop of the map.
class ModelObject : public WorldObject {
public:
    // Without a voxel, or at an invalid scale, the prop is a 32-unit box.
    ModelObject(World* world, VoxelFile* voxel, const glm::vec3& position, float scale);

    // A prop never changes by itself.
    void update(float step) final;
    void set_hide(bool hide) { this->hide = hide; }

    VoxelFile* voxel;
    float scale;
    // Client drawing: a depth offset in [0.5, 1.0) that keeps coincident
    // faces of props apart; the server draws no random number for it.
    float polygon_offset;
    // The client hides props between camera and player; its aim ray then
    // passes through them.
    bool hide = false;
};

// A built 32-unit block; its position is its centre.
class BlockObject : public WorldObject {
public:
    BlockObject(World* world, const glm::vec3& position, const RGBColor& color);

    // A block never changes by itself.
    void update(float step) final;
    void apply_damage(float amount, WorldObject* source) override;
    bool is_destroyed() const { return damage > 5; }
    // Live blocks before this one in the world's list: the index that
    // World::get_block resolves back to this block.
    int get_index();
    // The colour it is drawn in: darker by 7.5 % per damage point.
    RGBColor get_draw_color() const;

    ~BlockObject() override;

    RGBColor color;
    int damage = 0;

private:
    friend class World;
    unsigned slot = 0; // its place in the world's block count
};

// A waypoint for trains.
class Node : public WorldObject {
public:
    Node(World* world, const glm::vec3& position);

    void update(float step) final;

    Image* icon = nullptr; // client: the editor icon, drawn as a marker
};

// A shot that flies straight at 1000 units/s and hits at most once.
class Bullet : public WorldObject {
public:
    // A zero or non-finite direction gives a shot that does not move.
    Bullet(World* world, const glm::vec3& origin, const glm::vec3& direction, Character* owner);

    void update(float step) override;
    void on_collision(WorldObject* other, btManifoldPoint& point, bool first) override;
    void on_character_destroyed(Character* character) override;
    virtual void on_hit(WorldObject* other);

    float lifetime = 3.0f;
    Character* owner; // null once the shooter is destroyed
};

class Rocket : public WorldObject {
public:
    // A zero or non-finite direction gives a rocket that only rises and falls.
    Rocket(World* world, const glm::vec3& origin, const glm::vec3& direction, Character* owner);

    void update(float step) override;
    void on_collision(WorldObject* other, btManifoldPoint& point, bool first) override;
    void on_character_destroyed(Character* character) override;

    using WorldObject::get_rotation;
    // Points +X along the current velocity.
    glm::quat get_rotation();

    float lifetime = 7.0f;
    Character* owner;
};

} // namespace World
