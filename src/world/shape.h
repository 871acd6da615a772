#pragma once

#include <glm/vec3.hpp>
#include <vector>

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

// A block of solid cells in grid coordinates: from (x, y, z) on, so many
// cells along each axis.
struct VoxelBox {
    int x, y, z;
    int x_size, y_size, z_size;
};

// The solid cells of a model as boxes that cover each solid cell once and
// no empty cell: a greedy merge along each of the six axis orders, keeping
// the order that needs the fewest boxes.
std::vector<VoxelBox> merge_solid_cells(const VoxelFile& voxel);

// Bullet user index of the compounds that ModelShape builds, whose user
// pointer is the ModelShape: the world's ray test meets their boxes itself.
constexpr int MODEL_SHAPE_INDEX = 0x6d6f64;

// A model at one scale as a compound of the boxes of merge_solid_cells.
// Interior cells are merged too: that is what makes the boxes large, and
// nothing outside a model can tell a solid interior from a shell of
// surface voxels.
class ModelShape : public CollisionShape {
public:
    // Without a voxel the compound has no children.
    ModelShape(VoxelFile* voxel, float scale);
    ~ModelShape() override;

    int get_child_count() const;

    // The edge of one cell: the compound's cells lie on a grid of this
    // size through its origin.
    float cell_size;

private:
    std::vector<btBoxShape*> boxes; // one per distinct box size, shared by its children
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
