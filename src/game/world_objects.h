#pragma once

// The client's own world classes: the shared ones plus their drawing, under
// the shared names in namespace Game (the server's are in Server).

#include "world/object.h"
#include "world/world.h"

#include <glm/vec3.hpp>

class VoxelModel;

namespace Game {

// The world of a client game: Bullet reports to the GL debug drawer, and
// the map's props are the client's ModelObject.
class ClientWorld : public World::World {
public:
    ClientWorld();

    ::World::ModelObject* create_prop(VoxelFile* voxel, const glm::vec3& position,
                                      float scale) override;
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

// A built block: a 32-unit cube on the interpolated transform, darker with
// every point of damage.
class BlockObject : public World::BlockObject {
public:
    BlockObject(World::World* world, const glm::vec3& position, const RGBColor& color);

    void draw() override;
};

} // namespace Game
