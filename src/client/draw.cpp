/*
 * Fixed-function GL helpers for the client: one-time context state, lights, fog, and immediate
 * draws of cubes, rounded rectangles and the editors' pointer. Cubes and rounded rectangles are
 * first written into arrays by build_cube and build_rounded_rect, and the draw functions send what
 * those builders wrote. During static initialisation the file also sets the C library's allocator
 * thresholds.
 */
#include "client/draw.h"

#include "client/gl_state.h"

#include <GL/glew.h>

#include <cmath>
#include <malloc.h>

namespace {

// Mesa's software GL takes a fresh block of the heap for the vertices of
// every draw and frees it afterwards; with glibc's default trim threshold
// the heap's top went back to the system after each draw, and the next
// draw faulted every page in again, which cost more than the vertex work
// itself. A client keeps up to this much freed memory instead.
constexpr int KEPT_HEAP = 64 << 20;
// Single allocations at least this large are mapped apart from the heap, so vertex blocks below
// this size come from the kept heap.
constexpr int MAPPED_ALLOCATION = 32 << 20;

// Runs during static initialisation, before main, so the thresholds are in place for every draw;
// the flag itself is not read.
[[maybe_unused]] const bool heap_kept = [] {
    mallopt(M_MMAP_THRESHOLD, MAPPED_ALLOCATION);
    mallopt(M_TRIM_THRESHOLD, KEPT_HEAP);
    return true;
}();

} // namespace

void set_current_color(const RGBColor& color, unsigned char alpha) {
    glColor4ub(color.r, color.g, color.b, alpha);
}

void set_current_color(const RGBColor& color, float alpha) {
    set_current_color(color, float_to_byte(alpha));
}

void set_client_gl_state() {
    // Called once a context exists, which starts from GL's defaults; what
    // the record is not told here it takes as GL's default, which only ever
    // costs a model's draw a saving.
    reset_gl_state();
    // Standard alpha blending: result = source × alpha + destination × (1 - alpha).
    set_blend(true);
    set_blend_function(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The depth test is left off here; LEQUAL applies only once a screen enables it, and it lets a
    // second pass at equal depth still pass.
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_DEPTH_TEST);
    set_culling(true);
    glClearDepth(1.0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_LINE_SMOOTH);
    // Flat shading takes one vertex's colour and normal per face, which fits the one-colour faces
    // that build_cube writes.
    glShadeModel(GL_FLAT);
    glEnable(GL_NORMALIZE);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
    glEnable(GL_COLOR_MATERIAL);
    // glColor then sets the ambient and diffuse material of both sides, so colour arrays and
    // set_current_color colour the lit faces.
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
}

void setup_lighting() {
    // A w of 0 makes each light directional; the two directions differ only in the signs of x and
    // y.
    static const GLfloat position0[] = {0.309426f, -0.721995f, -0.618853f, 0.0f};
    static const GLfloat position1[] = {-0.309426f, 0.721995f, -0.618853f, 0.0f};
    static const GLfloat diffuse[] = {0.6f, 0.6f, 0.6f, 1.0f};
    static const GLfloat black[] = {0.0f, 0.0f, 0.0f, 1.0f};
    static const GLfloat ambient[] = {0.6f, 0.6f, 0.6f, 1.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, position0);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    // The lights add no ambient or specular term of their own; the 0.6 global ambient below is the
    // only ambient light.
    glLightfv(GL_LIGHT0, GL_AMBIENT, black);
    glLightfv(GL_LIGHT0, GL_SPECULAR, black);
    glLightfv(GL_LIGHT1, GL_POSITION, position1);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT1, GL_AMBIENT, black);
    glLightfv(GL_LIGHT1, GL_SPECULAR, black);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
}

void enable_world_fog() {
    static const GLfloat fog_color[4] = {0.99f, 0.84f, 0.49f, 1.0f};
    glFogfv(GL_FOG_COLOR, fog_color);
    glFogf(GL_FOG_DENSITY, 0.009f);
    glHint(GL_FOG_HINT, GL_NICEST);
    set_linear_fog(2500.0f, 3000.0f);
    set_fog(true);
}

