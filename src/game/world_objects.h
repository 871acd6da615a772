#pragma once

// The client's own world classes: the shared ones plus their drawing, under
// the shared names in namespace Game (the server's are in Server).

#include "client/block_batch.h"
#include "world/object.h"
#include "world/world.h"

#include <glm/vec3.hpp>

class VoxelModel;

namespace Game {

// The world of a client game: Bullet reports to the GL debug drawer, the
// map's props are the client's ModelObject, and its blocks are drawn
// together from `blocks`.
class ClientWorld : public World::World {
public:
    ClientWorld();
    ~ClientWorld() override;

    ::World::ModelObject* create_prop(VoxelFile* voxel, const glm::vec3& position,
                                      float scale) override;

    // The blocks, then every other object as World's draw does.
    void draw();
    void draw(const glm::mat4& view_projection);

    BlockBatch blocks;
};

// A static prop of the map, drawn from its voxel's display model.
class ModelObject : public World::ModelObject {
public:
    ModelObject(World::World* world, VoxelFile* voxel, const glm::vec3& position, float scale);

    // Nothing while hidden.
    void draw() override;
    // Alpha 1 draws as draw() does; below 1, or while hidden, the faces are
    // drawn immediately with that alpha (the see-through props).
    void draw(float alpha);

    VoxelModel* model; // null without a voxel: nothing is drawn
};

// A built block: a 32-unit cube, darker with every point of damage. In a
// client world its world's batch draws it; elsewhere it draws itself on
// the interpolated transform.
class BlockObject : public World::BlockObject {
public:
    BlockObject(World::World* world, const glm::vec3& position, const RGBColor& color);
    ~BlockObject() override;

    void apply_damage(float amount, World::WorldObject* source) override;
    void on_destroy() override;
    void draw() override;

    BlockBatch* batch; // null outside a client world
};

} // namespace Game
