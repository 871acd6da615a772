#pragma once

#include "world/map.h"

#include <cstdint>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <memory>
#include <string>
#include <vector>

class btCollisionDispatcher;
class btCollisionObject;
class btDbvtBroadphase;
class btDefaultCollisionConfiguration;
class btDiscreteDynamicsWorld;
class btDynamicsWorld;
class btIDebugDraw;
class btSequentialImpulseConstraintSolver;
class MapObject;
class VoxelFile;

namespace World {

class BlockObject;
class Character;
class Entity;
class ModelObject;
class WorldObject;

enum ObjectType {
    OBJECT_MODEL = 0,
    OBJECT_BLOCK = 1,
    OBJECT_BULLET = 2,
    OBJECT_ROCKET = 3,
    OBJECT_CHARACTER = 4,
    OBJECT_PARTICLE = 5,
    OBJECT_ENTITY = 6,
    OBJECT_NODE = 7,
};

// Used both as a body's group and as its mask: two bodies meet only when
// each one's group bit is in the other's mask.
enum CollisionGroup {
    GROUP_STATIC = 1,
    GROUP_PROJECTILE = 2,
    GROUP_CHARACTER = 4,
    GROUP_RAY = 8,
    GROUP_PARTICLE = 16,
    GROUP_ENTITY = 32,
    // Blocks carry it besides GROUP_STATIC. No mask names it, so it meets
    // nothing by itself; the world keeps the other bodies apart by it.
    GROUP_BLOCK = 64,
};

// Masks of the body kinds.
constexpr int MASK_STATIC =
    GROUP_STATIC | GROUP_PROJECTILE | GROUP_CHARACTER | GROUP_RAY | GROUP_PARTICLE;
constexpr int MASK_PROJECTILE = GROUP_STATIC | GROUP_CHARACTER;
constexpr int MASK_CHARACTER = GROUP_STATIC | GROUP_PROJECTILE | GROUP_RAY | GROUP_ENTITY;
constexpr int MASK_PARTICLE = GROUP_STATIC;
constexpr int MASK_ENTITY = GROUP_CHARACTER;

// Teams are one byte, as on the wire.
constexpr uint8_t TEAM_SPEC = 0;
constexpr uint8_t TEAM_1 = 1;
constexpr uint8_t TEAM_2 = 2;
constexpr uint8_t TEAM_NONE = 255;

// Block edge in world units.
constexpr float BLOCK_SIZE = 32.0f;
constexpr float GRAVITY = -600.0f;
// The fixed physics substep and the most substeps one update may run.
constexpr float SUBSTEP = 1.0f / 60.0f;
constexpr int MAX_SUBSTEPS = 4;

// Which program the world runs in. What must be decided once (impact and
// model-entity damage, ammunition use) happens only in the server's world;
// the client's prints Bullet's warnings and aims past hidden props.
enum WorldRole {
    ROLE_CLIENT,
    ROLE_SERVER,
};

// The Bullet world plus every object in it, stepped in fixed substeps.
// The world owns its objects: they are deleted by its object pass, by
// set_map and by its destructor; nothing else may delete one.
class World {
public:
    explicit World(WorldRole role);
    // Deletes the objects still in the list, then the Bullet world.
    virtual ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Runs as many 1/60 s substeps as fit in the time carried over plus dt,
    // at most MAX_SUBSTEPS; time beyond that is dropped. Returns how many.
    int update(float dt);
    void on_tick(float step);
    static void _on_tick(btDynamicsWorld* dynamics_world, float step);

    // Keeps the characters (each gets on_reset), deletes everything else
    // without entity hooks, then loads the props of the named map. Objects
    // are deleted at once, so callers inside a step (see in_step) must
    // defer it until update has returned.
    void set_map(const std::string& name);
    // The same with a map file already read.
    void set_map(const MapFile& file);