void build_cube(float out[CUBE_VERTICES * CUBE_STRIDE], float x1, float y1, float z1, float x2,
                float y2, float z2, unsigned char r, unsigned char g, unsigned char b,
                unsigned char a) {
    struct Face {
        float corners[4][3];
        float normal[3];
    };
    // Faces run +y, -y, z2, z1, +x, -x, with four corners each in quad order: 6 × 4 =
    // CUBE_VERTICES.
    const Face faces[6] = {
        {{{x1, y2, z1}, {x1, y2, z2}, {x2, y2, z2}, {x2, y2, z1}}, {0, 1, 0}},
        {{{x1, y1, z1}, {x2, y1, z1}, {x2, y1, z2}, {x1, y1, z2}}, {0, -1, 0}},
        {{{x1, y1, z2}, {x2, y1, z2}, {x2, y2, z2}, {x1, y2, z2}}, {0, 0, -1}},
        {{{x1, y1, z1}, {x1, y2, z1}, {x2, y2, z1}, {x2, y1, z1}}, {0, 0, 1}},
        {{{x2, y1, z1}, {x2, y2, z1}, {x2, y2, z2}, {x2, y1, z2}}, {1, 0, 0}},
        {{{x1, y1, z1}, {x1, y1, z2}, {x1, y2, z2}, {x1, y2, z1}}, {-1, 0, 0}},
    };
    // Bytes become 0-1 floats: 255 gives 1.0 and 128 about 0.502.
    const float color[4] = {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
    float* v = out;
    for (const Face& face : faces) {
        for (const auto& corner : face.corners) {
            v[0] = corner[0];
            v[1] = corner[1];
            v[2] = corner[2];
            v[3] = color[0];
            v[4] = color[1];
            v[5] = color[2];
            v[6] = color[3];
            v[7] = face.normal[0];
            v[8] = face.normal[1];
            v[9] = face.normal[2];
            // Each vertex is 10 floats: position at 0-2, colour at 3-6 and normal at 7-9.
            v += CUBE_STRIDE;
        }
    }
}

void draw_cube(float x1, float y1, float z1, float x2, float y2, float z2, unsigned char r,
               unsigned char g, unsigned char b, unsigned char a) {
    // The vertices live on the stack; GL reads client arrays during glDrawArrays, which returns
    // before they go out of scope.
    float vertices[CUBE_VERTICES * CUBE_STRIDE];
    build_cube(vertices, x1, y1, z1, x2, y2, z2, r, g, b, a);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    const GLsizei stride = CUBE_STRIDE * sizeof(float);
    glVertexPointer(3, GL_FLOAT, stride, vertices);
    glColorPointer(4, GL_FLOAT, stride, vertices + 3);
    glNormalPointer(GL_FLOAT, stride, vertices + 7);
    // GL_QUADS makes each four vertices one face, so 24 vertices give 6 faces.
    glDrawArrays(GL_QUADS, 0, CUBE_VERTICES);
}

void draw_cube(float x, float y, float z, float size, unsigned char r, unsigned char g,
               unsigned char b, unsigned char a) {
    // Half the edge goes each way: x = 10 with size 2 spans 9 to 11.
    float h = size * 0.5f;
    draw_cube(x - h, y - h, z - h, x + h, y + h, z + h, r, g, b, a);
}

void draw_cube(const glm::vec3& min, const glm::vec3& max, unsigned char r, unsigned char g,
               unsigned char b, unsigned char a) {
    draw_cube(min.x, min.y, min.z, max.x, max.y, max.z, r, g, b, a);
}

void draw_cube(const glm::vec3& center, float size, unsigned char r, unsigned char g,
               unsigned char b, unsigned char a) {
    draw_cube(center.x, center.y, center.z, size, r, g, b, a);
}

namespace {

constexpr int ARC_POINTS = 16;

// Unit offsets of one arc: 16 points 0.1 radian apart from the arc's start,
// computed in single precision once.
struct ArcTable {
    float cos_sin[4][ARC_POINTS][2];
    ArcTable() {
        // Each arc starts a quarter turn after the one before, at 270°, 0°, 90° and 180°, in the
        // order build_rounded_rect visits the corners.
        const float starts[4] = {3.0f * float(M_PI) / 2.0f, 0.0f, float(M_PI) / 2.0f, float(M_PI)};
        for (int arc = 0; arc < 4; arc++) {
            float angle = starts[arc];
            for (int i = 0; i < ARC_POINTS; i++) {
                cos_sin[arc][i][0] = std::cos(angle);
                cos_sin[arc][i][1] = std::sin(angle);
                // The last point lies 15 steps, or 1.5 radians, past the start.
                angle += 0.1f;
            }
        }
    }
};

const ArcTable& arc_table() {
    // Built on the first call and kept afterwards.
    static const ArcTable table;
    return table;
}

} // namespace

void build_rounded_rect(float out[ROUNDED_RECT_POINTS * 2], float x1, float y1, float x2, float y2,
                        float radius) {
    const ArcTable& table = arc_table();
    float* p = out;
    auto point = [&p](float x, float y) {
        p[0] = x;
        p[1] = y;
        p += 2;
    };
    auto arc = [&](int index, float cx, float cy) {
        for (int i = 0; i < ARC_POINTS; i++)
            point(cx + radius * table.cos_sin[index][i][0],
                  cy + radius * table.cos_sin[index][i][1]);
    };
    // The outline runs from the y1 edge round through each corner: 4 edges × 2 points + 4 arcs ×
    // 16 points = 72 = ROUNDED_RECT_POINTS.
    point(x1 + radius, y1);
    point(x2 - radius, y1);
    // Centred at (x2 - r, y1 + r) and starting at 270°, arc 0 begins at (x2 - r, y1), where the
    // first edge ended.
    arc(0, x2 - radius, y1 + radius);
    point(x2, y1 + radius);
    point(x2, y2 - radius);
    arc(1, x2 - radius, y2 - radius);
    point(x2 - radius, y2);
    point(x1 + radius, y2);
    arc(2, x1 + radius, y2 - radius);
    point(x1, y2 - radius);
    point(x1, y1 + radius);
    arc(3, x1 + radius, y1 + radius);
}

void draw_rounded_rect(float x1, float y1, float x2, float y2, unsigned char r, unsigned char g,
                       unsigned char b, unsigned char a, float radius) {
    float points[ROUNDED_RECT_POINTS * 2];
    build_rounded_rect(points, x1, y1, x2, y2, radius);
    glColor4ub(r, g, b, a);
    // GL_POLYGON fills the whole outline as one convex shape.
    glBegin(GL_POLYGON);
    for (int i = 0; i < ROUNDED_RECT_POINTS; i++)
        glVertex2f(points[i * 2], points[i * 2 + 1]);
    glEnd();
}

void draw_rounded_rect(int x1, int y1, int x2, int y2, unsigned char r, unsigned char g,
                       unsigned char b, unsigned char a, float radius) {
    draw_rounded_rect(float(x1), float(y1), float(x2), float(y2), r, g, b, a, radius);
}

void draw_rounded_rect(float x1, float y1, float x2, float y2, const RGBColor& color,
                       unsigned char alpha, float radius) {
    draw_rounded_rect(x1, y1, x2, y2, color.r, color.g, color.b, alpha, radius);
}

void draw_rounded_rect(int x1, int y1, int x2, int y2, const RGBColor& color, unsigned char alpha,
                       float radius) {
    draw_rounded_rect(float(x1), float(y1), float(x2), float(y2), color.r, color.g, color.b, alpha,
                      radius);
}

void draw_pointer(float x, float y, unsigned char r, unsigned char g, unsigned char b) {
    // floor puts the square on whole pixels: x = 10.3 gives x0 = floor(7.8) = 7, so the square
    // spans 7 to 12.
    float x0 = std::floor(x - 2.5f);
    float y0 = std::floor(y - 2.5f);
    glBegin(GL_QUADS);
    glColor4ub(0, 0, 0, 255);
    glVertex2f(x0, y0);
    glVertex2f(x0 + 5, y0);
    glVertex2f(x0 + 5, y0 + 5);
    glVertex2f(x0, y0 + 5);
    // The coloured square, inset by one pixel, comes later in the same batch and so lies over the
    // black square's centre.
    glColor4ub(r, g, b, 255);
    glVertex2f(x0 + 1, y0 + 1);
    glVertex2f(x0 + 4, y0 + 1);
    glVertex2f(x0 + 4, y0 + 4);
    glVertex2f(x0 + 1, y0 + 4);
    glEnd();
}

void draw_pointer(float x, float y) {
    draw_pointer(x, y, 255, 255, 255);
}
