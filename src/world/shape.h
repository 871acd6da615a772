#pragma once

#include <glm/vec3.hpp>

class btCollisionShape;
class btBoxShape;
class btEmptyShape;
class VoxelFile;

namespace World {

// A Bullet shape plus the offset from an object's origin (its feet or base)
// to the centre of the shape, where the Bullet body sits. Shapes are shared
// between objects and never owned by them.
class CollisionShape {
public:
    explicit CollisionShape(btCollisionShape* shape) : shape(shape) {}
    virtual ~CollisionShape();
    CollisionShape(const CollisionShape&) = delete;
    CollisionShape& operator=(const CollisionShape&) = delete;

    virtual btCollisionShape* get_shape(glm::vec3& offset);

    btCollisionShape* shape; // owned
};

class BoxShape : public CollisionShape {
public:
    BoxShape(const glm::vec3& min, const glm::vec3& max);
    explicit BoxShape(float size);

    btCollisionShape* get_shape(glm::vec3& offset) override;

    glm::vec3 offset;
};

// Upright capsule whose object origin is its bottom.
class CapsuleShape : public CollisionShape {
public:
    CapsuleShape(float radius, float height);

    btCollisionShape* get_shape(glm::vec3& offset) override;

    glm::vec3 offset;
};

// One box per surface voxel of a model at one scale; interior voxels can
// never be touched, so they get none.
class ModelShape : public CollisionShape {
public:
    ModelShape(VoxelFile* voxel, float scale);
    ~ModelShape() override;

    int get_child_count() const;

private:
    btBoxShape* child; // shared by every child of the compound
};

// Whether a model may be placed at this scale: anything else would give
// the broadphase boxes of non-positive or non-finite size.
bool is_valid_scale(float scale);

// Stands in for a model that could not be loaded (or is placed at an
// invalid scale): the 32-unit cube standing on its origin that a map object
// without a model occupies.
CollisionShape* get_missing_model_shape();

// Objects initialised without a shape get this one.
extern btEmptyShape empty_shape;
// The 40 x 40 x 20 sensor standing on the origin of intels, spawn points,
// crates and nodes.
extern BoxShape common_entity_shape;

} // namespace World
