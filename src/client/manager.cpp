/*
 * Runs the client. The GameManager constructor brings up PhysicsFS, the config, a GLFW window with
 * its GL context, ambient occlusion resources at graphics level 1, audio, assets and fonts; run
 * then calls update until done is set. Each update swaps in any pending screen, polls events,
 * advances time, audio and the screen, then draws. The free callbacks forward events through
 * global_manager to the manager and on to the current screen. Mouse positions are flipped and
 * scaled from window pixels to the canvas, and post_process redraws the finished frame through the
 * ambient occlusion shader.
 */
#include "client/manager.h"

#include "audio/audio_manager.h"
#include "client/assets.h"
#include "client/config.h"
#include "client/draw.h"
#include "client/gl_state.h"
#include "client/scene.h"
#include "client/shader.h"
#include "protocol/debug.h"
#include "protocol/network.h"
#include "protocol/number.h"
#include "protocol/timer.h"
#include "text/fonts.h"
#include "world/map.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <physfs.h>

GameManager* global_manager = nullptr;

int cursor_to_int(double value) {
    // NaN maps to 0, and values past either end of the int range map to that end; the int cast
    // then truncates toward zero, so -3.7 becomes -3.
    if (std::isnan(value))
        return 0;
    if (value <= double(INT_MIN))
        return INT_MIN;
    if (value >= double(INT_MAX))
        return INT_MAX;
    return int(value);
}

void transform_mouse(int window_width, int window_height, int display_width, int display_height,
                     int& x, int& y) {
    // In double, so that a cursor far outside the window cannot overflow.
    y = cursor_to_int(double(window_height) - double(y));
    // Window pixels were asked for, so only the flip applies.
    if (display_width == -1 && display_height == -1)
        return;
    if (display_width == window_width && display_height == window_height)
        return;
    // A minimised window has no area to scale from.
    if (window_width <= 0 || window_height <= 0)
        return;
    // Scaling happens after the flip: a 1600 x 1200 window shown as 800 x 600 takes cursor (400,
    // 200) to (400, 1000) and then to (200, 500).
    x = cursor_to_int(std::trunc(double(display_width) / double(window_width) * double(x)));
    y = cursor_to_int(std::trunc(double(display_height) / double(window_height) * double(y)));
}

std::string default_server_host() {
    const char* host = std::getenv("ZK_SERVER_HOST");
    if (host != nullptr && host[0] != '\0')
        return host;
    return "127.0.0.1";
}

StartAddress parse_command_line(int argc, const char* const* argv,
                                const std::string& default_host) {
    StartAddress address;
    // No argument, or more than one, leaves join false, so the main menu comes first.
    if (argc != 2) {
        address.host = default_host;
        address.port = DEFAULT_PORT;
        return address;
    }
    address.join = true;
    std::string text = argv[1];
    // Drops the first five characters; an argument of five characters or fewer leaves an empty
    // host.
    text = text.size() > 5 ? text.substr(5) : std::string();
    size_t colon = text.find(':');
    if (colon == std::string::npos) {
        address.host = text;
        address.port = DEFAULT_PORT;
    } else {
        // Only the first colon splits, so the port text is everything after it.
        address.host = text.substr(0, colon);
        // Only the low 16 bits are kept: "host:70000" is port 4464.
        address.port = uint16_t(string_to_int(text.substr(colon + 1), 0));
    }
    return address;
}

void _button_callback(GLFWwindow*, int key, int, int action, int) {
    if (global_manager == nullptr)
        return;
    // Held keys repeat only for Backspace, which text fields delete with.
    if (action == GLFW_REPEAT && key != GLFW_KEY_BACKSPACE)
        return;
    global_manager->on_key(key, action != GLFW_RELEASE);
}

// Only a press counts as pressed; a release or any other action reports false.
void _mouse_callback(GLFWwindow*, int button, int action, int) {
    if (global_manager != nullptr)
        global_manager->on_mouse_key(button, action == GLFW_PRESS);
}

void _mouse_move_callback(GLFWwindow*, double x, double y) {
    if (global_manager != nullptr)
        global_manager->on_mouse_move(cursor_to_int(x), cursor_to_int(y));
}

void _mouse_scroll_callback(GLFWwindow*, double x, double y) {
    if (global_manager != nullptr)
        global_manager->on_mouse_scroll(x, y);
}

void _char_callback(GLFWwindow*, unsigned int code) {
    // Only ASCII code points pass, each as a one-character string; other characters are dropped.
    if (global_manager != nullptr && code < 128)
        global_manager->on_text(std::string(1, char(code)));
}

void _resize_callback(GLFWwindow*, int width, int height) {
    if (global_manager != nullptr)
        global_manager->on_resize(width, height);
}

void _error_callback(int code, const char* description) {
    std::cout << "Window error (" << code << "): " << (description ? description : "") << std::endl;
}

