#pragma once

// A fixed scene for the ambient occlusion pass, in the game's units: a
// floor meeting a wall, a block standing on the floor and one floating well
// in front of the wall, each in its own flat colour, seen from above and
// behind as the game's camera sees the world.

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

namespace test_support {

constexpr float ZNEAR = 50.0f, ZFAR = 3000.0f;

inline void quad(float x1, float y1, float z1, float x2, float y2, float z2, float x3, float y3,
                 float z3, float x4, float y4, float z4) {
    glVertex3f(x1, y1, z1);
    glVertex3f(x2, y2, z2);
    glVertex3f(x3, y3, z3);
    glVertex3f(x4, y4, z4);
}

// An axis-aligned box in one flat colour, every face drawn.
inline void box(glm::vec3 a, glm::vec3 b, int r, int g, int bl) {
    glColor3ub(GLubyte(r), GLubyte(g), GLubyte(bl));
    glBegin(GL_QUADS);
    quad(a.x, a.y, a.z, b.x, a.y, a.z, b.x, a.y, b.z, a.x, a.y, b.z);
    quad(a.x, b.y, a.z, a.x, b.y, b.z, b.x, b.y, b.z, b.x, b.y, a.z);
    quad(a.x, a.y, b.z, b.x, a.y, b.z, b.x, b.y, b.z, a.x, b.y, b.z);
    quad(a.x, a.y, a.z, a.x, b.y, a.z, b.x, b.y, a.z, b.x, a.y, a.z);
    quad(a.x, a.y, a.z, a.x, a.y, b.z, a.x, b.y, b.z, a.x, b.y, a.z);
    quad(b.x, a.y, a.z, b.x, b.y, a.z, b.x, b.y, b.z, b.x, a.y, b.z);
    glEnd();
}

constexpr int FLOOR[3] = {120, 120, 120}, WALL[3] = {160, 160, 160}, STANDING[3] = {90, 90, 200},
              FLOATING[3] = {200, 90, 90};

inline void draw_scene(int width, int height) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glMatrixMode(GL_PROJECTION);
    glm::mat4 projection =
        glm::perspective(glm::radians(60.0f), float(width) / float(height), ZNEAR, ZFAR);
    glLoadMatrixf(glm::value_ptr(projection));
    glMatrixMode(GL_MODELVIEW);
    glm::mat4 view =
        glm::lookAt(glm::vec3(0, -700, 450), glm::vec3(0, 100, 60), glm::vec3(0, 0, 1));
    glLoadMatrixf(glm::value_ptr(view));
    box({-2000, -2000, -20}, {2000, 400, 0}, FLOOR[0], FLOOR[1], FLOOR[2]);
    box({-2000, 400, 0}, {2000, 440, 1500}, WALL[0], WALL[1], WALL[2]);
    box({-100, -100, 0}, {0, 0, 100}, STANDING[0], STANDING[1], STANDING[2]);
    box({250, 100, 250}, {330, 180, 330}, FLOATING[0], FLOATING[1], FLOATING[2]);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
}

} // namespace test_support
