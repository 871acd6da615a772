#include "world/world.h"

#include "world/character.h"
#include "world/dynamics.h"
#include "world/entity.h"
#include "world/object.h"
#include "world/shape.h"
#include "world/voxel.h"

#include <algorithm>
#include <btBulletDynamicsCommon.h>
#include <cmath>
#include <cstdio>

namespace World {

namespace {

// The client hears Bullet's warnings (an object whose box overflowed the
// broadphase, for instance); nothing is ever drawn through it.
class WarningDrawer : public btIDebugDraw {
public:
    void drawLine(const btVector3&, const btVector3&, const btVector3&) override {}
    void drawContactPoint(const btVector3&, const btVector3&, btScalar, int,
                          const btVector3&) override {}
    void reportErrorWarning(const char* text) override {
        std::printf("%s\n", text);
        std::fflush(stdout);
    }
    void draw3dText(const btVector3&, const char*) override {}
    void setDebugMode(int mode) override { debug_mode = mode; }
    int getDebugMode() const override { return debug_mode; }

private:
    int debug_mode = 0;
};

WorldObject* get_object(const btCollisionObject* object) {
    return object == nullptr ? nullptr : static_cast<WorldObject*>(object->getUserPointer());
}

// Bullet's own group test, and no pairs between two static bodies: they
// never make contacts, but thousands of touching blocks would otherwise
// fill the pair cache and be walked every substep.
struct StaticPairFilter : public btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override {
        if ((a->m_collisionFilterGroup & b->m_collisionFilterMask) == 0 ||
            (b->m_collisionFilterGroup & a->m_collisionFilterMask) == 0)
            return false;
        auto* object_a = static_cast<btCollisionObject*>(a->m_clientObject);
        auto* object_b = static_cast<btCollisionObject*>(b->m_clientObject);
        return !(object_a->isStaticObject() && object_b->isStaticObject());
    }
};

btVector3 to_bt(const glm::vec3& v) {
    return btVector3(v.x, v.y, v.z);
}

glm::vec3 to_glm(const btVector3& v) {
    return glm::vec3(v.x(), v.y(), v.z());
}

void append_once(std::vector<WorldObject*>& out, WorldObject* object) {
    for (WorldObject* known : out) {
        if (known == object)
            return;
    }
    out.push_back(object);
}

// Where the segment enters the box, as a fraction of it; 2 when it misses.
btScalar entry_fraction(const btVector3& from, const btVector3& to, const btVector3& min,
                        const btVector3& max) {
    btScalar enter = 0.0f, leave = 1.0f;
    for (int axis = 0; axis < 3; axis++) {
        btScalar length = to[axis] - from[axis];
        if (length == 0.0f) {
            if (from[axis] < min[axis] || from[axis] > max[axis])
                return 2.0f;
            continue;
        }
        btScalar near = (min[axis] - from[axis]) / length;
        btScalar far = (max[axis] - from[axis]) / length;
        if (near > far)
            std::swap(near, far);
        enter = std::max(enter, near);
        leave = std::min(leave, far);
        if (enter > leave)
            return 2.0f;
    }
    return enter;
}

// A body can only be hit where the segment is inside its box, and Bullet
// keeps the first of equally near hits; so a body whose box begins well
// beyond the nearest hit so far is passed over before the costly shape
// test. Bullet meets the bodies in tree order, not by distance, and in a
// field of blocks a ray crosses the boxes of many.
constexpr btScalar RAY_ENTRY_SLACK = 0.01f;

struct ClosestRayCallback : public btCollisionWorld::ClosestRayResultCallback {
    ClosestRayCallback(const btVector3& from, const btVector3& to, bool characters,
                       bool skip_hidden)
        : ClosestRayResultCallback(from, to), characters(characters), skip_hidden(skip_hidden) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        if (m_closestHitFraction < 1.0f &&
            entry_fraction(m_rayFromWorld, m_rayToWorld, proxy->m_aabbMin, proxy->m_aabbMax) >
                m_closestHitFraction + RAY_ENTRY_SLACK)
            return false;
        if (skip_hidden && characters) {
            WorldObject* object =
                get_object(static_cast<btCollisionObject*>(proxy->m_clientObject));
            if (object != nullptr && object->type == OBJECT_MODEL) {
                auto* prop = dynamic_cast<ModelObject*>(object);
                if (prop != nullptr && prop->hide)
                    return false;
            }
        }
        return ClosestRayResultCallback::needsCollision(proxy);
    }

