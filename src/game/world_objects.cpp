#include "game/world_objects.h"

#include "client/draw.h"
#include "client/voxel_model.h"
#include "client/world_draw.h"
#include "world/voxel.h"

#include <GL/glew.h>
#include <btBulletDynamicsCommon.h>

namespace Game {

ClientWorld::ClientWorld() : World::World(::World::ROLE_CLIENT) {
    dynamics_world->setDebugDrawer(&debug_draw);
}

::World::ModelObject* ClientWorld::create_prop(VoxelFile* voxel, const glm::vec3& position,
                                               float scale) {
    return new Game::ModelObject(this, voxel, position, scale);
}

ModelObject::ModelObject(World::World* world, VoxelFile* voxel, const glm::vec3& position,
                         float scale)
    : World::ModelObject(world, voxel, position, scale) {
    // The shared constructor drops a voxel it cannot place.
    model = this->voxel == nullptr ? nullptr : get_model(this->voxel);
}

void ModelObject::draw() {
    draw(1.0f);
}

void ModelObject::draw(float alpha) {
    bool opaque = alpha >= 1.0f;
    if (hide && opaque)
        return;
    draw_placed_model(model, get_position(true), scale, polygon_offset, alpha);
}

BlockObject::BlockObject(World::World* world, const glm::vec3& position, const RGBColor& color)
    : World::BlockObject(world, position, color) {}

void BlockObject::draw() {
    RGBColor shade = get_draw_color();
    glPushMatrix();
    multiply_matrix(*this);
    draw_cube(0.0f, 0.0f, 0.0f, World::BLOCK_SIZE, shade.r, shade.g, shade.b, 255);
    glPopMatrix();
}

} // namespace Game
