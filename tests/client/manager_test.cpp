/*
 * Checks the client's GameManager and its helpers. The pure parts are checked as tables:
 * command-line address parsing, the server host default and the mouse transforms. ManagerFrames
 * runs a real manager from ManagerFixture with two RecordingScene screens and compares, frame by
 * frame, the calls each screen logged. This shows when a screen switch takes effect, how Escape
 * and the close button ask the screen to quit, how input and resizes reach the current screen, and
 * what a minimised window does. ManagerStart and LazyScene cover the screens the program builds.
 */
#include "manager_fixture.h"

#include "client/manager.h"
#include "client/scene.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

TEST(CommandLine, AddressForms) {
    struct Case {
        std::vector<const char*> args;
        const char* host;
        int port;
        bool join;
    };
    const Case cases[] = {
        {{"zk-client"}, "default", 7777, false},
        {{"zk-client", "a", "b"}, "default", 7777, false},
        {{"zk-client", "zk://"}, "", 7777, true},
        {{"zk-client", "x"}, "", 7777, true},
        {{"zk-client", "zk://example:7000"}, "example", 7000, true},
        {{"zk-client", "zk://example"}, "example", 7777, true},
        {{"zk-client", "zk://example:"}, "example", 0, true},
        {{"zk-client", "zk://example:12ab"}, "example", 12, true},
        {{"zk-client", "zk://example:70000"}, "example", 4464, true},
        {{"zk-client", "zk://example:-1"}, "example", 65535, true},
        {{"zk-client", "zk://example: 80"}, "example", 80, true},
        {{"zk-client", "zk://example:+80"}, "example", 80, true},
        {{"zk-client", "zk://example:99999999999"}, "example", 0, true},
        {{"zk-client", "zk://a:b:c"}, "a", 0, true},
        {{"zk-client", "12345192.168.0.1:1"}, "192.168.0.1", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "(none)");
        StartAddress address = parse_command_line(int(c.args.size()), c.args.data(), "default");
        EXPECT_EQ(address.host, c.host);
        EXPECT_EQ(address.port, c.port);
        EXPECT_EQ(address.join, c.join);
    }
}

TEST(CommandLine, DefaultHostComesFromTheEnvironment) {
    // Unsetting the variable first makes the fallback host visible, and unsetting it last leaves
    // the environment as found.
    unsetenv("ZK_SERVER_HOST");
    EXPECT_EQ(default_server_host(), "127.0.0.1");
    setenv("ZK_SERVER_HOST", "play.example", 1);
    EXPECT_EQ(default_server_host(), "play.example");
    unsetenv("ZK_SERVER_HOST");
}

TEST(MouseCoordinates, FlipAndScale) {
    struct Case {
        int window_w, window_h, display_w, display_h;
        int x, y;
        int expected_x, expected_y;
    };
    // The y flip happens in window pixels before scaling. For a 1600 x 1200 window onto 800 x 600,
    // (400, 300) becomes (400 / 2, (1200 - 300) / 2) = (200, 450). For (-7, 710) in 1000 x 700, y
    // is (700 - 710) * 600 / 700 = -8.57, truncated to -8. A display size of -1, or a window side
    // of 0, leaves that axis unscaled. Results past the int range are held at INT_MAX.
    const Case cases[] = {
        {800, 600, 800, 600, 0, 0, 0, 600},
        {800, 600, 800, 600, 799, 599, 799, 1},
        {1600, 1200, 800, 600, 400, 300, 200, 450},
        {1024, 768, -1, -1, 10, 20, 10, 748},
        {1000, 700, 800, 600, 999, 0, 799, 600}, // truncated, not rounded
        {1000, 700, 800, 600, -7, 710, -5, -8},  // toward zero outside the window
        {0, 0, 800, 600, 10, 20, 10, -20},       // minimised: nothing to scale from
        {0, 600, 800, 600, 10, 20, 10, 580},
        {800, 600, 800, 600, INT_MAX, INT_MIN, INT_MAX, INT_MAX},
        {400, 300, 800, 600, INT_MAX, 0, INT_MAX, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.window_w << "x" << c.window_h << " (" << c.x << ", " << c.y << ")");
        int x = c.x, y = c.y;
        transform_mouse(c.window_w, c.window_h, c.display_w, c.display_h, x, y);
        EXPECT_EQ(x, c.expected_x);
        EXPECT_EQ(y, c.expected_y);
    }
}

