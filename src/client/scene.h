#pragma once

#include <functional>
#include <string>
#include <utility>

class AudioManager;
class GameManager;

// A screen of the client. The GameManager calls its hooks once per frame and
// for every window event while it is current; screens are made once by the
// program and never deleted.
class Scene {
public:
    // Copies the manager's audio manager, so that must exist first.
    explicit Scene(GameManager* manager);
    // A screen without a window (manager null) that plays through `audio`.
    Scene(GameManager* manager, AudioManager* audio);
    virtual ~Scene() = default;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Runs when the screen becomes current, after its clock was reset.
    virtual void on_start() {}
    // Runs on the old screen when another one takes over.
    virtual void on_end() {}
    virtual void update(float dt) = 0;
    // Runs after update while the window has a size, with the viewport set
    // to the whole window and multisampling on.
    virtual void draw() = 0;
    virtual void on_mouse_key(int button, bool pressed);
    // Positions on the virtual canvas, origin bottom left, y upward.
    virtual void on_mouse_move(int x, int y);
    virtual void on_mouse_scroll(double x, double y);
    virtual void on_key(int key, bool pressed);
    // One typed character below code point 128.
    virtual void on_text(const std::string& text);
    // Before the manager stores the new size.
    virtual void on_resize(int width, int height);
    // Asked on Escape or a window close request; true ends the program.
    virtual bool on_quit() { return true; }

    // Takes effect at the start of the next frame; this one still draws.
    void set_scene(Scene* scene);
    void play_select();
    float get_time() const { return float(time); }

    GameManager* manager;
    AudioManager* audio;
    // Seconds since the screen last became current.
    double time = 0.0;
};

// A screen built the first time it is asked for: an editor loads a map or a
// model when built, which a player who never opens it should not wait for.
class LazyScene {
public:
    LazyScene() = default;
    explicit LazyScene(std::function<Scene*()> make) : make(std::move(make)) {}

    // Null when there is nothing to build it with.
    Scene* get();
    bool is_built() const { return scene != nullptr; }

private:
    std::function<Scene*()> make;
    Scene* scene = nullptr;
};

// The program's screens, made by its main and handed to the GameManager.
// Screens switch to one another through this table without knowing each
// other's types; a screen the program lacks is null.
struct SceneTable {
    Scene* main_menu_scene = nullptr;
    Scene* game_scene = nullptr;
    LazyScene voxel_editor_scene;
    LazyScene map_editor_scene;
};
