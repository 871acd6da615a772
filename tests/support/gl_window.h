#pragma once

// A real window with a compatibility GL context for the client's drawing
// tests, on whatever display the test runs under (tools/with-display starts
// Xvfb with Mesa's llvmpipe when there is none). Pixels are read back with
// glReadPixels; a failing comparison can save what was drawn as a PNG.
// Header-only so that any test folder can include it.

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <string>
#include <unistd.h>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace test_support {

struct Pixel {
    int r = 0, g = 0, b = 0, a = 0;
};

// Benchmarks run by hand may have no display: they start themselves again
// under the tree's tools/with-display, which provides one. Returns only
// when there already is a display.
inline void run_under_display(int argc, char** argv, const char* source_dir) {
    if (std::getenv("DISPLAY") != nullptr)
        return;
    std::string display = std::string(source_dir) + "/tools/with-display";
    std::vector<char*> args;
    args.push_back(&display[0]);
    for (int i = 0; i < argc; i++)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execv(display.c_str(), args.data());
    std::perror("tools/with-display");
    std::exit(1);
}

// Closing the last window unloads Mesa's driver, and whatever its globals
// still pointed to would then show up as leaks under LeakSanitizer. Keeping
// the driver mapped until exit leaves those pointers reachable.
inline void keep_gl_driver_loaded() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "/dri/") != nullptr)
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

class GLWindow {
public:
    // Opens an 800 x 600 window (or the size asked for) with its context
    // current, multisampled when `samples` is not 0, as the game's window is
    // by default. `ok()` is false when no display or GL is available.
    explicit GLWindow(int width = 800, int height = 600, int samples = 0)
        : width(width), height(height) {
        glfwSetErrorCallback([](int code, const char* text) {
            std::fprintf(stderr, "Test window error (%d): %s\n", code, text);
        });
        // A loaded X server now and then refuses a connection or a context;
        // a test only fails when it keeps refusing.
        for (int attempt = 0; attempt < 5 && window == nullptr; attempt++) {
            if (attempt > 0) {
                glfwTerminate();
                usleep(200000);
            }
            if (!glfwInit())
                continue;
            glfwWindowHint(GLFW_VISIBLE, GLFW_TRUE);
            glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
            glfwWindowHint(GLFW_SAMPLES, samples);
            window = glfwCreateWindow(width, height, "zk-test", nullptr, nullptr);
        }
        if (window == nullptr)
            return;
        glfwMakeContextCurrent(window);
        keep_gl_driver_loaded();
        glewExperimental = GL_TRUE;
        glewInit();
        glViewport(0, 0, width, height);
    }
    ~GLWindow() {
        if (window != nullptr)
            glfwDestroyWindow(window);
        glfwTerminate();
    }
    GLWindow(const GLWindow&) = delete;
    GLWindow& operator=(const GLWindow&) = delete;

    bool ok() const { return window != nullptr; }

    // Projection of the 2-D canvas: one unit per pixel, origin bottom left.
    void setup_2d() const {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, width, 0, height, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }

    void clear(float r = 0, float g = 0, float b = 0) const {
        glClearColor(r, g, b, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    // Window pixel (x, y), y upward from the bottom row, of the back buffer.
    Pixel pixel(int x, int y) const {
        unsigned char p[4] = {0, 0, 0, 0};
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return Pixel{p[0], p[1], p[2], p[3]};
    }

    // Whole back buffer, RGBA rows from the bottom.
    std::vector<unsigned char> read_all() const {
        std::vector<unsigned char> data(size_t(width) * height * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
        return data;
    }

    // Writes the back buffer to a PNG (top row first) for a failing test.
    void save_png(const std::string& path) const {
        std::vector<unsigned char> data = read_all();
        stbi_flip_vertically_on_write(1);
        stbi_write_png(path.c_str(), width, height, 4, data.data(), width * 4);
        std::fprintf(stderr, "Saved what was drawn to %s\n", path.c_str());
    }

    // Number of pixels in the rectangle whose colour is within `tolerance`
    // of (r, g, b) in every channel.
    int count_near(int x, int y, int w, int h, int r, int g, int b, int tolerance = 8) const {
        std::vector<unsigned char> data(size_t(w) * h * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
        int count = 0;
        for (size_t i = 0; i < data.size(); i += 4)
            if (std::abs(data[i] - r) <= tolerance && std::abs(data[i + 1] - g) <= tolerance &&
                std::abs(data[i + 2] - b) <= tolerance)
                count++;
        return count;
    }

    GLFWwindow* window = nullptr;
    int width, height;
};

inline bool near(const Pixel& p, int r, int g, int b, int tolerance = 8) {
    return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance &&
           std::abs(p.b - b) <= tolerance;
}

} // namespace test_support

// Tests run under tools/with-display, which always provides a display, so
// a missing context is a failure, never a silent skip.
#define ZK_REQUIRE_GL(window) ASSERT_TRUE((window).ok()) << "no display or GL context"