TEST(MouseCoordinates, CapturedCursorIsHeldToTheIntRange) {
    // Fractions are truncated toward zero and values beyond int are clamped to INT_MAX or INT_MIN.
    // NaN gives 0.
    EXPECT_EQ(cursor_to_int(12.9), 12);
    EXPECT_EQ(cursor_to_int(-12.9), -12);
    EXPECT_EQ(cursor_to_int(1e300), INT_MAX);
    EXPECT_EQ(cursor_to_int(-1e300), INT_MIN);
    EXPECT_EQ(cursor_to_int(0.0 / 0.0), 0);
}

namespace {

// Writes every call it gets, with the clock where it matters.
class RecordingScene : public Scene {
public:
    RecordingScene(GameManager* manager, std::string name, std::vector<std::string>& log)
        : Scene(manager), name(std::move(name)), log(log) {}

    void on_start() override {
        start_time = get_time();
        add("start");
    }
    void on_end() override { add("end"); }
    void update(float dt) override {
        last_dt = dt;
        update_time = get_time();
        add("update");
        // Requests are made in order, so when there are several the last one decides which screen
        // comes next.
        for (Scene* next : switch_to)
            set_scene(next);
        switch_to.clear();
    }
    void draw() override { add("draw"); }
    void on_mouse_key(int button, bool pressed) override {
        add("mouse_key " + std::to_string(button) + (pressed ? " down" : " up"));
    }
    void on_mouse_move(int x, int y) override {
        add("mouse_move " + std::to_string(x) + " " + std::to_string(y));
    }
    void on_mouse_scroll(double x, double y) override {
        add("scroll " + std::to_string(int(x)) + " " + std::to_string(int(y)));
    }
    void on_key(int key, bool pressed) override {
        add("key " + std::to_string(key) + (pressed ? " down" : " up"));
    }
    void on_text(const std::string& text) override { add("text " + text); }
    void on_resize(int width, int height) override {
        // Logging the manager's stored size shows whether the screen heard of the resize before or
        // after the manager kept it.
        add("resize " + std::to_string(width) + "x" + std::to_string(height) + " from " +
            std::to_string(manager->window_width) + "x" + std::to_string(manager->window_height));
    }
    bool on_quit() override {
        add("quit?");
        return accept_quit;
    }

    void add(const std::string& what) { log.push_back(name + " " + what); }

    std::string name;
    std::vector<std::string>& log;
    std::vector<Scene*> switch_to;
    bool accept_quit = true;
    float start_time = -1.0f, update_time = -1.0f, last_dt = -1.0f;
};

using Log = std::vector<std::string>;

class ManagerFrames : public ManagerFixture {
protected:
    void SetUp() override {
        // With the ambient occlusion textures, which follow every resize.
        start("[client]\ngraphics = 1\nsamples = 0\nvsync = false\n");
        a.reset(new RecordingScene(manager, "A", log));
        b.reset(new RecordingScene(manager, "B", log));
        // The first update starts A.
        manager->next_scene = a.get();
    }

    // One frame; what the screens were told during it.
    Log frame() {
        log.clear();
        // A single manager update is one whole frame: quit check, screen switch, update and draw.
        manager->update();
        // Window-system events of the test's own making are not wanted here.
        Log seen;
        for (const std::string& line : log)
            if (line.find("mouse_move") == std::string::npos &&
                line.find("resize 800x600") == std::string::npos)
                seen.push_back(line);
        return seen;
    }

    // Unlike frame, nothing is filtered, because the callbacks here are all of the test's own
    // making.
    Log events(const std::function<void()>& send) {
        log.clear();
        send();
        return log;
    }

    Log log;
    std::unique_ptr<RecordingScene> a, b;
};

} // namespace

