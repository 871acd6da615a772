/*
 * Runs the title screen. The constructor wires three buttons to static handlers; each gets the
 * menu back through a void pointer and passes its target scene to choose. Once next_scene is set,
 * the controls stop taking input, and update raises fade to 1 and then switches scenes. draw
 * paints, in order, the background, the lit figures and table, post-processing, the logo, buttons,
 * notice, hint and fade, and the pointer last.
 */
#include "game/main_menu.h"

#include "audio/audio_manager.h"
#include "client/assets.h"
#include "client/draw.h"
#include "client/image.h"
#include "client/manager.h"
#include "client/voxel_model.h"
#include "protocol/color.h"
#include "text/fonts.h"
#include "world/voxel.h"

#include <GL/glew.h>

#include <cmath>
#include <cstdlib>

namespace {

const float CANVAS_WIDTH = 800.0f;
const float CANVAS_HEIGHT = 600.0f;

// sin of an angle first brought into 0 to 2 pi in single precision, so the
// tint keeps its shape however long the menu stays open.
float wrapped_sin(float angle) {
    const float two_pi = 6.2831855f;
    return std::sin(angle - std::floor(angle / two_pi) * two_pi);
}

} // namespace

std::string menu_hint() {
    const char* list = std::getenv("ZK_SERVER_LIST");
    // An empty ZK_SERVER_LIST counts as unset.
    if (list != nullptr && list[0] != '\0')
        return std::string("More servers: ") + list;
    return "Join any server: zk-client zk://host:port";
}

// On this y-up canvas the official button sits on top at y 295, local at 230 and editor at 165.
MainMenu::MainMenu(GameManager* manager)
    : Scene(manager), official_button("Connect to official server", 240, 295, 320, 50),
      editor_button("Editor", 240, 165, 320, 50),
      local_button("Connect to local server", 240, 230, 320, 50), hint(menu_hint()) {
    controls.add(&official_button);
    controls.add(&editor_button);
    controls.add(&local_button);
    official_button.set_callback(on_play, this);
    local_button.set_callback(on_local, this);
    editor_button.set_callback(on_edit, this);
}

void MainMenu::on_start() {
    // Reset so that a return to the menu starts fully visible and taking clicks.
    fade = 0.0f;
    next_scene = nullptr;
    audio->play_music("Zandrel Korvash", 1.0f);
    // The menu draws its own pointer.
    manager->set_hidden_mouse();
}

void MainMenu::on_mouse_key(int button, bool pressed) {
    if (pressed)
        notice.clear();
    if (next_scene == nullptr)
        controls.on_mouse_key(button, pressed);
}

void MainMenu::on_mouse_move(int x, int y) {
    if (next_scene == nullptr)
        controls.on_mouse_move(x, y);
}

void MainMenu::on_key(int, bool pressed) {
    if (pressed)
        notice.clear();
}

void MainMenu::show_notice(const std::string& line) {
    notice = line;
}

void MainMenu::update(float dt) {
    controls.update(dt);
    // At 5 a second the fade lasts 0.2 s: at dt = 1/60 it gains about 0.083 a frame and reaches 1
    // on the twelfth frame. Without a chosen scene it stays 0, so no switch happens.
    if (next_scene != nullptr && fade < 1.0f)
        fade += 5.0f * dt;
    if (fade >= 1.0f)
        set_scene(next_scene);
}

void MainMenu::choose(Scene* scene) {
    if (scene == nullptr)
        return;
    next_scene = scene;
    play_select();
}

void MainMenu::on_play(ControlBase*, void* menu) {
    MainMenu* self = static_cast<MainMenu*>(menu);
    self->choose(self->manager->scenes.game_scene);
}

void MainMenu::on_local(ControlBase*, void* menu) {
    MainMenu* self = static_cast<MainMenu*>(menu);
    Scene* game = self->manager->scenes.game_scene;
    // Checked before the address is written, so without a game scene host and port stay as they
    // were.
    if (game == nullptr)
        return;
    self->manager->host = "127.0.0.1";
    self->manager->port = 7777;
    self->choose(game);
}

void MainMenu::on_edit(ControlBase*, void* menu) {
    MainMenu* self = static_cast<MainMenu*>(menu);
    self->choose(self->manager->scenes.voxel_editor_scene.get());
}

void MainMenu::draw_character(char team, float x) {
    VoxelAnimation* animation = team == 1 ? characterwalk_animation : character2walk_animation;
    float yaw = team == 1 ? -45.0f : -135.0f;
    VoxelModel* weapon = team == 1 ? rpg_model : gun_model;
    // Only the first frame is used, so the figure stands still; without that frame nothing is
    // drawn.
    if (animation == nullptr || animation->frames.empty() || animation->frames[0] == nullptr)
        return;
    VoxelModel* figure = animation->frames[0];

    glPushMatrix();
    glTranslatef(x, 100.0f, 0.0f);
    glRotatef(-50.0f, 1.0f, 0.0f, 0.0f);
    glScalef(12.0f, 12.0f, 12.0f);
    glRotatef(yaw, 0.0f, 0.0f, 1.0f);
    figure->draw();
    ReferencePoint* hand = figure->get_point("gun");
    if (hand != nullptr && weapon != nullptr) {
        // The weapon is drawn in the hand point's frame, slightly shrunk, and only when both the
        // point and the model exist.
        translate_to(*hand);
        glScalef(0.975f, 0.975f, 0.975f);
        weapon->draw();
    }
    glPopMatrix();
}