    bool characters;
    bool skip_hidden; // client: the aim ray passes through hidden props
};

struct ContactSensorCallback : public btCollisionWorld::ContactResultCallback {
    btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper*, int, int,
                             const btCollisionObjectWrapper*, int, int) override {
        hit = true;
        return 0;
    }

    bool hit = false;
};

struct AABBSensorCallback : public btCollisionWorld::ContactResultCallback {
    AABBSensorCallback(std::vector<WorldObject*>& out, btCollisionObject* query)
        : out(out), query(query) {}

    btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper* a, int, int,
                             const btCollisionObjectWrapper* b, int, int) override {
        const btCollisionObject* other = a->getCollisionObject();
        if (other == query)
            other = b->getCollisionObject();
        WorldObject* object = get_object(other);
        if (object != nullptr)
            append_once(out, object);
        return 0;
    }

    std::vector<WorldObject*>& out;
    btCollisionObject* query;
};

// The k-DOP walk of a broadphase tree over unnormalised planes (inside is
// normal . point + offset >= 0): a node entirely outside one plane is cut
// off, a node entirely inside every plane hands over all its leaves.
class FrustumWalk {
public:
    FrustumWalk(const glm::vec4* planes, std::vector<const btDbvtNode*>& stack,
                std::vector<unsigned>& masks)
        : planes(planes), stack(stack), masks(masks) {}

    template <class Visit> void walk(const btDbvtNode* root, Visit&& visit) {
        if (root == nullptr)
            return;
        const unsigned all = (1u << 6) - 1;
        stack.clear();
        masks.clear();
        stack.push_back(root);
        masks.push_back(0);
        while (!stack.empty()) {
            const btDbvtNode* node = stack.back();
            unsigned mask = masks.back();
            stack.pop_back();
            masks.pop_back();
            if (!classify(node, mask))
                continue;
            if (mask == all || node->isleaf()) {
                leaves(node, visit);
                continue;
            }
            stack.push_back(node->childs[0]);
            masks.push_back(mask);
            stack.push_back(node->childs[1]);
            masks.push_back(mask);
        }
    }

private:
    // False when the box is outside a plane; sets the bit of every plane
    // that it lies entirely inside.
    bool classify(const btDbvtNode* node, unsigned& mask) const {
        const btVector3& lo = node->volume.Mins();
        const btVector3& hi = node->volume.Maxs();
        for (int i = 0; i < 6; i++) {
            if (mask & (1u << i))
                continue;
            const glm::vec4& p = planes[i];
            float far = p.x * (p.x >= 0.0f ? hi.x() : lo.x()) +
                        p.y * (p.y >= 0.0f ? hi.y() : lo.y()) +
                        p.z * (p.z >= 0.0f ? hi.z() : lo.z()) + p.w;
            if (far < 0.0f)
                return false;
            float near = p.x * (p.x >= 0.0f ? lo.x() : hi.x()) +
                         p.y * (p.y >= 0.0f ? lo.y() : hi.y()) +
                         p.z * (p.z >= 0.0f ? lo.z() : hi.z()) + p.w;
            if (near >= 0.0f)
                mask |= 1u << i;
        }
        return true;
    }

    template <class Visit> void leaves(const btDbvtNode* node, Visit& visit) {
        if (node->isinternal()) {
            leaves(node->childs[0], visit);
            leaves(node->childs[1], visit);
        } else {
            visit(node);
        }
    }

    const glm::vec4* planes;
    std::vector<const btDbvtNode*>& stack;
    std::vector<unsigned>& masks;
};

} // namespace

