/*
 * Sends an RGBColor to GL as the current colour, with alpha.
 */
#include "protocol/color.h"

#include <GL/glew.h>

void RGBColor::set_current(unsigned char alpha) const {
    glColor4ub(r, g, b, alpha);
}

void RGBColor::set_current(float alpha) const {
    set_current(float_to_byte(alpha));
}
