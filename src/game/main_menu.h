#pragma once

#include "client/scene.h"
#include "gui/button.h"
#include "gui/control.h"

#include <string>

// The title screen: a drifting tinted tile background, two armed figures
// beside a table, the pulsing logo, three buttons and the title music.
// A chosen button fades the screen to black in 0.2 s, then switches.
// Escape or closing the window here ends the program. A notice, such as why
// the last game ended, stays under the buttons until the next click or key.
class MainMenu : public Scene {
public:
    explicit MainMenu(GameManager* manager);

    void on_start() override;
    void update(float dt) override;
    void draw() override;
    // Ignored while fading out.
    void on_mouse_key(int button, bool pressed) override;
    void on_mouse_move(int x, int y) override;
    void on_key(int key, bool pressed) override;

    void show_notice(const std::string& line);

    // The official button: the game on the host and port last set.
    static void on_play(ControlBase* control, void* menu);
    // The game on this machine, port 7777.
    static void on_local(ControlBase* control, void* menu);
    // The voxel model editor.
    static void on_edit(ControlBase* control, void* menu);

    // One standing figure: team 1 green with the rocket launcher facing
    // right, any other blue with the handgun facing left.
    void draw_character(char team, float x);

    Button official_button;
    Button editor_button;
    Button local_button;
    // Official, editor, local.
    ControlList controls;
    // The screen a button chose; null while none is.
    Scene* next_scene = nullptr;
    // 0 (none) to 1 (black).
    float fade = 0.0f;
    // Empty when there is nothing to tell.
    std::string notice;

private:
    std::string hint;

    // Starts the fade toward `scene`; nothing when the program lacks it.
    void choose(Scene* scene);
    void draw_notice();
};

// The line under the buttons that points players to other servers: the
// server-list address of the ZK_SERVER_LIST environment setting, or how to
// join a server by its address when there is none.
std::string menu_hint();
