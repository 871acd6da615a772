#include "world/dynamics.h"

#include "world/shape.h"

#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>
#include <algorithm>
#include <new>

namespace World {

namespace {

// Bullet's island bookkeeping over the moving bodies only. What it would
// write into a static body every substep (no island, no solver body) is
// written once, when the body is added.
class MovingIslandManager : public btSimulationIslandManager {
public:
    explicit MovingIslandManager(DynamicsWorld* world) : world(world) {}

    void updateActivationState(btCollisionWorld*, btDispatcher* dispatcher) override {
        int index = 0;
        for (btCollisionObject* object : world->get_moving()) {
            if (!object->isStaticOrKinematicObject())
                object->setIslandTag(index++);
            object->setCompanionId(-1);
            object->setHitFraction(btScalar(1.0));
        }
        initUnionFind(index);
        findUnions(dispatcher, world);
    }

    void storeIslandActivationState(btCollisionWorld*) override {
        btUnionFind& islands = getUnionFind();
        int index = 0;
        for (btCollisionObject* object : world->get_moving()) {
            if (object->isStaticOrKinematicObject()) {
                object->setIslandTag(-1);
                object->setCompanionId(-2);
                continue;
            }
            object->setIslandTag(islands.find(index));
            // Islands name their bodies by their place in Bullet's list.
            islands.getElement(index).m_sz = object->getWorldArrayIndex();
            object->setCompanionId(-1);
            index++;
        }
    }

private:
    DynamicsWorld* world;
};

// Where a segment from `a` by `d`, in a model's frame, is stopped by the
// model's boxes: the fraction along it and the normal of the face it
// crosses there. A segment that starts inside the model leaves the cell it
// starts in freely and stops where it enters another solid cell, as it
// stopped on the shell of surface voxels that models were built from
// before: a muzzle pushed into a wall shoots into the wall, while a blast
// a little way into a floor still sees over it.
class ModelRay {
public:
    ModelRay(const ModelShape* model, const btVector3& a, const btVector3& d)
        : compound(static_cast<const btCompoundShape*>(model->shape)), cell(model->cell_size), a(a),
          d(d) {}

    bool trace(btScalar& fraction, btVector3& normal, int& child) {
        const btDbvt* tree = compound->getDynamicAabbTree();
        if (tree == nullptr || tree->m_root == nullptr)
            return false;
        btScalar from = 0;
        if (contains(tree->m_root, a)) {
            // Out of the starting cell, on the axis whose face comes first.
            btScalar leave = BT_LARGE_FLOAT;
            int axis = 0;
            for (int i = 0; i < 3; i++) {
                if (d[i] == 0)
                    continue;
                btScalar corner = std::floor(a[i] / cell) * cell + (d[i] > 0 ? cell : 0);
                btScalar t = (corner - a[i]) / d[i];
                if (t < leave) {
                    leave = t;
                    axis = i;
                }
            }
            if (leave > 1)
                return false;
            btVector3 past = a + d * leave + d.normalized() * (cell * btScalar(1e-3));
            int next = find(tree->m_root, past);
            if (next >= 0) {
                fraction = leave;
                normal = btVector3(0, 0, 0);
                normal[axis] = d[axis] > 0 ? -1 : 1;
                child = next;
                return true;
            }
            // Out of the model: only what it enters from here on counts.
            from = leave;
        }
        best = BT_LARGE_FLOAT;
        visit(tree->m_root, from);
        if (best_child < 0)
            return false;
        fraction = best;
        child = best_child;
        normal = btVector3(0, 0, 0);
        normal[best_axis] = d[best_axis] > 0 ? -1 : 1;
        return true;
    }

private:
    static bool inside(const btDbvtVolume& volume, const btVector3& point) {
        for (int i = 0; i < 3; i++) {
            if (!(point[i] > volume.Mins()[i] && point[i] < volume.Maxs()[i]))
                return false;
        }
        return true;
    }

    // The box holding `point`, or -1. The tree's leaves are the boxes
    // themselves, unturned.
    static int find(const btDbvtNode* node, const btVector3& point) {
        if (!inside(node->volume, point))
            return -1;
        if (node->isleaf())
            return node->dataAsInt;
        int found = find(node->childs[0], point);
        return found >= 0 ? found : find(node->childs[1], point);
    }

    static bool contains(const btDbvtNode* node, const btVector3& point) {
        return find(node, point) >= 0;
    }