// Lists reused from substep to substep and frame to frame, so neither a
// step nor a drawing allocates once the world has warmed up.
struct World::Scratch {
    struct Manifold {
        WorldObject* a;
        WorldObject* b;
        int begin;
        int end;
    };
    std::vector<Manifold> manifolds;
    btAlignedObjectArray<btManifoldPoint> points;
    std::vector<WorldObject*> pass;

    // The object pass. `updating` holds, in creation order, the objects
    // that get update calls; objects made since the last pass wait in
    // `fresh`. Destroyed objects wait in `doomed` for the pass that deletes
    // them, and the pass deletes them in creation order.
    struct Doomed {
        WorldObject* object;
        bool due; // deleted by the coming (or the current) pass
    };
    std::vector<WorldObject*> updating;
    std::vector<WorldObject*> fresh;
    std::vector<Doomed> doomed;
    std::vector<WorldObject*> dead;
    uint64_t next_serial = 0;
    bool walking = false;
    uint64_t cursor = 0;   // the serial of the object being updated
    uint64_t pass_end = 0; // the first serial made during the pass
    std::vector<WorldObject*> particles;
    std::vector<const btDbvtNode*> nodes;
    std::vector<unsigned> node_masks;
    std::vector<WorldObject*> visible;
    std::vector<WorldObject*> bodies; // with a body, not blocks
    StaticPairFilter pair_filter;
};

// A Fenwick tree over every block in creation order (the order of the
// object list), holding 1 for a live block and 0 for a destroyed one, so
// that a block's index and the block of an index are found in log time.
// Slots of deleted blocks are reclaimed by renumbering once they are many.
struct World::BlockIndex {
    std::vector<BlockObject*> slots; // null once deleted
    std::vector<int> tree;           // 1-based; tree[0] unused
    size_t occupied = 0;             // non-null slots

    static size_t low_bit(size_t i) { return i & (~i + 1); }

    void append(BlockObject* block, int value) {
        slots.push_back(block);
        size_t j = slots.size();
        int sum = value;
        for (size_t k = 1; k < low_bit(j); k <<= 1)
            sum += tree[j - k];
        tree.push_back(sum);
    }

    void add(size_t slot, int delta) {
        for (size_t j = slot + 1; j < tree.size(); j += low_bit(j))
            tree[j] += delta;
    }

    // Live blocks in slots [0, slot).
    int prefix(size_t slot) const {
        int sum = 0;
        for (size_t j = slot; j > 0; j -= low_bit(j))
            sum += tree[j];
        return sum;
    }

    // The slot holding the live block with `index` live blocks before it.
    bool find(unsigned index, size_t& slot) const {
        size_t n = slots.size();
        size_t step = 1;
        while (step * 2 <= n)
            step *= 2;
        size_t position = 0;
        long long remaining = (long long)index + 1;
        for (; step > 0; step >>= 1) {
            if (position + step <= n && tree[position + step] < remaining) {
                position += step;
                remaining -= tree[position];
            }
        }
        if (position >= n)
            return false;
        slot = position;
        return true;
    }

    void rebuild() {
        std::vector<BlockObject*> kept;
        kept.reserve(occupied);
        for (BlockObject* block : slots) {
            if (block != nullptr)
                kept.push_back(block);
        }
        slots.clear();
        tree.assign(1, 0);
        for (BlockObject* block : kept) {
            block->slot = unsigned(slots.size());
            append(block, block->destroyed ? 0 : 1);
        }
    }
};

