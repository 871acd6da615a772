/*
 * Client versions of the shared world classes. A ClientWorld owns a BlockBatch. Each BlockObject
 * created in a ClientWorld registers itself in that batch, updates its colour there after damage,
 * and leaves it when destroyed or deleted. ClientWorld's draw methods draw the batch and then the
 * shared world's objects, while props get the client ModelObject with its display model.
 */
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

ClientWorld::~ClientWorld() {
    // The batch goes before World's destructor deletes the blocks.
    for (::World::WorldObject* object : objects) {
        if (auto* block = dynamic_cast<Game::BlockObject*>(object))
            block->batch = nullptr;
    }
}

void ClientWorld::draw() {
    blocks.draw();
    ::World::World::draw();
}

void ClientWorld::draw(const glm::mat4& view_projection) {
    blocks.draw(view_projection);
    ::World::World::draw(view_projection, false);
}

::World::ModelObject* ClientWorld::create_prop(VoxelFile* voxel, const glm::vec3& position,
                                               float scale) {
    // Map props created by the shared world become the client ModelObject, so they have a display
    // model to draw.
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
    // Hide suppresses only opaque draws. A draw with alpha below 1 still happens while the prop is
    // hidden.
    bool opaque = alpha >= 1.0f;
    if (hide && opaque)
        return;
    draw_placed_model(model, get_position(true), scale, polygon_offset, alpha);
}

BlockObject::BlockObject(World::World* world, const glm::vec3& position, const RGBColor& color)
    : World::BlockObject(world, position, color) {
    // Only a ClientWorld has a batch. In any other world, batch stays null and the block draws
    // itself.
    auto* client_world = dynamic_cast<ClientWorld*>(world);
    batch = client_world != nullptr ? &client_world->blocks : nullptr;
    if (batch != nullptr)
        batch->add(this, get_position(true), get_draw_color());
}

BlockObject::~BlockObject() {
    if (batch != nullptr)
        batch->remove(this);
}

void BlockObject::apply_damage(float amount, World::WorldObject* source) {
    // The base applies the damage first, so get_draw_color already reflects the new damage when
    // the batch colour is set.
    World::BlockObject::apply_damage(amount, source);
    if (batch != nullptr)
        batch->set_color(this, get_draw_color());
}

void BlockObject::on_destroy() {
    if (batch != nullptr)
        batch->remove(this);
}

void BlockObject::draw() {
    // A batched block is drawn by its batch and never on its own.
    if (batch != nullptr)
        return;
    RGBColor shade = get_draw_color();
    glPushMatrix();
    multiply_matrix(*this);
    // A single cube of BLOCK_SIZE in the block's own transform, fully opaque, in the
    // damage-darkened colour.
    draw_cube(0.0f, 0.0f, 0.0f, World::BLOCK_SIZE, shade.r, shade.g, shade.b, 255);
    glPopMatrix();
}

} // namespace Game