    // The slab test: where the segment's line enters and leaves the box,
    // and the axis it enters across.
    bool slab(const btDbvtVolume& volume, btScalar& enter, btScalar& leave, int& axis) const {
        const btVector3& lo = volume.Mins();
        const btVector3& hi = volume.Maxs();
        enter = -BT_LARGE_FLOAT;
        leave = BT_LARGE_FLOAT;
        axis = -1;
        for (int i = 0; i < 3; i++) {
            if (d[i] == 0) {
                if (a[i] < lo[i] || a[i] > hi[i])
                    return false;
                continue;
            }
            btScalar t1 = (lo[i] - a[i]) / d[i];
            btScalar t2 = (hi[i] - a[i]) / d[i];
            if (t1 > t2)
                std::swap(t1, t2);
            if (t1 > enter) {
                enter = t1;
                axis = i;
            }
            leave = std::min(leave, t2);
        }
        return enter <= leave && axis >= 0;
    }

    // The first box entered at or after `from`.
    void visit(const btDbvtNode* node, btScalar from) {
        btScalar enter, leave;
        int axis;
        if (!slab(node->volume, enter, leave, axis) || leave < from || enter > 1 || enter >= best)
            return;
        if (node->isinternal()) {
            visit(node->childs[0], from);
            visit(node->childs[1], from);
            return;
        }
        // A box the segment is already in (a hair beyond a face it started
        // on, or one it left the model by) is not entered.
        if (enter < from - btScalar(1e-6))
            return;
        best = std::max(enter, from);
        best_axis = axis;
        best_child = node->dataAsInt;
    }

    const btCompoundShape* compound;
    btScalar cell;
    btVector3 a, d;
    btScalar best = BT_LARGE_FLOAT;
    int best_axis = 0;
    int best_child = -1;
};

// Bullet's single-ray broadphase walk, with model shapes traced by ModelRay.
class RayWalk : public btBroadphaseRayCallback {
public:
    RayWalk(const btVector3& from, const btVector3& to, btCollisionWorld::RayResultCallback& result)
        : from(from), to(to), result(result) {
        btVector3 direction = (to - from).normalized();
        for (int i = 0; i < 3; i++) {
            m_rayDirectionInverse[i] =
                direction[i] == btScalar(0) ? btScalar(BT_LARGE_FLOAT) : 1 / direction[i];
            m_signs[i] = m_rayDirectionInverse[i] < 0;
        }
        m_lambda_max = direction.dot(to - from);
    }

    bool process(const btBroadphaseProxy* proxy) override {
        if (result.m_closestHitFraction == btScalar(0))
            return false;
        auto* object = static_cast<btCollisionObject*>(proxy->m_clientObject);
        if (!result.needsCollision(object->getBroadphaseHandle()))
            return true;
        const btCollisionShape* shape = object->getCollisionShape();
        if (shape->getUserIndex() != MODEL_SHAPE_INDEX ||
            shape->getShapeType() != COMPOUND_SHAPE_PROXYTYPE) {
            btTransform start, end;
            start.setIdentity();
            start.setOrigin(from);
            end.setIdentity();
            end.setOrigin(to);
            btCollisionWorld::rayTestSingle(start, end, object, shape, object->getWorldTransform(),
                                            result);
            return true;
        }
        const btTransform& transform = object->getWorldTransform();
        btVector3 a = transform.invXform(from);
        ModelRay ray(static_cast<const ModelShape*>(shape->getUserPointer()), a,
                     transform.invXform(to) - a);
        btScalar fraction;
        btVector3 normal;
        btCollisionWorld::LocalShapeInfo part;
        part.m_shapePart = -1;
        if (ray.trace(fraction, normal, part.m_triangleIndex) &&
            fraction <= result.m_closestHitFraction) {
            btCollisionWorld::LocalRayResult hit(object, &part, transform.getBasis() * normal,
                                                 fraction);
            result.addSingleResult(hit, true);
        }
        return true;
    }

private:
    btVector3 from, to;
    btCollisionWorld::RayResultCallback& result;
};

} // namespace

btBroadphaseProxy* RestingBroadphase::createProxy(const btVector3& aabb_min,
                                                  const btVector3& aabb_max, int shape_type,
                                                  void* user, int group, int mask,
                                                  btDispatcher* dispatcher) {
    // Adding the box found its pairs with the moving bodies already.
    auto* proxy = static_cast<btDbvtProxy*>(btDbvtBroadphase::createProxy(
        aabb_min, aabb_max, shape_type, user, group, mask, dispatcher));
    // Bullet hands every collision object over as the proxy's user.
    auto* object = static_cast<btCollisionObject*>(user);
    if (proxy == nullptr || object == nullptr || !object->isStaticObject())
        return proxy;
    btDbvtProxy*& fresh = m_stageRoots[proxy->stage];
    if (proxy->links[0] != nullptr)
        proxy->links[0]->links[1] = proxy->links[1];
    else
        fresh = proxy->links[1];
    if (proxy->links[1] != nullptr)
        proxy->links[1]->links[0] = proxy->links[0];
    m_sets[0].remove(proxy->leaf);
    proxy->leaf = m_sets[1].insert(btDbvtVolume::FromMM(proxy->m_aabbMin, proxy->m_aabbMax), proxy);
    proxy->stage = STAGECOUNT;
    btDbvtProxy*& resting = m_stageRoots[STAGECOUNT];
    proxy->links[0] = nullptr;
    proxy->links[1] = resting;
    if (resting != nullptr)
        resting->links[0] = proxy;
    resting = proxy;
    return proxy;
}

DynamicsWorld::DynamicsWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                             btConstraintSolver* solver, btCollisionConfiguration* configuration)
    : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, configuration) {
    // The base world owns its island manager and frees it as it made it.
    m_islandManager->~btSimulationIslandManager();
    btAlignedFree(m_islandManager);
    void* memory = btAlignedAlloc(sizeof(MovingIslandManager), 16);
    m_islandManager = new (memory) MovingIslandManager(this);
}