void MainMenu::draw() {
    float t = get_time();

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The background covers the whole canvas, so colour is not cleared.
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, CANVAS_WIDTH, 0.0, CANVAS_HEIGHT, -400.0, 150.0);
    glMatrixMode(GL_MODELVIEW);

    // Tiles at 45 degrees, drifting; without the tile picture the tint
    // alone.
    unsigned int tile = 0;
    if (tile_image != nullptr) {
        tile_image->upload_texture();
        tile = tile_image->texture;
    }
    if (tile != 0) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, tile);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    // Each channel swings between 0.7 and 1.0 on its own period, about 7.5, 14.5 and 19.5 s.
    glColor4f(0.7f + 0.15f * (1.0f + wrapped_sin(t / 1.2f)),
              0.7f + 0.15f * (1.0f + wrapped_sin(t / 2.3f)),
              0.7f + 0.15f * (1.0f + wrapped_sin(t / 3.1f)), 1.0f);
    float u = 0.2f * t;
    // An 800 by 800 square whose top passes the canvas edge, mapped to a texture diamond of radius
    // 1.5 around u, so the tiles stay square and slide 0.2 a second.
    glBegin(GL_QUADS);
    glTexCoord2f(u + 1.5f, 0.0f);
    glVertex2f(0.0f, 0.0f);
    glTexCoord2f(u, 1.5f);
    glVertex2f(CANVAS_WIDTH, 0.0f);
    glTexCoord2f(u - 1.5f, 0.0f);
    glVertex2f(CANVAS_WIDTH, CANVAS_WIDTH);
    glTexCoord2f(u, -1.5f);
    glVertex2f(0.0f, CANVAS_WIDTH);
    glEnd();
    if (tile != 0) {
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
    }

    glDisable(GL_DEPTH_TEST);
    glLoadIdentity();
    setup_lighting();
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);

    glPushMatrix();
    draw_character(1, 80.0f);
    // Team 1 stands on the left at x 80, team 2 on the right at x 720.
    draw_character(2, 720.0f);
    glPopMatrix();

    if (table_model != nullptr) {
        glPushMatrix();
        glTranslatef(400.0f, 210.0f, 0.0f);
        glRotatef(-90.0f, 1.0f, 0.0f, 0.0f);
        glScalef(30.0f, 30.0f, 30.0f);
        table_model->draw();
        glPopMatrix();
    }

    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    manager->post_process(2.0f, 15.0f);

    // A white layer at alpha 40 lightens everything drawn so far.
    draw_quad(0.0f, 0.0f, CANVAS_WIDTH, CANVAS_HEIGHT, 255, 255, 255, 40);

    if (splash_image != nullptr) {
        // The scale pulses between 0.97 and 1.03 every 2π/3 s, about 2.1 s.
        float s = 1.0f + 0.03f * std::sin(3.0f * t);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        splash_image->draw(400.0, 500.0, 0.0, s, s);
    }

    controls.draw();
    draw_notice();

    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    fixedsys_font->draw_right(hint, 780.0f, 20.0f);

    if (next_scene != nullptr) {
        // fade can pass 1; 0.95 + 0.083 = 1.033 gives 263, so alpha is held at 255 to fit an
        // unsigned char.
        float alpha = 255.0f * fade;
        draw_quad(0.0f, 0.0f, CANVAS_WIDTH, CANVAS_HEIGHT, 0, 0, 0,
                  (unsigned char)(alpha < 255.0f ? alpha : 255.0f));
    }

    // The pointer comes after the fade, so it stays visible to the end.
    int mx = 0, my = 0;
    manager->get_mouse_pos(mx, my);
    // A missing or zero-width picture falls back to the drawn pointer.
    if (cursor_image != nullptr && cursor_image->width > 0) {
        glColor4f(1.0f, 1.0f, 1.0f, 0.8f);
        cursor_image->draw(mx, my - 2.0 * cursor_image->height, 0.0, 2.0, 2.0);
    } else {
        draw_pointer(float(mx), float(my));
    }
}

void MainMenu::draw_notice() {
    if (notice.empty())
        return;
    // The panel is the text's advance plus 12 on each side, centred on x 400: an advance of 200
    // gives x 288 to 512.
    float half = 0.5f * fixedsys_font->get_advance(notice) + 12.0f;
    draw_rounded_rect(400.0f - half, 118.0f, 400.0f + half, 146.0f, hud_color, 200, 5.0f);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    fixedsys_font->draw_center(notice, 400.0f, 132.0f);
}
