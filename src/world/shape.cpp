#include "world/shape.h"

#include "world/voxel.h"

#include <btBulletDynamicsCommon.h>
#include <cmath>

namespace World {

btEmptyShape empty_shape;
BoxShape common_entity_shape(glm::vec3(-20.0f, -20.0f, 0.0f), glm::vec3(20.0f, 20.0f, 20.0f));

CollisionShape::~CollisionShape() {
    delete shape;
}

btCollisionShape* CollisionShape::get_shape(glm::vec3& offset) {
    offset = glm::vec3(0.0f);
    return shape;
}

BoxShape::BoxShape(const glm::vec3& min, const glm::vec3& max)
    : CollisionShape(new btBoxShape(
          btVector3((max.x - min.x) * 0.5f, (max.y - min.y) * 0.5f, (max.z - min.z) * 0.5f))),
      offset((min + max) * 0.5f) {}

BoxShape::BoxShape(float size)
    : CollisionShape(new btBoxShape(btVector3(size * 0.5f, size * 0.5f, size * 0.5f))),
      offset(0.0f) {}

btCollisionShape* BoxShape::get_shape(glm::vec3& offset) {
    offset = this->offset;
    return shape;
}

CapsuleShape::CapsuleShape(float radius, float height)
    : CollisionShape(new btCapsuleShapeZ(radius, height)),
      offset(0.0f, 0.0f, radius + height * 0.5f) {}

btCollisionShape* CapsuleShape::get_shape(glm::vec3& offset) {
    offset = this->offset;
    return shape;
}

CollisionShape* get_missing_model_shape() {
    static BoxShape shape(glm::vec3(-16.0f, -16.0f, 0.0f), glm::vec3(16.0f, 16.0f, 32.0f));
    return &shape;
}

bool is_valid_scale(float scale) {
    return std::isfinite(scale) && scale > 0.0f;
}

ModelShape::ModelShape(VoxelFile* voxel, float scale)
    : CollisionShape(new btCompoundShape(true)), child(nullptr) {
    btCompoundShape* compound = static_cast<btCompoundShape*>(shape);
    float half = scale * 0.5f;
    child = new btBoxShape(btVector3(half, half, half));
    if (voxel == nullptr)
        return;
    static const int neighbours[6][3] = {
        {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1},
    };
    btTransform transform;
    transform.setIdentity();
    for (int x = 0; x < voxel->x_size; x++) {
        for (int y = 0; y < voxel->y_size; y++) {
            for (int z = 0; z < voxel->z_size; z++) {
                if (!voxel->is_solid(x, y, z))
                    continue;
                bool surface = false;
                for (const int* n : neighbours) {
                    if (!voxel->is_solid(x + n[0], y + n[1], z + n[2])) {
                        surface = true;
                        break;
                    }
                }
                if (!surface)
                    continue;
                // In double: the offsets come from files and editors.
                transform.setOrigin(btVector3(btScalar((x + 0.5 + voxel->x_offset) * scale),
                                              btScalar((y + 0.5 + voxel->y_offset) * scale),
                                              btScalar((z + 0.5 + voxel->z_offset) * scale)));
                compound->addChildShape(transform, child);
            }
        }
    }
}

ModelShape::~ModelShape() {
    // The compound does not own its children.
    delete shape;
    shape = nullptr;
    delete child;
}

int ModelShape::get_child_count() const {
    return static_cast<const btCompoundShape*>(shape)->getNumChildShapes();
}

} // namespace World

// Declared with the voxel files; defined here, where the shapes are.
World::ModelShape* VoxelFile::get_shape(float scale) {
    // A NaN key would never be found again and would add a shape per call.
    if (!World::is_valid_scale(scale))
        return nullptr;
    auto found = shapes.find(scale);
    if (found != shapes.end())
        return found->second;
    World::ModelShape* shape = new World::ModelShape(this, scale);
    shapes[scale] = shape;
    return shape;
}