void DynamicsWorld::addCollisionObject(btCollisionObject* object, int group, int mask) {
    btDiscreteDynamicsWorld::addCollisionObject(object, group, mask);
    on_added(object);
}

void DynamicsWorld::removeRigidBody(btRigidBody* body) {
    btDiscreteDynamicsWorld::removeRigidBody(body);
    on_removed(body);
}

void DynamicsWorld::removeCollisionObject(btCollisionObject* object) {
    // The base sends rigid bodies through removeRigidBody.
    if (btRigidBody* body = btRigidBody::upcast(object)) {
        removeRigidBody(body);
        return;
    }
    btDiscreteDynamicsWorld::removeCollisionObject(object);
    on_removed(object);
}

void DynamicsWorld::on_added(btCollisionObject* object) {
    if (object->getWorldArrayIndex() < 0)
        return;
    if (!object->isStaticObject()) {
        moving.push_back(object);
        return;
    }
    object->setIslandTag(-1);
    object->setCompanionId(-2);
    object->setHitFraction(btScalar(1.0));
}

void DynamicsWorld::on_removed(btCollisionObject* object) {
    auto found = std::find(moving.begin(), moving.end(), object);
    if (found != moving.end())
        moving.erase(found);
    unsorted = true;
}

const std::vector<btCollisionObject*>& DynamicsWorld::get_moving() {
    if (unsorted) {
        std::sort(moving.begin(), moving.end(), [](btCollisionObject* a, btCollisionObject* b) {
            return a->getWorldArrayIndex() < b->getWorldArrayIndex();
        });
        unsorted = false;
    }
    return moving;
}

void DynamicsWorld::saveKinematicState(btScalar step) {
    for (btCollisionObject* object : get_moving()) {
        btRigidBody* body = btRigidBody::upcast(object);
        if (body != nullptr && body->getActivationState() != ISLAND_SLEEPING &&
            body->isKinematicObject())
            body->saveKinematicState(step);
    }
}

void DynamicsWorld::updateAabbs() {
    if (m_forceUpdateAllAabbs) {
        btDiscreteDynamicsWorld::updateAabbs();
        return;
    }
    for (btCollisionObject* object : get_moving()) {
        if (object->isActive())
            updateSingleAabb(object);
    }
}

} // namespace World

namespace World {

void DynamicsWorld::rayTest(const btVector3& from, const btVector3& to,
                            RayResultCallback& callback) const {
    // A segment of no length has no direction to walk the trees by.
    if ((to - from).length2() == btScalar(0))
        return;
    RayWalk walk(from, to, callback);
    m_broadphasePairCache->rayTest(from, to, walk);
}

} // namespace World
