#pragma once

// The client's drawing side of the physics world.

#include <LinearMath/btIDebugDraw.h>

namespace World {
class WorldObject;
} // namespace World

// Bullet's debug drawing on immediate-mode GL. The client's worlds are given
// it, but nothing asks Bullet to draw a world: only Bullet's warnings and its
// debug-mode query reach it.
class GLDebugDrawer : public btIDebugDraw {
public:
    using btIDebugDraw::drawLine;
    using btIDebugDraw::drawSphere;
    using btIDebugDraw::drawTriangle;

    void drawLine(const btVector3& from, const btVector3& to, const btVector3& color) override;
    void drawLine(const btVector3& from, const btVector3& to, const btVector3& from_color,
                  const btVector3& to_color) override;
    // A line from the point along the normal.
    void drawContactPoint(const btVector3& point, const btVector3& normal, btScalar distance,
                          int lifetime, const btVector3& color) override;
    void drawTriangle(const btVector3& a, const btVector3& b, const btVector3& c,
                      const btVector3& color, btScalar alpha) override;
    void drawSphere(const btVector3& center, btScalar radius, const btVector3& color) override;
    // Sets the raster position only; no text is drawn.
    void draw3dText(const btVector3& position, const char* text) override;
    // One line on standard output.
    void reportErrorWarning(const char* text) override;
    void setDebugMode(int mode) override { debug_mode = mode; }
    // Wire-frame, whatever was stored.
    int getDebugMode() const override { return DBG_DrawWireframe; }

    int debug_mode = 0;
};

// The one drawer every client world is given.
extern GLDebugDrawer debug_draw;

// Multiplies the current GL matrix by the object's interpolated transform.
void multiply_matrix(World::WorldObject& object);
