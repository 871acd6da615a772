/*
 * Bullet's debug-draw callbacks carried out as immediate-mode GL primitives in whatever matrices
 * and state are current, plus the one shared drawer and a helper that applies a world object's
 * matrix. Each primitive opens and closes its own glBegin/glEnd block, so the callbacks may come
 * in any order between other GL drawing. Colours and normals are set per call and stay in GL's
 * current state afterwards.
 */
#include "client/world_draw.h"

#include "world/object.h"

#include <GL/glew.h>

#include <cmath>
#include <cstdio>
#include <glm/gtc/type_ptr.hpp>

GLDebugDrawer debug_draw;

// Goes through the two-colour overload with both ends the same colour.
void GLDebugDrawer::drawLine(const btVector3& from, const btVector3& to, const btVector3& color) {
    drawLine(from, to, color, color);
}

void GLDebugDrawer::drawLine(const btVector3& from, const btVector3& to,
                             const btVector3& from_color, const btVector3& to_color) {
    glBegin(GL_LINES);
    glColor3f(from_color.x(), from_color.y(), from_color.z());
    glVertex3f(from.x(), from.y(), from.z());
    glColor3f(to_color.x(), to_color.y(), to_color.z());
    glVertex3f(to.x(), to.y(), to.z());
    glEnd();
}

// Distance and lifetime are not used; the segment is one unit long only when the normal has unit
// length.
void GLDebugDrawer::drawContactPoint(const btVector3& point, const btVector3& normal, btScalar, int,
                                     const btVector3& color) {
    btVector3 end = point + normal;
    glBegin(GL_LINES);
    glColor4f(color.x(), color.y(), color.z(), 1.0f);
    glVertex3f(point.x(), point.y(), point.z());
    glVertex3f(end.x(), end.y(), end.z());
    glEnd();
}

void GLDebugDrawer::drawTriangle(const btVector3& a, const btVector3& b, const btVector3& c,
                                 const btVector3& color, btScalar alpha) {
    // Cross product of two edges; for a degenerate triangle it is zero, which is left unnormalised
    // so nothing divides by zero, and that zero vector is sent as the normal.
    btVector3 normal = (b - a).cross(c - a);
    if (normal.length2() > 0.0f)
        normal.normalize();
    glBegin(GL_TRIANGLES);
    glColor4f(color.x(), color.y(), color.z(), alpha);
    glNormal3f(normal.x(), normal.y(), normal.z());
    glVertex3f(a.x(), a.y(), a.z());
    glVertex3f(b.x(), b.y(), b.z());
    glVertex3f(c.x(), c.y(), c.z());
    glEnd();
}

void GLDebugDrawer::drawSphere(const btVector3& center, btScalar radius, const btVector3& color) {
    // Latitude bands from -π/2 to π/2: with 10 bands, band 0 runs from -90° to -72°. Each band is
    // one quad strip of 11 vertex pairs, the last repeating longitude 0 to close the ring. Normals
    // are points on the unit sphere; positions are those scaled by the radius.
    const int bands = 10, slices = 10;
    // Push and pop keep the translation to the centre out of the caller's matrix.
    glPushMatrix();
    glTranslatef(center.x(), center.y(), center.z());
    glColor3f(color.x(), color.y(), color.z());
    for (int i = 0; i < bands; i++) {
        float lat0 = float(M_PI) * (-0.5f + float(i) / bands);
        float lat1 = float(M_PI) * (-0.5f + float(i + 1) / bands);
        float z0 = std::sin(lat0), r0 = std::cos(lat0);
        float z1 = std::sin(lat1), r1 = std::cos(lat1);
        glBegin(GL_QUAD_STRIP);
        for (int j = 0; j <= slices; j++) {
            float lng = 2.0f * float(M_PI) * float(j) / slices;
            float x = std::cos(lng), y = std::sin(lng);
            glNormal3f(x * r0, y * r0, z0);
            glVertex3f(x * r0 * radius, y * r0 * radius, z0 * radius);
            glNormal3f(x * r1, y * r1, z1);
            glVertex3f(x * r1 * radius, y * r1 * radius, z1 * radius);
        }
        glEnd();
    }
    glPopMatrix();
}

void GLDebugDrawer::draw3dText(const btVector3& position, const char*) {
    glRasterPos3f(position.x(), position.y(), position.z());
}

void GLDebugDrawer::reportErrorWarning(const char* text) {
    // Flushed so each message shows at once even when standard output is buffered.
    std::printf("%s\n", text);
    std::fflush(stdout);
}

void multiply_matrix(World::WorldObject& object) {
    glMultMatrixf(glm::value_ptr(object.get_matrix()));
}
