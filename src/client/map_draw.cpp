/*
 * Draws map objects for the client: each one is either its voxel model, placed at its position and
 * scale, or a box with its type written above it. draw_map sends every prop, and then every object
 * if asked, through draw_map_object. get_icon loads the object's named icon centred.
 */
#include "client/map_draw.h"

#include "client/draw.h"
#include "client/image.h"
#include "client/voxel_model.h"
#include "text/fonts.h"
#include "world/collision.h"
#include "world/map.h"
#include "world/voxel.h"

#include <GL/glew.h>

void draw_map_object(MapObject& object) {
    // A model that failed to load, or a scale or position that cannot place
    // one, is drawn as the box the queries and the editor's picking use.
    Collision* collision = object.collision;
    if (object.voxel != nullptr && collision != nullptr && collision->type == COLLISION_VOXEL &&
        static_cast<VoxelCollision*>(collision)->places_model()) {
        draw_placed_model(get_model(object.voxel), object.position, object.scale,
                          object.polygon_offset, 1.0f);
        return;
    }
    glm::vec3 min, max;
    object.get_box(min, max);
    // The push keeps the label's translate and scale from reaching later draws.
    glPushMatrix();
    draw_cube(min, max, 20, 20, 147, 255);
    // The label is centred over the box, two units above its top face.
    glTranslatef((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, max.z + 2.0f);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glScalef(0.75f, 0.75f, 0.75f);
    // Without the font, the box is still drawn, just unlabelled.
    if (fixedsys_font != nullptr)
        fixedsys_font->draw_center(object.type, 0, 0);
    glPopMatrix();
}

void draw_map(Map& map, bool objects) {
    for (MapObject* prop : map.props)
        draw_map_object(*prop);
    if (!objects)
        return;
    for (MapObject* object : map.objects)
        draw_map_object(*object);
}

Image* get_icon(const MapObject& object) {
    if (object.icon.empty())
        return nullptr;
    return load_image_center(object.icon, true);
}