World::World(WorldRole role) : role(role), scratch(new Scratch()), block_index(new BlockIndex()) {
    block_index->tree.assign(1, 0);
    btDefaultCollisionConstructionInfo info;
    collision_configuration = new btDefaultCollisionConfiguration(info);
    dispatcher = new btCollisionDispatcher(collision_configuration);
    broadphase = new RestingBroadphase();
    solver = new btSequentialImpulseConstraintSolver();
    dynamics_world = new DynamicsWorld(dispatcher, broadphase, solver, collision_configuration);
    // Interpolate ahead of the last substep by the time carried over, so a
    // motion state equals the body right after a whole substep.
    dynamics_world->setLatencyMotionStateInterpolation(false);
    if (role == ROLE_CLIENT) {
        warning_drawer.reset(new WarningDrawer());
        dynamics_world->setDebugDrawer(warning_drawer.get());
    }
    dynamics_world->setGravity(btVector3(0.0f, 0.0f, GRAVITY));
    dynamics_world->setInternalTickCallback(_on_tick, this, false);
    broadphase->getOverlappingPairCache()->setOverlapFilterCallback(&scratch->pair_filter);
    // Only bodies that move get their boxes refreshed; WorldObject refreshes
    // a resting body's box itself when it moves it.
    dynamics_world->setForceUpdateAllAabbs(false);
}

World::~World() {
    while (!objects.empty()) {
        std::vector<WorldObject*> old;
        old.swap(objects);
        for (WorldObject* object : old)
            delete object;
    }
    if (block_probe != nullptr) {
        delete block_probe->getCollisionShape();
        delete block_probe;
    }
    delete dynamics_world;
    delete solver;
    delete broadphase;
    delete dispatcher;
    delete collision_configuration;
}

int World::update(float dt) {
    // A non-finite time would poison Bullet's clock for good.
    if (!std::isfinite(dt) || dt < 0.0f)
        return 0;
    stepping = true;
    int substeps = dynamics_world->stepSimulation(dt, MAX_SUBSTEPS, SUBSTEP);
    stepping = false;
    return substeps;
}

void World::_on_tick(btDynamicsWorld* dynamics_world, float step) {
    static_cast<World*>(dynamics_world->getWorldUserInfo())->on_tick(step);
}

void World::on_tick(float step) {
    dispatch_contacts();
    run_object_pass(step);
}

void World::dispatch_contacts() {
    // Callbacks destroy bodies, and Bullet frees and reorders manifolds when
    // a body leaves, so the contacts are copied out before anyone is told.
    Scratch& s = *scratch;
    s.manifolds.clear();
    s.points.resize(0);
    int count = dispatcher->getNumManifolds();
    for (int i = 0; i < count; i++) {
        btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
        int points = manifold->getNumContacts();
        if (points == 0)
            continue;
        WorldObject* a = get_object(manifold->getBody0());
        WorldObject* b = get_object(manifold->getBody1());
        if (a == nullptr || b == nullptr)
            continue;
        if (!a->collision_callback && !b->collision_callback)
            continue;
        if (a->destroyed || b->destroyed)
            continue;
        int begin = s.points.size();
        for (int j = 0; j < points; j++)
            s.points.push_back(manifold->getContactPoint(j));
        s.manifolds.push_back({a, b, begin, begin + points});
    }
    for (const Scratch::Manifold& m : s.manifolds) {
        WorldObject* a = m.a;
        WorldObject* b = m.b;
        if (a->destroyed || b->destroyed)
            continue;
        if (!a->collision_callback && !b->collision_callback)
            continue;
        for (int j = m.begin; j < m.end; j++) {
            if (a->collision_callback)
                a->on_collision(b, s.points[j], true);
            if (b->collision_callback)
                b->on_collision(a, s.points[j], false);
            if (a->destroyed || b->destroyed)
                break;
        }
    }
}

void World::register_object(WorldObject* object) {
    object->serial = scratch->next_serial++;
    objects.push_back(object);
    scratch->fresh.push_back(object);
}

void World::list_body(WorldObject* object) {
    object->body_slot = scratch->bodies.size();
    scratch->bodies.push_back(object);
}

void World::unlist_body(WorldObject* object) {
    std::vector<WorldObject*>& bodies = scratch->bodies;
    WorldObject* last = bodies.back();
    bodies[object->body_slot] = last;
    last->body_slot = object->body_slot;
    bodies.pop_back();
    object->body_slot = SIZE_MAX;
}

