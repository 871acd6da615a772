/*
 * Mirrors a few fixed-function settings in a file-local record. Each setter changes GL first and
 * then the record. push_gl_state and pop_gl_state keep a stack of records beside GL's attribute
 * stack, so their calls must pair.
 */
#include "client/gl_state.h"

#include <vector>

namespace {

GLStateRecord record;
std::vector<GLStateRecord> saved;

void set_capability(GLenum capability, bool enabled) {
    if (enabled)
        glEnable(capability);
    else
        glDisable(capability);
}

} // namespace

const GLStateRecord& gl_state() {
    return record;
}

void reset_gl_state() {
    // Clears the saved records too, so a pop after a reset only touches GL.
    record = GLStateRecord();
    saved.clear();
}

void set_blend(bool enabled) {
    set_capability(GL_BLEND, enabled);
    record.blend = enabled;
}

void set_blend_function(GLenum source, GLenum destination) {
    glBlendFunc(source, destination);
    record.blend_source = source;
    record.blend_destination = destination;
}

void set_fog(bool enabled) {
    set_capability(GL_FOG, enabled);
    record.fog = enabled;
}

void set_linear_fog(float start, float end) {
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, start);
    glFogf(GL_FOG_END, end);
    record.fog_mode = GL_LINEAR;
    record.fog_start = start;
    record.fog_end = end;
}

void set_culling(bool enabled) {
    set_capability(GL_CULL_FACE, enabled);
    record.cull = enabled;
}

void push_gl_state(GLbitfield mask) {
    glPushAttrib(mask);
    saved.push_back(record);
}

void pop_gl_state() {
    glPopAttrib();
    // With nothing saved, only GL is popped and the record keeps its current values.
    if (!saved.empty()) {
        record = saved.back();
        saved.pop_back();
    }
}
