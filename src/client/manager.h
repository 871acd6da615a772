#pragma once

#include "client/scene.h"

#include <cstdint>
#include <string>

struct GLFWwindow;
class AudioManager;
class ConfigFile;

// The client application: window, GL state, the frame loop over the current
// screen and the routing of window events to it. One instance lives for the
// whole run; global_manager points to it for the window callbacks.
class GameManager {
public:
    // Brings the client up: file system, configuration, window, GL state,
    // the ambient occlusion pass, audio, assets and the font; the program
    // then fills in `scenes`. Ends the process with
    // status 1 when the window system or the window cannot be had.
    GameManager();
    GameManager(const GameManager&) = delete;
    GameManager& operator=(const GameManager&) = delete;

    // Frames until a screen agrees to quit, then shuts the window system
    // and the file system down.
    void run();
    void update();
    // Taken at the start of the next frame; the last request wins.
    void set_scene(Scene* scene);
    void quit();
    void draw();

    void on_key(int key, bool pressed);
    void on_mouse_key(int button, bool pressed);
    // Window pixels, origin top left.
    void on_mouse_move(int x, int y);
    void on_mouse_scroll(double x, double y);
    void on_text(const std::string& text);
    void on_resize(int width, int height);

    // Window pixels (origin top left) to the virtual canvas (bottom left).
    void transform_mouse_coordinates(int& x, int& y) const;
    void get_mouse_pos(int& x, int& y) const;
    void set_normal_mouse();
    void set_hidden_mouse();
    void set_captured_mouse();
    // (-1, -1) reports mouse positions in window pixels.
    void set_display_size(int width, int height);
    // Asks for a new window size; the fields follow when the window has it.
    void resize(int width, int height);
    // Ambient occlusion over what has been drawn, at graphics level 1 with
    // a working shader; near and far are the caller's projection planes.
    void post_process(float znear, float zfar);

    std::string host;
    uint16_t port = 0;
    unsigned int ssao_color_texture = 0;
    unsigned int ssao_depth_texture = 0;
    int window_width = 800;
    int window_height = 600;
    int display_width = 800;
    int display_height = 600;
    GLFWwindow* window = nullptr;
    Scene* scene = nullptr;
    Scene* next_scene = nullptr;
    SceneTable scenes;
    AudioManager* audio = nullptr;
    ConfigFile* config = nullptr;
    double last_time = 0.0;
    bool done = false;
    bool quit_requested = false;

private:
    bool ssao_enabled() const;
};

extern GameManager* global_manager;

// Window callbacks; they reach the manager through global_manager.
void _button_callback(GLFWwindow* window, int key, int scancode, int action, int mods);
void _mouse_callback(GLFWwindow* window, int button, int action, int mods);
void _mouse_move_callback(GLFWwindow* window, double x, double y);
void _mouse_scroll_callback(GLFWwindow* window, double x, double y);
void _char_callback(GLFWwindow* window, unsigned int code);
void _resize_callback(GLFWwindow* window, int width, int height);
void _error_callback(int code, const char* description);

// A cursor coordinate truncated toward zero, held to the int range: a
// captured cursor wanders without bound.
int cursor_to_int(double value);

// Flips a window position to an upward y axis and scales it from the window
// to the display size; -1 x -1 keeps window pixels, and a window without
// area is not scaled.
void transform_mouse(int window_width, int window_height, int display_width, int display_height,
                     int& x, int& y);

// The server the client talks to unless its command line names one: the
// ZK_SERVER_HOST environment setting, else this machine.
std::string default_server_host();

// What the command line asks for. With exactly one argument the game
// screen comes first, with the host (and ":port") that follows the
// argument's first five characters; otherwise the main menu.
struct StartAddress {
    std::string host;
    uint16_t port = 0;
    bool join = false;
};
StartAddress parse_command_line(int argc, const char* const* argv, const std::string& default_host);
