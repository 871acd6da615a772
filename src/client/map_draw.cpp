#include "client/draw.h"
#include "client/voxel_model.h"
#include "text/fonts.h"
#include "world/collision.h"
#include "world/map.h"
#include "world/voxel.h"

#include <GL/glew.h>

// Whoever draws maps wants every update of a prop to pick a fresh polygon
// offset, so that coincident faces of different props stay apart.
[[maybe_unused]] static const bool polygon_offsets_picked =
    (MapObject::pick_polygon_offsets = true);

void MapObject::draw() {
    // A model that failed to load, or a scale or position that cannot place
    // one, is drawn as the box the queries and the editor's picking use.
    if (voxel != nullptr && collision != nullptr && collision->type == COLLISION_VOXEL &&
        static_cast<VoxelCollision*>(collision)->places_model()) {
        draw_placed_model(voxel->get_model(), position, scale, polygon_offset, 1.0f);
        return;
    }
    glm::vec3 min, max;
    get_box(min, max);
    glPushMatrix();
    draw_cube(min, max, 20, 20, 147, 255);
    glTranslatef((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, max.z + 2.0f);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glScalef(0.75f, 0.75f, 0.75f);
    if (fixedsys_font != nullptr)
        fixedsys_font->draw_center(type, 0, 0);
    glPopMatrix();
}

void Map::draw(bool objects) {
    for (MapObject* prop : props)
        prop->draw();
    if (!objects)
        return;
    for (MapObject* object : this->objects)
        object->draw();
}