    // Rays never hit entity sensors, nodes or destroyed objects. A ray that
    // starts inside a model (a prop, a model entity, a train) leaves the cell
    // it starts in freely and stops where it enters another of the model's
    // cells. A ray or box with a non-finite coordinate finds nothing.
    WorldObject* test_ray(const glm::vec3& from, const glm::vec3& to, glm::vec3& point,
                          glm::vec3& normal, bool characters);
    WorldObject* test_ray(const glm::vec3& from, const glm::vec3& to, bool characters);
    // Appends every prop on the segment not yet in `out`, in Bullet's order.
    void test_ray(const glm::vec3& from, const glm::vec3& to, std::vector<WorldObject*>& out);
    // Appends every object touching the cube not yet in `out`.
    void test_aabb(const glm::vec3& center, float size, int group, int mask,
                   std::vector<WorldObject*>& out);
    bool can_place_block(const glm::vec3& position);
    // The index-th live block in creation order; destroyed blocks waiting
    // for deletion do not count, so an index names the same block whenever
    // the deletion happens. Null past the end.
    BlockObject* get_block(unsigned index);
    // A static prop for a map object with a model; nothing otherwise.
    void add_object(MapObject* object);

    // Builds the prop for one map entry; a client world returns its own
    // subclass to draw it.
    virtual ModelObject* create_prop(VoxelFile* voxel, const glm::vec3& position, float scale);

    // Calls draw() on every live object in list order.
    void draw();
    // Calls draw() on the objects whose boxes meet the view frustum,
    // particles last (see get_visible); on blocks only when `blocks`.
    void draw(const glm::mat4& view_projection, bool blocks = true);
    // Appends the live objects whose broadphase boxes are not entirely
    // outside the frustum of the matrix: first everything but particles,
    // in tree order, then the particles. Without the blocks, the others
    // come in no particular order, particles last.
    void get_visible(const glm::mat4& view_projection, std::vector<WorldObject*>& out,
                     bool blocks = true);

    // Entity hooks: a server world announces entities through them.
    virtual void on_entity_create(Entity* entity);
    virtual void on_entity_change(Entity* entity);
    virtual void on_entity_destroy(Entity* entity);

    bool is_server() const { return role == ROLE_SERVER; }
    // True while update runs its substeps (contacts and object updates).
    bool in_step() const { return stepping; }
    // Live objects that point at a destroyed character let go of it.
    void forget_character(Character* character);

    WorldRole role;
    std::vector<WorldObject*> objects; // in creation order; owned
    Map map;
    btDiscreteDynamicsWorld* dynamics_world;
    btDbvtBroadphase* broadphase;
    btCollisionDispatcher* dispatcher;
    btSequentialImpulseConstraintSolver* solver;
    btDefaultCollisionConfiguration* collision_configuration;

private:
    friend class BlockObject;
    friend class WorldObject;

    void dispatch_contacts();
    void run_object_pass(float step);
    void delete_doomed();
    // Every object enters the list here, and tells the world when it is
    // destroyed, so that the object pass walks only the objects that do
    // something and deletes the dead without a walk over the whole list.
    void register_object(WorldObject* object);
    void on_object_destroyed(WorldObject* object);
    // Every object with a body but the blocks, so that drawing without the
    // blocks need not walk the broadphase trees that hold them all.
    void list_body(WorldObject* object);
    void unlist_body(WorldObject* object);
    // The live-block count behind get_block and BlockObject::get_index,
    // kept in creation order so both take logarithmic time.
    void add_block(BlockObject* block);
    void on_block_destroyed(BlockObject* block);
    void remove_block(BlockObject* block);
    int get_block_index(const BlockObject* block) const;

    struct Scratch;
    struct BlockIndex;
    std::unique_ptr<Scratch> scratch;
    std::unique_ptr<BlockIndex> block_index;
    std::unique_ptr<btIDebugDraw> warning_drawer;
    btCollisionObject* block_probe = nullptr;
    bool stepping = false;
};

// The six planes of a view-projection matrix's frustum, unnormalised:
// inside is normal . point + offset >= 0 for every plane.
void frustum_planes(const glm::mat4& view_projection, glm::vec4 planes[6]);
// Whether the box lies entirely outside one of the planes.
bool outside_frustum(const glm::vec4 planes[6], const glm::vec3& lo, const glm::vec3& hi);

// A new collision object with a box of half extent 15.9, 0.1 inside a cell,
// so that a neighbouring block does not count as touching it.
btCollisionObject* get_block_object();

} // namespace World

// "data/maps/" + name + ".json".
std::string get_map_path(const std::string& name);
// The rotation that turns +X into the unit vector `direction`.
glm::quat look_at(const glm::vec3& direction);
