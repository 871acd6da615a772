/*
 * Checks through GoogleTest that the client's record of blending, fog and culling state matches
 * what the current GL context reports; a context must be current.
 */
#pragma once

// Compares the client's record of its GL state with what GL itself says.

#include "client/gl_state.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

namespace test_support {

inline void expect_gl_state_recorded() {
    const GLStateRecord& record = gl_state();
    EXPECT_EQ(bool(glIsEnabled(GL_BLEND)), record.blend);
    GLint value = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &value);
    EXPECT_EQ(GLenum(value), record.blend_source);
    // Alpha factors are compared with the same recorded source and destination as RGB, so a
    // separate alpha blend function fails the check.
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &value);
    EXPECT_EQ(GLenum(value), record.blend_source);
    glGetIntegerv(GL_BLEND_DST_RGB, &value);
    EXPECT_EQ(GLenum(value), record.blend_destination);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &value);
    EXPECT_EQ(GLenum(value), record.blend_destination);
    // Blend equation, fog coordinate source, cull mode and winding are not recorded; any code that
    // changes them from these fixed values fails here.
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &value);
    EXPECT_EQ(value, GL_FUNC_ADD);
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &value);
    EXPECT_EQ(value, GL_FUNC_ADD);

    EXPECT_EQ(bool(glIsEnabled(GL_FOG)), record.fog);
    glGetIntegerv(GL_FOG_MODE, &value);
    EXPECT_EQ(GLenum(value), record.fog_mode);
    glGetIntegerv(GL_FOG_COORD_SRC, &value);
    EXPECT_EQ(value, GL_FRAGMENT_DEPTH);
    GLfloat distance = 0.0f;
    glGetFloatv(GL_FOG_START, &distance);
    // Fog distances are compared exactly, with no tolerance.
    EXPECT_EQ(distance, record.fog_start);
    glGetFloatv(GL_FOG_END, &distance);
    EXPECT_EQ(distance, record.fog_end);

    EXPECT_EQ(bool(glIsEnabled(GL_CULL_FACE)), record.cull);
    glGetIntegerv(GL_CULL_FACE_MODE, &value);
    EXPECT_EQ(value, GL_BACK);
    glGetIntegerv(GL_FRONT_FACE, &value);
    EXPECT_EQ(value, GL_CCW);
}

} // namespace test_support
