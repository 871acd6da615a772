/*
 * Clears colour and depth, sets an 800 by 600 orthographic canvas and draws the splash image, if
 * there is one, at its centre.
 */
#include "client/placeholder_scene.h"

#include "client/assets.h"
#include "client/image.h"

#include <GL/glew.h>

void PlaceholderScene::draw() {
    glClearColor(0.16f, 0.20f, 0.28f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The origin is at the bottom left, so (400, 300) is the middle of the canvas.
    glOrtho(0, 800, 0, 600, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if (splash_image != nullptr) {
        glColor4ub(255, 255, 255, 255);
        splash_image->draw(400, 300);
    }
}