void World::on_object_destroyed(WorldObject* object) {
    // The pass walks in creation order: one destroyed ahead of the walk is
    // deleted by it, one behind it (or made during it) by the next pass.
    Scratch& s = *scratch;
    bool due = !s.walking || (object->serial > s.cursor && object->serial < s.pass_end);
    s.doomed.push_back({object, due});
}

void World::run_object_pass(float step) {
    // Objects made during the pass wait for the next substep; an object
    // destroyed before its turn is deleted in this pass, one destroyed
    // after it in the next.
    Scratch& s = *scratch;
    for (WorldObject* object : s.fresh) {
        if (!object->idle)
            s.updating.push_back(object);
    }
    s.fresh.clear();
    for (Scratch::Doomed& entry : s.doomed)
        entry.due = true;
    std::vector<WorldObject*>& pass = s.pass;
    pass.assign(s.updating.begin(), s.updating.end());
    s.pass_end = s.next_serial;
    s.walking = true;
    for (WorldObject* object : pass) {
        s.cursor = object->serial;
        if (!object->destroyed)
            object->update(step);
    }
    s.walking = false;
    delete_doomed();
}

void World::delete_doomed() {
    Scratch& s = *scratch;
    if (s.doomed.empty())
        return;
    std::vector<WorldObject*>& dead = s.dead;
    dead.clear();
    size_t waiting = 0;
    for (const Scratch::Doomed& entry : s.doomed) {
        if (entry.due)
            dead.push_back(entry.object);
        else
            s.doomed[waiting++] = entry;
    }
    s.doomed.resize(waiting);
    if (dead.empty())
        return;
    auto by_serial = [](const WorldObject* a, const WorldObject* b) {
        return a->serial < b->serial;
    };
    std::sort(dead.begin(), dead.end(), by_serial);
    // One stable compaction of each list from the first of the dead on
    // keeps creation order, which block indices and snapshots depend on.
    // The dead are deleted only afterwards, so no new object can share an
    // address with one of them meanwhile.
    for (std::vector<WorldObject*>* list : {&objects, &s.updating, &s.fresh}) {
        auto start = std::lower_bound(list->begin(), list->end(), dead.front(), by_serial);
        size_t next = 0;
        auto kept = start;
        for (auto it = start; it != list->end(); ++it) {
            // Not every list holds every one of the dead.
            while (next < dead.size() && dead[next]->serial < (*it)->serial)
                next++;
            if (next < dead.size() && dead[next] == *it) {
                next++;
                continue;
            }
            *kept++ = *it;
        }
        list->erase(kept, list->end());
    }
    for (WorldObject* object : dead)
        delete object;
}

void World::set_map(const std::string& name) {
    MapFile file;
    file.read(get_map_path(name));
    set_map(file);
}

void World::set_map(const MapFile& file) {
    std::vector<WorldObject*> old;
    old.swap(objects);
    for (WorldObject* object : old) {
        if (object->type == OBJECT_CHARACTER && !object->destroyed) {
            object->on_reset();
            objects.push_back(object);
        } else {
            delete object;
        }
    }
    // What is left waits for the next pass as if it had just been made.
    scratch->updating.clear();
    scratch->doomed.clear();
    scratch->fresh.assign(objects.begin(), objects.end());
    map.load(file);
    for (MapObject* prop : map.props)
        add_object(prop);
}

void World::add_object(MapObject* object) {
    if (object == nullptr || object->voxel == nullptr)
        return;
    if (!object->is_placeable()) {
        std::printf("Skipping prop \"%s\": invalid scale or position\n", object->model.c_str());
        std::fflush(stdout);
        return;
    }
    create_prop(object->voxel, object->position, object->scale);
}

ModelObject* World::create_prop(VoxelFile* voxel, const glm::vec3& position, float scale) {
    return new ModelObject(this, voxel, position, scale);
}

