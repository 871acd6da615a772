#pragma once

#include "protocol/color.h"

#include <glm/vec3.hpp>

// Immediate-mode helpers drawn in the caller's matrices. None saves GL
// state: draw_cube leaves the vertex, colour and normal arrays enabled, the
// others leave the current colour at their last colour.

// Makes the colour, with that alpha, the current GL colour; a float alpha
// becomes its byte as float_to_byte gives it.
void set_current_color(const RGBColor& color, unsigned char alpha = 255);
void set_current_color(const RGBColor& color, float alpha);

// The fixed-function state the client sets once its context exists and
// every screen draws on: alpha blending, back faces culled, flat shading,
// both lights on, colours as materials.
void set_client_gl_state();

// Places the two fixed directional lights and the global ambient light in
// the current model-view space; enables neither lighting nor the lights.
void setup_lighting();

// The game world's linear fog, far off in the sand colour, switched on.
void enable_world_fog();

// The box between two corners, one colour, face normals; the z faces carry
// the inward normals the voxel models are lit with.
void draw_cube(float x1, float y1, float z1, float x2, float y2, float z2, unsigned char r,
               unsigned char g, unsigned char b, unsigned char a);
// The cube of edge `size` centred on (x, y, z).
void draw_cube(float x, float y, float z, float size, unsigned char r, unsigned char g,
               unsigned char b, unsigned char a);
void draw_cube(const glm::vec3& min, const glm::vec3& max, unsigned char r, unsigned char g,
               unsigned char b, unsigned char a);
void draw_cube(const glm::vec3& center, float size, unsigned char r, unsigned char g,
               unsigned char b, unsigned char a);

// The 24 interleaved vertices draw_cube sends: position, colour (0-1),
// normal; 10 floats each.
constexpr int CUBE_VERTICES = 24;
constexpr int CUBE_STRIDE = 10;
void build_cube(float out[CUBE_VERTICES * CUBE_STRIDE], float x1, float y1, float z1, float x2,
                float y2, float z2, unsigned char r, unsigned char g, unsigned char b,
                unsigned char a);

// A filled rectangle with corners rounded by `radius`: one polygon of 72
// points, counter-clockwise on a y-up canvas.
void draw_rounded_rect(float x1, float y1, float x2, float y2, unsigned char r, unsigned char g,
                       unsigned char b, unsigned char a, float radius);
void draw_rounded_rect(int x1, int y1, int x2, int y2, unsigned char r, unsigned char g,
                       unsigned char b, unsigned char a, float radius);
void draw_rounded_rect(float x1, float y1, float x2, float y2, const RGBColor& color,
                       unsigned char alpha, float radius);
void draw_rounded_rect(int x1, int y1, int x2, int y2, const RGBColor& color, unsigned char alpha,
                       float radius);

constexpr int ROUNDED_RECT_POINTS = 72;
// The polygon draw_rounded_rect sends, as x, y pairs.
void build_rounded_rect(float out[ROUNDED_RECT_POINTS * 2], float x1, float y1, float x2, float y2,
                        float radius);

// The editors' pointer: a 5 x 5 black square with a 3 x 3 centre in the
// colour, on whole pixels.
void draw_pointer(float x, float y, unsigned char r, unsigned char g, unsigned char b);
void draw_pointer(float x, float y);
