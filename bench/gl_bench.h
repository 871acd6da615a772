#pragma once

// What the benchmarks that draw share: a real window on whatever display
// there is (Mesa's llvmpipe under tools/with-display, which the program
// starts by itself when there is no display), and the game screen's
// projection and world pass.

#include "client/draw.h"
#include "client/gl_state.h"
#include "figures.h"
#include "support/gl_window.h"
#include "thread_cpu.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cstdio>
#include <ctime>
#include <string>

namespace bench_support {

// The CPU time the calling thread has used, in milliseconds: what a frame
// costs the main thread, apart from waiting on the driver or other processes.
inline double thread_cpu_ms() {
    return thread_cpu_seconds() * 1000.0;
}

// The body of main(): the registered benchmarks with `window` open at
// `width` x `height`. Without a display the program runs itself again under
// `source_dir`/tools/with-display.
inline int run_in_window(int argc, char** argv, const std::string& source_dir,
                         test_support::GLWindow*& window, int width = 800, int height = 600) {
    test_support::run_under_display(argc, argv, source_dir.c_str());
    test_support::GLWindow gl(width, height);
    if (!gl.ok()) {
        std::fprintf(stderr, "No GL context on this display\n");
        return 1;
    }
    window = &gl;
    int status = run_benchmarks(argc, argv);
    window = nullptr;
    return status;
}

// The game screen's projection: 50 degrees vertically, 4:3, 50 to 3000.
inline glm::mat4 game_projection() {
    return glm::perspective(glm::radians(50.0f), 4.0f / 3.0f, 50.0f, 3000.0f);
}

// The client's start-up GL state and the game screen's world pass: lit,
// depth-tested, fogged.
inline void begin_world_frame(const glm::mat4& projection, const glm::mat4& view) {
    set_client_gl_state();
    glClearColor(0.5f, 0.7f, 0.9f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(glm::value_ptr(projection));
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(glm::value_ptr(view));
    setup_lighting();
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    enable_world_fog();
}

// Finished and swapped, so that the clock sees the whole frame.
inline void end_world_frame(test_support::GLWindow& window) {
    set_fog(false);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glfwSwapBuffers(window.window);
    glFinish();
}

} // namespace bench_support