WorldObject* World::test_ray(const glm::vec3& from, const glm::vec3& to, glm::vec3& point,
                             glm::vec3& normal, bool characters) {
    if (!is_finite(from) || !is_finite(to))
        return nullptr;
    btVector3 start = to_bt(from);
    btVector3 end = to_bt(to);
    ClosestRayCallback callback(start, end, characters, role == ROLE_CLIENT);
    callback.m_collisionFilterGroup = GROUP_RAY;
    callback.m_collisionFilterMask = characters ? GROUP_STATIC | GROUP_CHARACTER : GROUP_STATIC;
    dynamics_world->rayTest(start, end, callback);
    if (!callback.hasHit())
        return nullptr;
    point = to_glm(callback.m_hitPointWorld);
    normal = to_glm(callback.m_hitNormalWorld);
    return get_object(callback.m_collisionObject);
}

WorldObject* World::test_ray(const glm::vec3& from, const glm::vec3& to, bool characters) {
    glm::vec3 point, normal;
    return test_ray(from, to, point, normal, characters);
}

void World::test_ray(const glm::vec3& from, const glm::vec3& to, std::vector<WorldObject*>& out) {
    if (!is_finite(from) || !is_finite(to))
        return;
    btVector3 start = to_bt(from);
    btVector3 end = to_bt(to);
    btCollisionWorld::AllHitsRayResultCallback callback(start, end);
    callback.m_collisionFilterGroup = GROUP_RAY;
    callback.m_collisionFilterMask = GROUP_STATIC;
    dynamics_world->rayTest(start, end, callback);
    for (int i = 0; i < callback.m_collisionObjects.size(); i++) {
        WorldObject* object = get_object(callback.m_collisionObjects[i]);
        if (object != nullptr && object->type == OBJECT_MODEL)
            append_once(out, object);
    }
}

void World::test_aabb(const glm::vec3& center, float size, int group, int mask,
                      std::vector<WorldObject*>& out) {
    if (!is_finite(center) || !std::isfinite(size) || size <= 0.0f)
        return;
    float half = size * 0.5f;
    btBoxShape box(btVector3(half, half, half));
    btCollisionObject query;
    query.setCollisionShape(&box);
    btTransform transform;
    transform.setIdentity();
    transform.setOrigin(to_bt(center));
    query.setWorldTransform(transform);
    AABBSensorCallback callback(out, &query);
    callback.m_collisionFilterGroup = group;
    callback.m_collisionFilterMask = mask;
    dynamics_world->contactTest(&query, callback);
}

bool World::can_place_block(const glm::vec3& position) {
    if (!is_finite(position))
        return false;
    if (block_probe == nullptr)
        block_probe = get_block_object();
    btTransform transform;
    transform.setIdentity();
    transform.setOrigin(to_bt(position));
    block_probe->setWorldTransform(transform);
    ContactSensorCallback callback;
    callback.m_collisionFilterGroup = GROUP_STATIC;
    callback.m_collisionFilterMask = MASK_STATIC;
    dynamics_world->contactTest(block_probe, callback);
    return !callback.hit;
}

BlockObject* World::get_block(unsigned index) {
    size_t slot;
    if (!block_index->find(index, slot))
        return nullptr;
    return block_index->slots[slot];
}

void World::add_block(BlockObject* block) {
    block->slot = unsigned(block_index->slots.size());
    block_index->append(block, 1);
    block_index->occupied++;
}

void World::on_block_destroyed(BlockObject* block) {
    block_index->add(block->slot, -1);
}

void World::remove_block(BlockObject* block) {
    BlockIndex& index = *block_index;
    if (!block->destroyed)
        index.add(block->slot, -1);
    index.slots[block->slot] = nullptr;
    index.occupied--;
    if (index.slots.size() > 1024 && index.occupied < index.slots.size() / 2)
        index.rebuild();
}

int World::get_block_index(const BlockObject* block) const {
    return block_index->prefix(block->slot);
}

void World::draw() {
    for (size_t i = 0; i < objects.size(); i++) {
        WorldObject* object = objects[i];
        if (!object->destroyed)
            object->draw();
    }
}

