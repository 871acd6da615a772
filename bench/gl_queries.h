#pragma once

// Counts the GL state queries (glGet*, glIsEnabled) that the code linked
// into this program makes: these definitions take the place of libGL's for
// every caller in the executable and pass each call on. Include it in one
// source file of a benchmark.

#include <GL/glew.h>

#include <dlfcn.h>

namespace bench_support {

inline long gl_queries = 0;

template <class Function> Function next_gl_function(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace bench_support

extern "C" {

void glGetBooleanv(GLenum name, GLboolean* out) {
    static auto next =
        bench_support::next_gl_function<void (*)(GLenum, GLboolean*)>("glGetBooleanv");
    bench_support::gl_queries++;
    next(name, out);
}

void glGetDoublev(GLenum name, GLdouble* out) {
    static auto next = bench_support::next_gl_function<void (*)(GLenum, GLdouble*)>("glGetDoublev");
    bench_support::gl_queries++;
    next(name, out);
}

void glGetFloatv(GLenum name, GLfloat* out) {
    static auto next = bench_support::next_gl_function<void (*)(GLenum, GLfloat*)>("glGetFloatv");
    bench_support::gl_queries++;
    next(name, out);
}

void glGetIntegerv(GLenum name, GLint* out) {
    static auto next = bench_support::next_gl_function<void (*)(GLenum, GLint*)>("glGetIntegerv");
    bench_support::gl_queries++;
    next(name, out);
}

GLboolean glIsEnabled(GLenum capability) {
    static auto next = bench_support::next_gl_function<GLboolean (*)(GLenum)>("glIsEnabled");
    bench_support::gl_queries++;
    return next(capability);
}

} // extern "C"
