/*
 * Drives the client's record of GL state through a reset, each setter and two nested push/pop
 * saves. After each step it asks expect_gl_state_recorded whether the record and GL agree.
 */
#include "client/gl_state.h"

#include "client/draw.h"
#include "support/gl_state_check.h"
#include "support/gl_window.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

TEST(GLState, RecordFollowsEverySetterAndTheSavedStates) {
    test_support::GLWindow window;
    ZK_REQUIRE_GL(window);
    // A new context starts from GL's defaults, and so does the record.
    reset_gl_state();
    test_support::expect_gl_state_recorded();
    set_client_gl_state();
    EXPECT_TRUE(gl_state().blend);
    EXPECT_TRUE(gl_state().cull);
    test_support::expect_gl_state_recorded();
    enable_world_fog();
    EXPECT_TRUE(gl_state().fog);
    EXPECT_EQ(gl_state().fog_mode, GLenum(GL_LINEAR));
    test_support::expect_gl_state_recorded();

    // Nested saves put back GL and the record together, whatever changed
    // in between.
    push_gl_state(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_FOG_BIT);
    // The outer save captures the state left by set_client_gl_state and enable_world_fog, with
    // blend and culling on.
    set_blend(false);
    set_culling(false);
    push_gl_state(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_FOG_BIT);
    set_blend(true);
    set_blend_function(GL_ONE, GL_ONE);
    set_linear_fog(10.0f, 20.0f);
    set_fog(false);
    test_support::expect_gl_state_recorded();
    pop_gl_state();
    // The inner pop brings back the blend-off set between the two saves. It also drops
    // set_blend_function(GL_ONE, GL_ONE), so the source factor returns to GL_SRC_ALPHA.
    EXPECT_FALSE(gl_state().blend);
    EXPECT_EQ(gl_state().blend_source, GLenum(GL_SRC_ALPHA));
    // Fog's start of 2500 from enable_world_fog returns because GL_FOG_BIT was saved, discarding
    // the 10 given to set_linear_fog inside the inner save.
    EXPECT_EQ(gl_state().fog_start, 2500.0f);
    test_support::expect_gl_state_recorded();
    pop_gl_state();
    EXPECT_TRUE(gl_state().blend);
    EXPECT_TRUE(gl_state().cull);
    test_support::expect_gl_state_recorded();
    set_fog(false);
}