GameManager::GameManager() {
    // Mounts the data directory at the virtual path data, appended to the search path. A failure
    // prints and start-up goes on.
    if (!PHYSFS_mount("data", "data", 1))
        print_filesystem_error("data");
    if (!PHYSFS_setWriteDir("."))
        print_filesystem_error(".");

    // The config is read before the window is made, because the window's sample count and swap
    // interval come from it.
    config = new ConfigFile("config.txt");

    // Set before glfwInit, so that glfwInit's own failures are printed too.
    glfwSetErrorCallback(_error_callback);
    if (!glfwInit())
        std::exit(1);
    zk_init_time();

    if (config->samples != 0)
        glfwWindowHint(GLFW_SAMPLES, config->samples);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    window = glfwCreateWindow(800, 600, "Zandrel Korvash", nullptr, nullptr);
    if (window == nullptr) {
        std::cout << "Could not create window" << std::endl;
        glfwTerminate();
        std::exit(1);
    }
    // The context must be current before any GL call and before GLEW is initialised below.
    glfwMakeContextCurrent(window);
    glfwSwapInterval(config->vsync ? 1 : 0);

    set_client_gl_state();
    // Props drawn by this program get polygon offsets of their own.
    MapObject::pick_polygon_offsets = true;

    glewInit();

    // The shader entry points are GL 2.0 functions, which GLEW leaves null
    // below 2.0 even where the driver lists the ARB extensions: such a GL
    // counts as lacking the first of them.
    const char* missing = nullptr;
    if (!GLEW_ARB_vertex_shader)
        missing = "GL_ARB_vertex_shader";
    else if (!GLEW_ARB_fragment_shader)
        missing = "GL_ARB_fragment_shader";
    else if (!GLEW_VERSION_2_0)
        missing = "GL_ARB_vertex_shader";
    if (missing != nullptr) {
        std::cout << "OpenGL extension '" << missing << "' not supported." << std::endl;
        std::cout << "Not all OpenGL extensions supported. Setting graphics level to minimum"
                  << std::endl;
        config->graphics = 0;
    }

    // Each callback checks global_manager, which main sets only after this constructor returns.
    glfwSetMouseButtonCallback(window, _mouse_callback);
    glfwSetCursorPosCallback(window, _mouse_move_callback);
    glfwSetKeyCallback(window, _button_callback);
    glfwSetCharCallback(window, _char_callback);
    glfwSetScrollCallback(window, _mouse_scroll_callback);
    glfwSetWindowSizeCallback(window, _resize_callback);

    if (config->graphics == 1) {
        load_shaders();
        // The two samplers name the units that post_process copies the colour and depth into.
        if (ssao_shader->linked) {
            ssao_shader->bind();
            ssao_shader->uniform("color_texture", 0);
            ssao_shader->uniform("depth_texture", 1);
            Shader::unbind();
        }
        // Only names and sampling are set here; on_resize below gives the textures storage at the
        // window size.
        glGenTextures(1, &ssao_color_texture);
        glBindTexture(GL_TEXTURE_2D, ssao_color_texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glGenTextures(1, &ssao_depth_texture);
        glBindTexture(GL_TEXTURE_2D, ssao_depth_texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GL_INTENSITY);
        glBindTexture(GL_TEXTURE_2D, 0);
    }

    set_display_size(800, 600);
    // Called directly to set the fields and allocate the occlusion textures; no screen is current
    // yet.
    on_resize(800, 600);

    audio = new AudioManager(AudioSettings{config->music});

    initialize_assets();
    initialize_fonts();

    last_time = zk_get_time();
    std::srand(unsigned(std::time(nullptr)));
}

void GameManager::run() {
    while (!done)
        update();
    // Closes the audio device, so that its thread does not outlive the
    // program's own shutdown.
    delete audio;
    audio = nullptr;
    // Destroys the window and its context, so no GL call may follow.
    glfwTerminate();
    PHYSFS_deinit();
}

void GameManager::update() {
    // A switch happens only here, before events are polled, so a set_scene from a callback or an
    // update takes effect the next frame. The old screen ends before the new one starts, and the
    // new one's time is reset to 0.
    if (next_scene != nullptr) {
        if (scene != nullptr)
            scene->on_end();
        scene = next_scene;
        next_scene = nullptr;
        scene->time = 0.0;
        scene->on_start();
    }

    glfwPollEvents();

    // The window system's close request stays set, so a screen that refuses
    // is asked again every frame.
    if (quit_requested || glfwWindowShouldClose(window)) {
        quit();
        // A screen that refused leaves done false, and the frame goes on.
        if (done)
            return;
    }
    // Also ends the frame when done was set outside quit.
    if (done)
        return;

    double now = zk_get_time();
    // The time since the last frame; the same dt feeds the screen clock, audio and the screen's
    // update.
    double dt = now - last_time;
    last_time = now;
    if (scene != nullptr)
        scene->time += dt;

    audio->update(float(dt));

    if (scene != nullptr)
        scene->update(float(dt));
    draw();
    glfwSwapBuffers(window);
}

void GameManager::set_scene(Scene* scene) {
    next_scene = scene;
}

void GameManager::quit() {
    // Cleared first, so a refused request is not asked again unless Escape or the window's close
    // flag renews it.
    quit_requested = false;
    if (scene == nullptr || scene->on_quit())
        done = true;
}

void GameManager::draw() {
    // A minimised window has zero size and draws nothing, but the buffers are still swapped.
    if (window_width <= 0 || window_height <= 0 || scene == nullptr)
        return;
    glViewport(0, 0, window_width, window_height);
    glEnable(GL_MULTISAMPLE);
    scene->draw();
    glDisable(GL_MULTISAMPLE);
}

void GameManager::on_key(int key, bool pressed) {
    // Every key event overwrites the request, so an Escape press followed
    // in the same poll by another key event, its own release included,
    // asks nothing.
    quit_requested = key == GLFW_KEY_ESCAPE && pressed;
    if (scene != nullptr)
        scene->on_key(key, pressed);
}

void GameManager::on_mouse_key(int button, bool pressed) {
    if (scene != nullptr)
        scene->on_mouse_key(button, pressed);
}

void GameManager::on_mouse_move(int x, int y) {
    transform_mouse_coordinates(x, y);
    if (scene != nullptr)
        scene->on_mouse_move(x, y);
}

void GameManager::on_mouse_scroll(double x, double y) {
    if (scene != nullptr)
        scene->on_mouse_scroll(x, y);
}

void GameManager::on_text(const std::string& text) {
    if (scene != nullptr)
        scene->on_text(text);
}

void GameManager::on_resize(int width, int height) {
    // The screen hears of the size before the fields change, so during its handler window_width
    // and window_height still hold the old size.
    if (scene != nullptr)
        scene->on_resize(width, height);
    window_width = width;
    window_height = height;
    if (config->graphics != 1)
        return;
    // Storage made here once per size; each frame copies into it.
    glBindTexture(GL_TEXTURE_2D, ssao_color_texture);
    // Null data only reserves storage; the format arguments describe no pixels.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, ssao_depth_texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, width, height, 0, GL_DEPTH_COMPONENT,
                 GL_FLOAT, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (ssao_shader != nullptr && ssao_shader->linked) {
        ssao_shader->bind();
        ssao_shader->uniform("texture_size", float(width), float(height));
        Shader::unbind();
    }
}

void GameManager::transform_mouse_coordinates(int& x, int& y) const {
    transform_mouse(window_width, window_height, display_width, display_height, x, y);
}

void GameManager::get_mouse_pos(int& x, int& y) const {
    double cursor_x = 0.0, cursor_y = 0.0;
    // Reads the cursor now instead of waiting for a move event; the result is in canvas
    // coordinates, like on_mouse_move's.
    glfwGetCursorPos(window, &cursor_x, &cursor_y);
    x = cursor_to_int(cursor_x);
    y = cursor_to_int(cursor_y);
    transform_mouse_coordinates(x, y);
}

void GameManager::set_normal_mouse() {
    glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
}

void GameManager::set_hidden_mouse() {
    glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
}

void GameManager::set_captured_mouse() {
    glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_DISABLED);
}

