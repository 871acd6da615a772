#include "world/dynamics.h"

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
