#pragma once

// The fixed-function state the client's drawing reads back, kept on the
// client's side as well as in GL: a glGet or glIsEnabled costs far more
// than a load, and models read this for every draw. Every change of these
// settings goes through the functions below, which set GL too; culling
// stays on back faces and the front face counter-clockwise, blending adds,
// and fog takes the fragment depth, as GL starts.

#include <GL/glew.h>

struct GLStateRecord {
    bool blend = false;
    GLenum blend_source = GL_ONE;
    GLenum blend_destination = GL_ZERO;
    bool fog = false;
    GLenum fog_mode = GL_EXP;
    float fog_start = 0.0f;
    float fog_end = 1.0f;
    bool cull = false;
};

const GLStateRecord& gl_state();

// For a new context: the record says what GL starts with.
void reset_gl_state();

void set_blend(bool enabled);
void set_blend_function(GLenum source, GLenum destination);
void set_fog(bool enabled);
// Linear fog between the two eye distances; the fog colour is set apart.
void set_linear_fog(float start, float end);
void set_culling(bool enabled);

// glPushAttrib of `mask` with the record saved, and glPopAttrib with the
// record put back: the mask must hold every setting changed in between.
void push_gl_state(GLbitfield mask);
void pop_gl_state();