void GameManager::set_display_size(int width, int height) {
    // Takes effect on the next mouse event or get_mouse_pos; nothing is rescaled here.
    display_width = width;
    display_height = height;
}

void GameManager::resize(int width, int height) {
    glfwSetWindowSize(window, width, height);
}

bool GameManager::ssao_enabled() const {
    return config->graphics == 1 && ssao_shader != nullptr && ssao_shader->linked;
}

void GameManager::post_process(float znear, float zfar) {
    // A program that failed to link would leave the fixed pipeline to draw
    // the copies over the frame.
    if (!ssao_enabled() || window_width <= 0 || window_height <= 0)
        return;
    // Saves the enable bits in GL and in the record, so depth testing, texture enables and
    // blending return to the caller's values at pop_gl_state.
    push_gl_state(GL_ENABLE_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // One unit per window pixel, so the quad below covers the frame exactly.
    glOrtho(0, window_width, 0, window_height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glDisable(GL_DEPTH_TEST);
    glLoadIdentity();

    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, ssao_color_texture);
    // Copies the colour buffer into the texture on unit 0, then the depth buffer into the depth
    // texture on unit 1, both from the window's lower-left corner.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, window_width, window_height);
    glActiveTexture(GL_TEXTURE1);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, ssao_depth_texture);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, window_width, window_height);

    ssao_shader->bind();
    ssao_shader->uniform("znear", znear * 0.02f);
    ssao_shader->uniform("zfar", zfar * 0.02f);

    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // Blending is off so the shaded quad replaces the frame instead of mixing with it.
    set_blend(false);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(0.0f, 0.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(float(window_width), 0.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(float(window_width), float(window_height));
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(0.0f, float(window_height));
    glEnd();
    set_blend(true);

    // Unbinds unit 1 while it is still the active unit; its enable bit comes back with
    // pop_gl_state.
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_TEXTURE_2D);
    Shader::unbind();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    pop_gl_state();
}