void World::draw(const glm::mat4& view_projection, bool blocks) {
    std::vector<WorldObject*>& visible = scratch->visible;
    visible.clear();
    get_visible(view_projection, visible, blocks);
    for (WorldObject* object : visible)
        object->draw();
}

void World::get_visible(const glm::mat4& view_projection, std::vector<WorldObject*>& out,
                        bool blocks) {
    glm::vec4 planes[6];
    frustum_planes(view_projection, planes);
    std::vector<WorldObject*>& particles = scratch->particles;
    particles.clear();
    auto visit = [&](const btDbvtNode* leaf) {
        auto* proxy = static_cast<btDbvtProxy*>(leaf->data);
        WorldObject* object = get_object(static_cast<btCollisionObject*>(proxy->m_clientObject));
        if (object == nullptr || object->destroyed)
            return;
        if (object->type == OBJECT_PARTICLE)
            particles.push_back(object);
        else
            out.push_back(object);
    };
    if (blocks) {
        FrustumWalk frustum(planes, scratch->nodes, scratch->node_masks);
        // Bodies that have rested a while sit in the fixed tree, the others
        // in the dynamic one.
        frustum.walk(broadphase->m_sets[1].m_root, visit);
        frustum.walk(broadphase->m_sets[0].m_root, visit);
    } else {
        for (WorldObject* object : scratch->bodies) {
            const btBroadphaseProxy* proxy = object->body->getBroadphaseHandle();
            if (proxy == nullptr || object->destroyed ||
                outside_frustum(planes, to_glm(proxy->m_aabbMin), to_glm(proxy->m_aabbMax)))
                continue;
            if (object->type == OBJECT_PARTICLE)
                particles.push_back(object);
            else
                out.push_back(object);
        }
    }
    out.insert(out.end(), particles.begin(), particles.end());
}

void World::on_entity_create(Entity*) {}

void World::on_entity_change(Entity*) {}

void World::on_entity_destroy(Entity*) {}

void World::forget_character(Character* character) {
    for (size_t i = 0; i < objects.size(); i++) {
        if (objects[i] != character)
            objects[i]->on_character_destroyed(character);
    }
}

void frustum_planes(const glm::mat4& view_projection, glm::vec4 planes[6]) {
    // From the matrix rows (glm indexes column first).
    const glm::mat4& m = view_projection;
    glm::vec4 rows[4];
    for (int i = 0; i < 4; i++)
        rows[i] = glm::vec4(m[0][i], m[1][i], m[2][i], m[3][i]);
    for (int i = 0; i < 3; i++) {
        planes[2 * i] = rows[3] - rows[i];
        planes[2 * i + 1] = rows[3] + rows[i];
    }
}

bool outside_frustum(const glm::vec4 planes[6], const glm::vec3& lo, const glm::vec3& hi) {
    for (int i = 0; i < 6; i++) {
        const glm::vec4& p = planes[i];
        float far = p.x * (p.x >= 0.0f ? hi.x : lo.x) + p.y * (p.y >= 0.0f ? hi.y : lo.y) +
                    p.z * (p.z >= 0.0f ? hi.z : lo.z) + p.w;
        if (far < 0.0f)
            return true;
    }
    return false;
}

btCollisionObject* get_block_object() {
    auto* object = new btCollisionObject();
    object->setCollisionShape(new btBoxShape(btVector3(15.9f, 15.9f, 15.9f)));
    return object;
}

} // namespace World

std::string get_map_path(const std::string& name) {
    return "data/maps/" + name + ".json";
}

glm::quat look_at(const glm::vec3& direction) {
    float yaw = std::atan2(direction.y, direction.x);
    // Rounding may leave a unit vector's z a hair beyond 1.
    float pitch = std::asin(std::fmax(-1.0f, std::fmin(1.0f, -direction.z)));
    return glm::angleAxis(yaw, glm::vec3(0.0f, 0.0f, 1.0f)) *
           glm::angleAxis(pitch, glm::vec3(0.0f, 1.0f, 0.0f));
}
