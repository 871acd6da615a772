#include "world/shape.h"

#include "world/voxel.h"

#include <algorithm>
#include <array>
#include <btBulletDynamicsCommon.h>
#include <cmath>
#include <map>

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

namespace {

// Models beyond this many cells try one axis order only: the others would
// multiply the work of a shape that no shipped model needs.
constexpr size_t ORDER_SEARCH_CELLS = size_t(1) << 21;

// The greedy merge with axes `order` from the outermost to the innermost
// walk: each solid cell not yet covered starts a box, which grows along the
// innermost axis first, then the middle one, then the outermost, as long
// as every cell it takes is solid and uncovered.
void merge_in_order(const VoxelFile& voxel, const int order[3], std::vector<unsigned char>& used,
                    std::vector<VoxelBox>& out) {
    const int size[3] = {voxel.x_size, voxel.y_size, voxel.z_size};
    const size_t stride[3] = {size_t(voxel.y_size) * size_t(voxel.z_size), size_t(voxel.z_size), 1};
    used.assign(voxel.get_cell_count(), 0);
    out.clear();
    const unsigned char* data = voxel.data.data();
    auto free_cell = [&](size_t index) { return data[index] != VOXEL_EMPTY && !used[index]; };
    // Whether the slab one cell beyond `extent` along `axis` is all free.
    auto slab_free = [&](const int start[3], const int extent[3], int axis) {
        if (start[axis] + extent[axis] >= size[axis])
            return false;
        int a = axis == 0 ? 1 : 0;
        int b = axis == 2 ? 1 : 2;
        size_t base = size_t(start[0]) * stride[0] + size_t(start[1]) * stride[1] +
                      size_t(start[2]) * stride[2] + size_t(extent[axis]) * stride[axis];
        for (int i = 0; i < extent[a]; i++) {
            for (int j = 0; j < extent[b]; j++) {
                if (!free_cell(base + size_t(i) * stride[a] + size_t(j) * stride[b]))
                    return false;
            }
        }
        return true;
    };
    int cell[3];
    for (cell[order[0]] = 0; cell[order[0]] < size[order[0]]; cell[order[0]]++) {
        for (cell[order[1]] = 0; cell[order[1]] < size[order[1]]; cell[order[1]]++) {
            for (cell[order[2]] = 0; cell[order[2]] < size[order[2]]; cell[order[2]]++) {
                size_t index =
                    size_t(cell[0]) * stride[0] + size_t(cell[1]) * stride[1] + size_t(cell[2]);
                if (!free_cell(index))
                    continue;
                int extent[3] = {1, 1, 1};
                for (int k = 2; k >= 0; k--) {
                    while (slab_free(cell, extent, order[k]))
                        extent[order[k]]++;
                }
                for (int x = 0; x < extent[0]; x++) {
                    for (int y = 0; y < extent[1]; y++) {
                        size_t row = index + size_t(x) * stride[0] + size_t(y) * stride[1];
                        std::fill_n(used.begin() + std::ptrdiff_t(row), extent[2], 1);
                    }
                }
                out.push_back({cell[0], cell[1], cell[2], extent[0], extent[1], extent[2]});
            }
        }
    }
}

} // namespace

std::vector<VoxelBox> merge_solid_cells(const VoxelFile& voxel) {
    static const int orders[6][3] = {
        {0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0},
    };
    int tries = voxel.get_cell_count() <= ORDER_SEARCH_CELLS ? 6 : 1;
    std::vector<unsigned char> used;
    std::vector<VoxelBox> best, boxes;
    for (int i = 0; i < tries; i++) {
        merge_in_order(voxel, orders[i], used, boxes);
        if (i == 0 || boxes.size() < best.size())
            best.swap(boxes);
    }
    return best;
}

ModelShape::ModelShape(VoxelFile* voxel, float scale)
    : CollisionShape(new btCompoundShape(true)), cell_size(scale) {
    btCompoundShape* compound = static_cast<btCompoundShape*>(shape);
    compound->setUserIndex(MODEL_SHAPE_INDEX);
    compound->setUserPointer(this);
    if (voxel == nullptr)
        return;
    std::map<std::array<int, 3>, btBoxShape*> by_size;
    btTransform transform;
    transform.setIdentity();
    for (const VoxelBox& box : merge_solid_cells(*voxel)) {
        btBoxShape*& child = by_size[{box.x_size, box.y_size, box.z_size}];
        if (child == nullptr) {
            child = new btBoxShape(btVector3(btScalar(box.x_size * 0.5 * scale),
                                             btScalar(box.y_size * 0.5 * scale),
                                             btScalar(box.z_size * 0.5 * scale)));
            boxes.push_back(child);
        }
        // In double: the offsets come from files and editors.
        transform.setOrigin(
            btVector3(btScalar((box.x + box.x_size * 0.5 + voxel->x_offset) * scale),
                      btScalar((box.y + box.y_size * 0.5 + voxel->y_offset) * scale),
                      btScalar((box.z + box.z_size * 0.5 + voxel->z_offset) * scale)));
        compound->addChildShape(transform, child);
    }
}

ModelShape::~ModelShape() {
    // The compound does not own its children.
    delete shape;
    shape = nullptr;
    for (btBoxShape* box : boxes)
        delete box;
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
