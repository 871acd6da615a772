#pragma once

// The client's drawing of maps: the editor draws its props and objects
// with these, the game draws its props as world objects instead.

class Image;
class Map;
class MapObject;

// The object's model where it stands, or else its box labelled with its
// type.
void draw_map_object(MapObject& object);
// Every prop in list order, then, when `objects` is set, every object.
void draw_map(Map& map, bool objects);
// The image the game shows for the object; null when it names none.
Image* get_icon(const MapObject& object);