TEST_F(ManagerFrames, SwitchesAtTheStartOfTheNextFrame) {
    EXPECT_EQ(frame(), (Log{"A start", "A update", "A draw"}));
    // The screen clock is zero at on_start, and the first update's dt equals the time since then.
    EXPECT_EQ(a->start_time, 0.0f);
    EXPECT_GT(a->update_time, 0.0f);
    EXPECT_EQ(a->update_time, a->last_dt);

    // A switch asked for during update still lets this frame draw.
    a->switch_to = {b.get()};
    // The switch asked for in A's update waits for the next frame, where A ends before B starts.
    EXPECT_EQ(frame(), (Log{"A update", "A draw"}));
    EXPECT_EQ(frame(), (Log{"A end", "B start", "B update", "B draw"}));
    EXPECT_EQ(b->start_time, 0.0f);

    // The last request of a frame wins; asking for the current screen
    // restarts it with its clock at zero.
    b->switch_to = {a.get(), b.get()};
    frame();
    float before = b->get_time();
    EXPECT_GT(before, 0.0f);
    // B asked for A and then itself, so the last request wins and B restarts with its clock back
    // at zero.
    EXPECT_EQ(frame(), (Log{"B end", "B start", "B update", "B draw"}));
    EXPECT_EQ(b->start_time, 0.0f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ManagerFrames, EscapeAsksTheScreenWhichMayRefuse) {
    frame();
    a->accept_quit = false;
    // Escape is only recorded during the callback. The next frame asks the screen before updating
    // it.
    _button_callback(manager->window, GLFW_KEY_ESCAPE, 0, GLFW_PRESS, 0);
    EXPECT_EQ(frame(), (Log{"A quit?", "A update", "A draw"}));
    EXPECT_FALSE(manager->done);
    EXPECT_EQ(frame(), (Log{"A update", "A draw"}));

    // A release (or any key) in the same poll overwrites the request.
    _button_callback(manager->window, GLFW_KEY_ESCAPE, 0, GLFW_PRESS, 0);
    // The release replaces the pending press, so no question is asked.
    _button_callback(manager->window, GLFW_KEY_ESCAPE, 0, GLFW_RELEASE, 0);
    EXPECT_EQ(frame(), (Log{"A update", "A draw"}));

    // The close button's request stays: it is asked again every frame.
    glfwSetWindowShouldClose(manager->window, GLFW_TRUE);
    EXPECT_EQ(frame(), (Log{"A quit?", "A update", "A draw"}));
    EXPECT_EQ(frame(), (Log{"A quit?", "A update", "A draw"}));

    // Agreeing ends the program in that frame, before the update.
    a->accept_quit = true;
    // Once the screen accepts, the frame stops before its update and sets done. run then returns
    // at once without calling any screen.
    EXPECT_EQ(frame(), (Log{"A quit?"}));
    EXPECT_TRUE(manager->done);
    log.clear();
    manager->run();
    EXPECT_TRUE(log.empty());
}

TEST_F(ManagerFrames, RoutesInputToTheCurrentScreen) {
    frame();
    GLFWwindow* w = manager->window;
    EXPECT_EQ(
        events([&] {
            _button_callback(w, GLFW_KEY_A, 0, GLFW_PRESS, 0);
            // A held A's repeat is dropped, while Backspace's repeat reaches the screen as a
            // press. Code point 233 yields no text, and the right button arrives as button 1.
            _button_callback(w, GLFW_KEY_A, 0, GLFW_REPEAT, 0);
            _button_callback(w, GLFW_KEY_BACKSPACE, 0, GLFW_REPEAT, 0);
            _button_callback(w, GLFW_KEY_A, 0, GLFW_RELEASE, 0);
            _char_callback(w, 'a');
            _char_callback(w, 233);
            _mouse_callback(w, GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, 0);
            _mouse_callback(w, GLFW_MOUSE_BUTTON_RIGHT, GLFW_RELEASE, 0);
            _mouse_scroll_callback(w, -1.0, 2.0);
            _mouse_move_callback(w, 0.0, 0.0);
            // (10.9, 20.9) truncates to (10, 20), and y flips to 600 - 20 = 580.
            _mouse_move_callback(w, 10.9, 20.9);
        }),
        (Log{"A key 65 down", "A key 259 down", "A key 65 up", "A text a", "A mouse_key 1 down",
             "A mouse_key 1 up", "A scroll -1 2", "A mouse_move 0 600", "A mouse_move 10 580"}));

    // The screen hears of a resize before the manager stores it; the
    // virtual canvas keeps its size.
    EXPECT_EQ(events([&] {
                  // The screen logs the old 800 x 600 while being told the new size. After that,
                  // the 400 x 300 point maps through half scale to (200, 450).
                  _resize_callback(w, 1600, 1200);
                  _mouse_move_callback(w, 400.0, 300.0);
              }),
              (Log{"A resize 1600x1200 from 800x600", "A mouse_move 200 450"}));
    EXPECT_EQ(manager->display_width, 800);

    // With the display size at -1 nothing is scaled: (400, 1200 - 300) = (400, 900).
    manager->set_display_size(-1, -1);
    EXPECT_EQ(events([&] { _mouse_move_callback(w, 400.0, 300.0); }),
              (Log{"A mouse_move 400 900"}));
    // A captured cursor may be anywhere.
    manager->set_display_size(800, 600);
    // 1e12 clamps to INT_MAX and halves to 1073741823. -1e12 clamps to INT_MIN, so 1200 - INT_MIN
    // clamps to INT_MAX and also halves to 1073741823.
    EXPECT_EQ(events([&] { _mouse_move_callback(w, 1e12, -1e12); }),
              (Log{"A mouse_move 1073741823 1073741823"}));
}

TEST_F(ManagerFrames, MinimisedWindowUpdatesButDrawsNothing) {
    frame();
    EXPECT_EQ(events([&] { manager->on_resize(0, 0); }), (Log{"A resize 0x0 from 800x600"}));
    // A zero-sized window still updates the screen but skips drawing.
    EXPECT_EQ(frame(), (Log{"A update"}));
    // With the window height 0 nothing is scaled, and y flips to 0 - 20.
    EXPECT_EQ(events([&] { manager->on_mouse_move(10, 20); }), (Log{"A mouse_move 10 -20"}));
    int x = 0, y = 0;
    // get_mouse_pos is called with a zero window size. Only that it returns is covered here; its
    // result is not checked.
    manager->get_mouse_pos(x, y);
    manager->on_resize(800, 600);
    EXPECT_EQ(frame(), (Log{"A update", "A draw"}));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

namespace {

class ManagerStart : public ManagerFixture {};

} // namespace

TEST_F(ManagerStart, ScreensAndSettingsAreReady) {
    // graphics = 1 makes the manager build the two ambient occlusion textures as it starts.
    start("[client]\ngraphics = 1\nsamples = 0\nvsync = false\n");
    EXPECT_EQ(manager->window_width, 800);
    EXPECT_EQ(manager->display_height, 600);
    EXPECT_NE(manager->ssao_color_texture, 0u);
    EXPECT_NE(manager->ssao_depth_texture, 0u);
    Scene* menu = manager->scenes.main_menu_scene;
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(manager->scenes.game_scene, nullptr);
    EXPECT_EQ(menu->manager, manager);
    EXPECT_EQ(menu->time, 0.0);
    // The main menu lets Escape end the program.
    manager->next_scene = menu;
    // The first update starts the menu. Escape then takes effect in the second update, where the
    // menu agrees and done is set.
    manager->update();
    _button_callback(manager->window, GLFW_KEY_ESCAPE, 0, GLFW_PRESS, 0);
    manager->update();
    EXPECT_TRUE(manager->done);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

namespace {

class BareScene : public Scene {
public:
    // A screen with no manager, enough to be the object LazyScene hands back.
    BareScene() : Scene(nullptr, nullptr) {}
    void update(float) override {}
    void draw() override {}
};

} // namespace

// A screen made on demand is made once, at the first request; a program
// without one gets null every time.
TEST(LazyScene, BuildsOnceWhenFirstAskedFor) {
    int built = 0;
    BareScene screen;
    // The builder counts its calls, so the single build can be checked after two get calls.
    LazyScene lazy([&] {
        built++;
        return &screen;
    });
    EXPECT_FALSE(lazy.is_built());
    EXPECT_EQ(built, 0);
    EXPECT_EQ(lazy.get(), &screen);
    EXPECT_EQ(lazy.get(), &screen);
    EXPECT_TRUE(lazy.is_built());
    EXPECT_EQ(built, 1);

    // A LazyScene made without a builder returns null and never counts as built.
    LazyScene none;
    EXPECT_EQ(none.get(), nullptr);
    EXPECT_FALSE(none.is_built());
}
