/*
 * Gives MapObject its icon, loaded centred, or null when it names none.
 */
#include "client/image.h"
#include "world/map.h"

Image* MapObject::get_icon() {
    if (icon.empty())
        return nullptr;
    return load_image_center(icon, true);
}
