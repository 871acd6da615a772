#pragma once

#include <glm/vec3.hpp>

class VoxelFile;

enum CollisionType {
    COLLISION_AABB = 0,
    COLLISION_VOXEL = 1,
    COLLISION_RAY = 2,
};

// The side a ray hit: 2 × axis + side, axis 0 = X, 1 = Y, 2 = Z. The side bit
// reads differently per test: the box test sets it when the ray came in
// through the box's high plane, the voxel march when it stepped toward the
// positive axis (through the new cell's low side). A ray straight down is
// face 5 on a box and face 4 on a voxel model; the editors rely on both.
typedef int Face;

// Plain records tagged by their first field, handled through Collision* and
// deleted through their own kind (delete_collision does that).
struct Collision {
    explicit Collision(CollisionType type) : type(type) {}

    CollisionType type;
};

struct AABBCollision : Collision {
    AABBCollision() : Collision(COLLISION_AABB) {}
    AABBCollision(const glm::vec3& min, const glm::vec3& max)
        : Collision(COLLISION_AABB), min(min), max(max) {}

    AABBCollision& set(const glm::vec3& min, const glm::vec3& max);
    const AABBCollision& get_box(glm::vec3& min, glm::vec3& max) const;

    glm::vec3 min, max;
};

struct VoxelCollision : Collision {
    VoxelCollision() : Collision(COLLISION_VOXEL) {}
    VoxelCollision(VoxelFile* voxel, const glm::vec3& position, float scale)
        : Collision(COLLISION_VOXEL), position(position), scale(scale), voxel(voxel) {}

    VoxelCollision& set(VoxelFile* voxel, const glm::vec3& position, float scale);
    // The placed model's box, or the stand-in box when it places no model.
    const VoxelCollision& get_box(glm::vec3& min, glm::vec3& max) const;

    // A record whose model failed to load, or whose scale or position cannot
    // place one, stands for the 32-unit box at its position in every query.
    bool places_model() const;

    glm::vec3 position;
    float scale = 0.0f;
    VoxelFile* voxel = nullptr; // not owned
};

struct RayCollision : Collision {
    RayCollision(const glm::vec3& start, const glm::vec3& direction)
        : Collision(COLLISION_RAY), start(start), direction(direction) {}

    glm::vec3 start;
    glm::vec3 direction; // unit length at every call site
};

void delete_collision(Collision* collision);

// The 32-unit box standing on `position` that represents an object without
// a model.
void get_object_box(const glm::vec3& position, glm::vec3& min, glm::vec3& max);

// Slab test; t is the entry distance, 0 when the origin is inside the box. An
// axis the ray does not move along constrains it only by whether the origin
// lies within that slab.
bool test_ray_aabb(const glm::vec3& origin, const glm::vec3& direction, const glm::vec3& min,
                   const glm::vec3& max, float& t);

// Voxel march: `position` is the minimum corner of the hit cell in world
// space, not where the ray meets it; the cell the ray starts in is never
// reported. No hit for a zero or non-finite direction.
bool raytrace(RayCollision* ray, VoxelCollision* model, glm::vec3& position, Face& face);

// `position` is where the ray enters the box (the start when inside it);
// `face` is written even on a miss. Entry ties go to Z, then Y, then X.
bool raytrace(RayCollision* ray, AABBCollision* box, glm::vec3& position, Face& face);

// Whether the box overlaps a non-empty cell; touching counts only inside.
bool intersects(AABBCollision* box, VoxelCollision* model);
