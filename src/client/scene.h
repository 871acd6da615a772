#pragma once

#include <string>

class AudioManager;
class GameManager;

// A screen of the client. The GameManager calls its hooks once per frame and
// for every window event while it is current; screens are made once at
// start-up and never deleted.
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

// The one instance of each screen; null for a screen this build lacks.
extern Scene* main_menu_scene;
extern Scene* game_scene;
extern Scene* voxel_editor_scene;
extern Scene* map_editor_scene;

// Builds every screen once; the manager's audio manager, the start-up assets
// and the font must exist.
void initialize_scenes(GameManager* manager);
