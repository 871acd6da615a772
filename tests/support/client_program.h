#pragma once

// One run of the real zk-client on a private X server, in a temporary
// working directory: started, watched until its first frame shows, and
// ended with a held Escape. Used by the client's tests and benchmarks;
// include it after GoogleTest (Xlib's macros clash with its names).

#include "support/test_world.h"
#include "support/x_display.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// The main menu's buttons, seen from the window's top-left corner: inside
// the left end of each, clear of its caption.
constexpr int MENU_BUTTON_X = 250;
constexpr int MENU_OFFICIAL_Y = 280;
constexpr int MENU_LOCAL_Y = 345;
constexpr int MENU_EDITOR_Y = 410;

// The red of a menu button over whatever background the menu has.
inline bool is_menu_button(long pixel) {
    if (pixel < 0)
        return false;
    int r = int(pixel >> 16) & 0xff, g = int(pixel >> 8) & 0xff, b = int(pixel) & 0xff;
    return r >= 130 && r <= 180 && g >= 45 && g <= 100 && b >= 45 && b <= 100 && r > g + 50 &&
           r > b + 50;
}

inline bool near_rgb(long pixel, long expected, int tolerance = 3) {
    if (pixel < 0)
        return false;
    for (int shift = 0; shift <= 16; shift += 8) {
        int a = int((pixel >> shift) & 0xff), b = int((expected >> shift) & 0xff);
        if (std::abs(a - b) > tolerance)
            return false;
    }
    return true;
}

class ClientRun {
public:
    explicit ClientRun(const std::vector<std::string>& xvfb_args = {}) : display(xvfb_args) {}

    static std::string program() { return binary_dir() + "/zk-client"; }

    // Links the game's data into the working directory and writes the
    // configuration.
    void use_game_data(const std::string& config) {
        const char* source = std::getenv("ZK_SOURCE_DIR");
        std::filesystem::create_directory_symlink(
            std::string(source ? source : ZK_DEFAULT_SOURCE_DIR) + "/data", dir.file("data"));
        dir.write("config.txt", config);
    }

    // `args` follow the program's name on its command line.
    bool start(const std::vector<std::string>& env = {},
               const std::vector<std::string>& args = {}) {
        if (!display.ok() || dir.path.empty())
            return false;
        // The client keeps its settings, screens and assets until it ends,
        // by design; the library's leaks are checked by the in-process tests.
        const char* asan = std::getenv("ASAN_OPTIONS");
        std::vector<std::string> extra = {display.env(), "ALSOFT_DRIVERS=null",
                                          std::string("ASAN_OPTIONS=") +
                                              (asan ? std::string(asan) + ":" : "") +
                                              "detect_leaks=0"};
        extra.insert(extra.end(), env.begin(), env.end());
        std::vector<std::string> command = {program()};
        command.insert(command.end(), args.begin(), args.end());
        if (!client.start(command, extra, dir.path, dir.file("out.txt"), dir.file("err.txt")))
            return false;
        x.reset(new XClient(display.name));
        return x->display != nullptr;
    }

    // Waits for the window to show the main menu, the first screen; false
    // when the client ended or nothing showed in time.
    bool wait_first_frame(double timeout = 60.0) {
        return wait_until(
                   [this] {
                       if (!client.running())
                           return true;
                       window = x->find_window(client.pid);
                       return window != 0 && menu_showing();
                   },
                   timeout) &&
               client.running();
    }

    // All three menu buttons are on the window.
    bool menu_showing() {
        for (int y : {MENU_OFFICIAL_Y, MENU_LOCAL_Y, MENU_EDITOR_Y})
            if (!is_menu_button(x->pixel(window, MENU_BUTTON_X, y)))
                return false;
        return true;
    }

    // Waits until the window's pixel at (x, y) is near `rgb`; false when
    // the client ended or it did not come in time.
    bool wait_pixel(int px, int py, long rgb, double timeout = 30.0) {
        return wait_until(
                   [&] { return !client.running() || near_rgb(x->pixel(window, px, py), rgb); },
                   timeout) &&
               client.running();
    }

    int xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> command = {"/usr/bin/xdotool"};
        command.insert(command.end(), args.begin(), args.end());
        return run_program(command, {display.env()}, 15.0);
    }

    // Holds Escape on the focused window until the client ends. The press
    // must reach the client in a poll of its own (a release in the same
    // poll cancels it), so each retry holds it longer.
    bool quit_with_escape() {
        for (int attempt = 1; attempt <= 5; attempt++) {
            xdotool({"windowfocus", "--sync", std::to_string(window)});
            xdotool({"keydown", "Escape"});
            std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt));
            xdotool({"keyup", "Escape"});
            if (client.wait_exit(5.0 * attempt))
                return true;
        }
        return false;
    }

    std::string output() const { return read_text_file(dir.file("out.txt")); }
    std::string errors() const { return read_text_file(dir.file("err.txt")); }

    TempDir dir;
    PrivateDisplay display;
    ChildProcess client;
    std::unique_ptr<XClient> x;
    Window window = 0;
};

} // namespace test_support
