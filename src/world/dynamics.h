#pragma once

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <btBulletDynamicsCommon.h>
#include <vector>

namespace World {

// Bullet's broadphase of two box trees, one for moving and one for resting
// bodies, but a static body's box goes straight into the resting tree.
// Bullet files every new box with the moving ones and moves those that
// stayed put two steps later, all in one go: a step of a second after
// 50,000 blocks are built, and after each single block a hundred steps that
// reshape the whole resting tree. The pairs found are the same; the order in
// which later ones are met follows the trees' shapes.
class RestingBroadphase : public btDbvtBroadphase {
public:
    btBroadphaseProxy* createProxy(const btVector3& aabb_min, const btVector3& aabb_max,
                                   int shape_type, void* user, int group, int mask,
                                   btDispatcher* dispatcher) override;
};

// Bullet's discrete dynamics world, but its walks over every collision
// object in each substep (kinematic state, bounding boxes, simulation
// islands) visit only the bodies that can move. A built world holds tens of
// thousands of static blocks and props, which those walks only ever skip or
// set to the values they already hold.
//
// The moving bodies are walked in the order of Bullet's own object list, so
// every step gives what Bullet's own world would give, to the bit. Static bodies are put to sleep
// by Bullet when they are added and no contact wakes them; one that is
// woken by force would keep its box where it was.
class DynamicsWorld : public btDiscreteDynamicsWorld {
public:
    DynamicsWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                  btConstraintSolver* solver, btCollisionConfiguration* configuration);

    // Bullet adds every body through addCollisionObject.
    void removeRigidBody(btRigidBody* body) override;
    void addCollisionObject(btCollisionObject* object, int group, int mask) override;
    void removeCollisionObject(btCollisionObject* object) override;
    void updateAabbs() override;
    // Bullet's ray test, except that the boxes of model shapes are met
    // exactly (Bullet's convex cast strays by tenths of a unit on long rays
    // and large boxes) and a ray that starts inside a model stops where it
    // enters another of the model's cells (see ModelRay).
    void rayTest(const btVector3& from, const btVector3& to,
                 RayResultCallback& callback) const override;

    // The bodies that are not static, in the order of Bullet's object list.
    const std::vector<btCollisionObject*>& get_moving();

protected:
    void saveKinematicState(btScalar step) override;

private:
    void on_added(btCollisionObject* object);
    void on_removed(btCollisionObject* object);

    std::vector<btCollisionObject*> moving;
    // A removal moves the last object of Bullet's list into the gap, so
    // the order is restored before the next walk.
    bool unsorted = false;
};

} // namespace World
