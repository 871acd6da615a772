/*
 * Runs the in-game overlay on the 800 by 600 canvas. on_key and on_text take input for the
 * disconnect prompt, quick chat, chat input and palette. update ages the chat and kill lines,
 * fades chat_alpha and eases the shown HP toward hp. draw shows the prompt, the score lists or the
 * map view alone when one is active; otherwise it draws the status, chat, kills, palette, timer,
 * quick chat and input. Lines fade by age, and an open chat input brings every chat line back
 * through chat_alpha.
 */
#include "game/hud.h"

#include "client/assets.h"
#include "client/config.h"
#include "client/draw.h"
#include "client/manager.h"
#include "client/voxel_model.h"
#include "game/character.h"
#include "game/game.h"
#include "game/game_math.h"
#include "game/world_objects.h"
#include "gui/control.h"
#include "protocol/packet.h"
#include "protocol/wire_rules.h"
#include "text/fonts.h"
#include "world/voxel.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

// Two entries, matched by on_key's entry < 2 and by draw_quick_chat's loop of 2.
const QuickChat quick_chat_table[2] = {
    {"Hello!", "hello"},
    {"It's only a game!", "it is only a game"},
};

namespace {

// Stands in for the palette model's colours when it is missing: sixteen
// hues down the columns, from light to dark along the rows.
const RGBColor* fallback_palette() {
    // Static and filled on the first call. Column x has hue x/16 · 360, and column 0 has no
    // saturation, so it is greys. Value is 1 - y/17, so row 15 is dim but not black.
    static RGBColor colors[256];
    static bool made = false;
    if (!made) {
        for (int x = 0; x < 16; x++) {
            for (int y = 0; y < 16; y++) {
                float r, g, b;
                hsv_to_rgb(float(x) / 16.0f * 360.0f, x == 0 ? 0.0f : 0.8f, 1.0f - float(y) / 17.0f,
                           r, g, b);
                colors[y * 16 + x] = RGBColor(r, g, b);
            }
        }
        made = true;
    }
    return colors;
}

const RGBColor* palette() {
    // Every palette is read as index y · 16 + x.
    return palette_voxel != nullptr ? palette_voxel->palette : fallback_palette();
}

float text_width(const std::string& text) {
    BoundingBox box = fixedsys_font->get_box(text);
    return float(box.upper.x - box.lower.x);
}

// Clamped before scaling: 1.5 gives 255, and 0.5 truncates to 127.
unsigned char alpha_byte(float alpha) {
    return (unsigned char)(std::clamp(alpha, 0.0f, 1.0f) * 255.0f);
}

} // namespace

ChatLine::ChatLine(HUD* hud, const std::string& name, const std::string& text,
                   const RGBColor& color)
    : name(name), text(text), hud(hud), color(color) {}

void ChatLine::draw() {
    draw_panel();
    draw_text();
}

void ChatLine::draw_panel() {
    float a = chat_line_alpha(age, hud->chat_alpha);
    if (a <= 0.0f)
        return;
    int w = int(text_width(name.empty() ? text : name + " " + text));
    int e = int(fixedsys_font->LineHeight());
    // Centres the panel on the text's middle line. With e = 16, m is -13 and the bottom edge is
    // 11.
    int m = -(e / 2) - 5;
    // Panel opacity is a · 100, so it stays at most 100 of 255.
    draw_rounded_rect(-6, m, w + 6, e + m + 8, hud_color, (unsigned char)(a * 100.0f), 5.0f);
}

void ChatLine::draw_text() {
    float a = chat_line_alpha(age, hud->chat_alpha);
    if (a <= 0.0f)
        return;
    if (name.empty()) {
        set_current_color(color, alpha_byte(a));
        fixedsys_font->draw_left_center(text, 0.0f, 0.0f);
        return;
    }
    set_current_color(color, alpha_byte(a));
    fixedsys_font->draw_left_center(name, 0.0f, 0.0f);
    // The message body is white tinted 20% toward the name colour. It starts one space past the
    // name.
    RGBColor body = white_color;
    body.mix(color, 0.2f);
    set_current_color(body, alpha_byte(a));
    fixedsys_font->draw_left_center(text, fixedsys_font->get_advance(name + " "), 0.0f);
}

KillLine::KillLine(const std::string& left, VoxelModel* model, const std::string& right)
    : left(left), model(model), right(right) {}

void KillLine::draw() {
    for (Part part : {PANEL, ICON, TEXT})
        draw(part);
}

void KillLine::draw(Part part) {
    float a = kill_line_alpha(age);
    if (a <= 0.0f)
        return;
    float w1 = text_width(left);
    // The right name starts 50 past the left one, leaving room for the icon at w1 + 23.
    float d = w1 + 50.0f;
    switch (part) {
    case PANEL: {
        float w2 = text_width(right);
        int e = int(fixedsys_font->LineHeight());
        int m = -(e / 2) - 5;
        int edge = int(d + w2) + 6;
        // Shorter when there is no right name, as in a kill without a killer.
        if (right.empty())
            edge -= 20;
        draw_rounded_rect(-6, m, edge, e + m + 8, hud_color, (unsigned char)(a * 100.0f), 5.0f);
        break;
    }
    case ICON:
        draw_hud_tool(model, w1 + 23.0f, -1.0f, 15.0f, a);
        break;
    case TEXT:
        set_current_color(white_color, alpha_byte(a));
        fixedsys_font->draw_left_center(left, 0.0f, 0.0f);
        fixedsys_font->draw_left_center(right, d, 0.0f);
        break;
    }
}

HUD::HUD(GameScene* scene) : scene(scene) {}

bool HUD::on_key(int key, bool pressed) {
    // While the prompt is up, only Y and N act; every other key does nothing.
    if (disconnect_prompt) {
        if (key == 'Y') {
            scene->disconnect();
        } else if (key == 'N') {
            disconnect_prompt = false;
            if (scene->manager != nullptr)
                scene->manager->set_captured_mouse();
        }
        return false;
    }
    // Any digit 1 to 9 closes the menu, but only 1 and 2 send. This is the only path returning
    // true.
    if (quick_chat && key >= '1' && key <= '9') {
        quick_chat = false;
        int entry = key - '1';
        if (entry < 2)
            scene->send_chat(quick_chat_table[entry].text, quick_chat_table[entry].sample,
                             CHAT_ALL);
        return true;
    }
    // While chat is open, keys reach nothing below; characters arrive through on_text.
    if (chat_open) {
        if (key == GLFW_KEY_BACKSPACE && pressed) {
            if (!chat_input.empty())
                chat_input.pop_back();
        } else if (key == GLFW_KEY_ENTER && pressed) {
            if (!chat_input.empty())
                scene->send_chat(chat_input, chat_type);
            close_chat_input();
        }
        return false;
    }
    // Moves wrap with & 15: left from column 0 gives 15. Masking the other axis turns a custom
    // colour's -1 into 15, so any arrow leaves the custom colour for a cell.
    if (pressed && scene->is_tool(World::TOOL_BLOCK)) {
        if (key == GLFW_KEY_LEFT) {
            palette_x = (palette_x - 1) & 15;
            palette_y &= 15;
        } else if (key == GLFW_KEY_RIGHT) {
            palette_x = (palette_x + 1) & 15;
            palette_y &= 15;
        } else if (key == GLFW_KEY_UP) {
            palette_y = (palette_y - 1) & 15;
            palette_x &= 15;
        } else if (key == GLFW_KEY_DOWN) {
            palette_y = (palette_y + 1) & 15;
            palette_x &= 15;
        }
    }
    ConfigFile* config = scene->config;
    if (pressed && (key == config->chat || key == config->team_chat)) {
        chat_open = true;
        chat_type = key == config->chat ? CHAT_ALL : CHAT_TEAM;
        // Drops the next text event, so the opening key is not typed into the input.
        skip_text = true;
        return false;
    }
    // Follows both press and release, so the lists show only while Tab is held.
    if (key == GLFW_KEY_TAB)
        show_lists = pressed;
    if (key == GLFW_KEY_ESCAPE && pressed) {
        disconnect_prompt = true;
        if (scene->manager != nullptr)
            scene->manager->set_normal_mouse();
    }
    if (key == config->quick_chat && pressed)
        quick_chat = !quick_chat;
    return false;
}

void HUD::on_text(const std::string& text) {
    if (skip_text) {
        skip_text = false;
        return;
    }
    // Counts bytes, and text that would pass the limit is dropped whole rather than cut.
    if (chat_input.size() + text.size() <= MAX_CHAT_BYTES)
        chat_input += text;
}

void HUD::close_chat_input() {
    chat_input.clear();
    chat_open = false;
}

void HUD::update(float dt) {
    // Moves 2 per second, so a full fade takes 0.5 s.
    chat_alpha = std::clamp(chat_alpha + (chat_open ? 2.0f : -2.0f) * dt, 0.0f, 1.0f);
    for (ChatLine& line : chat_lines)
        line.age += dt;
    for (KillLine& line : kill_lines)
        line.age += dt;
    // Example: shown 50, hp 100 and dt 0.1 give 50 + 0.3 · 50 = 65.
    shown_hp += ease_factor(3.0f, dt) * (hp - shown_hp);
}

void HUD::set_hp(int value) {
    hp = float(value);
}

void HUD::set_map_time(float seconds) {
    // Stored as an absolute time on the screen's clock; get_map_time turns negative once it has
    // passed.
    map_end = scene->time + double(seconds);
}

float HUD::get_map_time() const {
    return float(map_end - scene->time);
}

void HUD::set_color(const RGBColor& color) {
    // Only an exact match selects a cell; otherwise the colour is kept apart, with -1 marking it.
    const RGBColor* colors = palette();
    for (int x = 0; x < 16; x++) {
        for (int y = 0; y < 16; y++) {
            if (colors[y * 16 + x] == color) {
                palette_x = x;
                palette_y = y;
                return;
            }
        }
    }
    custom_color = color;
    palette_x = -1;
    palette_y = -1;
}

const RGBColor& HUD::get_palette_color(int x, int y) const {
    // -1 asks for the current selection. If the selection is itself -1, the custom colour comes
    // back.
    if (x == -1)
        x = palette_x;
    if (y == -1)
        y = palette_y;
    if (x == -1 || y == -1)
        return custom_color;
    return palette()[(y & 15) * 16 + (x & 15)];
}

void HUD::add_chat(Game::Character* character, const std::string& text, int type) {
    if (character == nullptr) {
        add_chat(text);
        return;
    }
    RGBColor color = get_team_color(character->team);
    // The team colour is brightened by 1.5 for names.
    color.multiply(1.5f);
    std::string name = character->name;
    if (type == CHAT_TEAM)
        name += " (Team)";
    chat_lines.emplace_back(this, name, text, color);
    // Past the limit the oldest line, at the front, is dropped.
    if (chat_lines.size() > MAX_CHAT_LINES)
        chat_lines.erase(chat_lines.begin());
}

void HUD::add_chat(const std::string& text) {
    chat_lines.emplace_back(this, std::string(), text, server_color);
    if (chat_lines.size() > MAX_CHAT_LINES)
        chat_lines.erase(chat_lines.begin());
}

void HUD::add_kill(Game::Character* victim, Game::Character* killer) {
    if (victim == nullptr)
        return;
    if (killer != nullptr) {
        // Without a tool the model is null, and draw_hud_tool then draws no icon.
        VoxelModel* model = killer->tool != nullptr ? get_tool_model(killer->tool->type) : nullptr;
        kill_lines.emplace_back(killer->name, model, victim->name);
    } else {
        // No killer: the victim's name with the selfkill icon and no right name.
        kill_lines.emplace_back(victim->name, selfkill_model, std::string());
    }
    if (kill_lines.size() > MAX_KILL_LINES)
        kill_lines.erase(kill_lines.begin());
}

void HUD::draw_map() {
    draw_quad(0.0f, 0.0f, 800.0f, 600.0f, 127, 127, 127, 200);
    glm::vec3 center(0.0f);
    if (scene->character != nullptr) {
        glm::vec3 position = scene->character->get_position(true);
        // Snapped to 4 units: x 10 rounds 2.5 to 3, giving 12. At quarter scale, 4 units are one
        // pixel.
        center.x = std::round(position.x / 4.0f) * 4.0f;
        center.y = std::round(position.y / 4.0f) * 4.0f;
    }
    glPushMatrix();
    glEnable(GL_DEPTH_TEST);
    glTranslatef(400.0f, 300.0f, 0.0f);
    glScalef(0.25f, 0.25f, 0.25f);
    glTranslatef(-center.x, -center.y, 0.0f);
    // The whole world while the key is held: the view is above it all.
    scene->world->draw();
    glDisable(GL_DEPTH_TEST);
    glPopMatrix();
}

void HUD::draw_lists() {
    // Two columns; score_list_members adds spectators to the team 1 list.
    draw_list(25, 25, 400, 575, World::TEAM_1, scene->characters);
    draw_list(400, 25, 775, 575, World::TEAM_2, scene->characters);
}

void HUD::draw() {
    if (disconnect_prompt) {
        draw_prompt();
        return;
    }
    if (show_lists) {
        draw_lists();
        return;
    }
    if (map_view) {
        draw_map();
        return;
    }
    setup_lighting();
    draw_status();
    draw_chat();
    draw_kills();
    if (scene->is_tool(World::TOOL_BLOCK))
        draw_palette();
    draw_timer();
    if (quick_chat)
        draw_quick_chat();
    draw_chat_input();
}

void HUD::draw_prompt() {
    draw_quad(0.0f, 0.0f, 800.0f, 600.0f, 0, 0, 0, 127);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    fixedsys_font->draw_center("Disconnect? Y/N", 400.0f, 300.0f);
}

void HUD::draw_status() {
    Game::Character* character = scene->character;
    if (character == nullptr || character->team == World::TEAM_SPEC || character->dead)
        return;
    // The bar's half-width is the shown HP capped at 100: 60 HP spans 340 to 460.
    float h = std::min(shown_hp / 100.0f, 1.0f) * 100.0f;
    if (h > 0.0f)
        draw_quad(400.0f - h, 24.0f, 400.0f + h, 56.0f, 210, 72, 72, 127);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // floor(x + 0.5) rounds to the nearest whole HP.
    fixedsys_font->draw_center("HP " + number_to_string(int(std::floor(shown_hp + 0.5f))), 400.0f,
                               41.0f);

    World::Tool* tool = character->tool;
    if (tool == nullptr)
        return;
    RGBColor box = get_team_color(character->team);
    // Mixes toward white by the remaining cooldown's share of the delay. The delay > 0 test keeps
    // the division defined.
    if (tool->delay > 0.0f)
        box.mix(white_color, std::clamp(character->tool_cooldown / tool->delay, 0.0f, 1.0f));
    draw_rounded_rect(637, 15, 781, 65, box, 127, 5.0f);
    VoxelModel* model = get_tool_model(tool->type);
    // Writes the selected colour into entry 0 of the block model's own palette, so the icon shows
    // the colour about to be built.
    if (tool->type == World::TOOL_BLOCK && model != nullptr && model->file != nullptr)
        model->file->palette[0] = get_palette_color(-1, -1);
    // Limited tools shift the icon left to make room for the ammo count.
    draw_hud_tool(model, tool->is_limited() ? 673.0f : 709.0f, 40.0f, 33.0f, 1.0f);
    if (tool->is_limited()) {
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        fixedsys_font->draw_center(number_to_string(tool->ammo), 735.0f, 40.0f);
    }
}

void HUD::draw_chat() {
    // A line's panel never reaches another line's text, so all panels go
    // first and the text of all lines after them, in one draw each.
    for (bool panels : {true, false}) {
        TextBatch batch;
        glPushMatrix();
        glTranslatef(25.0f, 90.0f, 0.0f);
        // Counts down from the end, so the newest line sits at y 90 and older ones stack 25 apart.
        // An empty list runs no iterations.
        for (size_t i = chat_lines.size(); i-- > 0;) {
            if (panels)
                chat_lines[i].draw_panel();
            else
                chat_lines[i].draw_text();
            glTranslatef(0.0f, 25.0f, 0.0f);
        }
        glPopMatrix();
    }
}

void HUD::draw_kills() {
    // Nothing of one line reaches another, and a line's icon sits between
    // its names: each part of every line goes in one pass.
    for (KillLine::Part part : {KillLine::PANEL, KillLine::ICON, KillLine::TEXT}) {
        TextBatch batch;
        glPushMatrix();
        glTranslatef(25.0f, 575.0f, 0.0f);
        // The newest kill sits at 575, with older ones 25 lower each.
        for (size_t i = kill_lines.size(); i-- > 0;) {
            kill_lines[i].draw(part);
            glTranslatef(0.0f, -25.0f, 0.0f);
        }
        glPopMatrix();
    }
}

void HUD::draw_palette() {
    const RGBColor* colors = palette();
    glBegin(GL_QUADS);
    // Row 15 is placed at y 80 and row 0 at y 215. Cells are 8 wide on a 9 pitch, and the cursor
    // below uses the same formula.
    for (int i = 15; i >= 0; i--) {
        float y = 80.0f + float(15 - i) * 9.0f;
        for (int j = 0; j < 16; j++) {
            float x = 637.0f + float(j) * 9.0f;
            const RGBColor& color = colors[i * 16 + j];
            glColor4ub(color.r, color.g, color.b, 255);
            glVertex2f(x, y);
            glVertex2f(x + 8.0f, y);
            glVertex2f(x + 8.0f, y + 8.0f);
            glVertex2f(x, y + 8.0f);
        }
    }
    glEnd();
    // A custom colour has no cell to frame.
    if (palette_x < 0 || palette_y < 0)
        return;
    float x = 637.0f + float(palette_x) * 9.0f;
    float y = 80.0f + float(15 - palette_y) * 9.0f;
    unsigned char c = palette_cursor_grey(scene->time);
    // Four 1-pixel strips frame the selected 8 by 8 cell.
    draw_quad(x - 1.0f, y - 1.0f, x, y + 9.0f, c, c, c, 255);
    draw_quad(x + 8.0f, y - 1.0f, x + 9.0f, y + 9.0f, c, c, c, 255);
    draw_quad(x, y - 1.0f, x + 8.0f, y, c, c, c, 255);
    draw_quad(x, y + 8.0f, x + 8.0f, y + 9.0f, c, c, c, 255);
}

void HUD::draw_timer() {
    double left = map_end - scene->time;
    // Hides the timer once the time has run out, or when map_end is NaN.
    if (!(left >= 0.0))
        return;
    draw_rounded_rect(680, 560, 780, 580, hud_color, 200, 5.0f);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    fixedsys_font->draw_center(seconds_to_time(float(left)), 730.0f, 571.0f);
}

void HUD::draw_quick_chat() {
    draw_rounded_rect(300, 200, 500, 400, hud_color, 200, 5.0f);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    for (int i = 0; i < 2; i++)
        fixedsys_font->draw_left_center(std::to_string(i + 1) + ". " + quick_chat_table[i].text,
                                        315.0f, 385.0f - 15.0f * float(i));
}

void HUD::draw_chat_input() {
    if (!chat_open)
        return;
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    fixedsys_font->draw_left_center("Chat: " + chat_input, 25.0f, 65.0f);
}

void draw_hud_tool(VoxelModel* model, float x, float y, float size, float alpha) {
    if (model == nullptr || model->file == nullptr)
        return;
    VoxelFile* file = model->file;
    // Scales the model's average size to `size`, treating anything under 4 as 4. A 10³ model at
    // size 33 gets 3.3.
    float average = float(file->x_size + file->y_size + file->z_size) / 3.0f;
    float s = size / std::max(average, 4.0f);
    float r = model == selfkill_model ? -90.0f : -45.0f;
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glPushMatrix();
    glTranslatef(x, y, 0.0f);
    glScalef(s, s, s);
    glRotatef(r, 1.0f, 0.0f, 0.0f);
    glRotatef(r, 0.0f, 0.0f, 1.0f);
    // When the model has a "hud" point, it becomes the pivot placed at (x, y).
    ReferencePoint* point = model->get_point("hud");
    if (point != nullptr)
        glTranslatef(-float(point->x), -float(point->y), -float(point->z));
    model->draw_immediate(alpha, true);
    glPopMatrix();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
}

std::string seconds_to_time(float seconds) {
    // Held inside int range, where the truncation is defined.
    float held = std::isfinite(seconds) ? std::clamp(seconds, -2.0e9f, 2.0e9f) : 0.0f;
    int n = int(held);
    char text[32];
    // 125 gives "2:05", and -75 gives "-1:15".
    std::snprintf(text, sizeof(text), "%d:%02d", n / 60, std::abs(n % 60));
    return text;
}

bool compare_score(Game::Character* a, Game::Character* b) {
    // Highest score first; std::sort leaves ties in no set order.
    return a->score > b->score;
}

float chat_line_alpha(float age, float chat_alpha) {
    // A line is fully shown until age 4 and gone at 8; age 6 gives 0.5. Adding chat_alpha shows
    // every line while the input is open.
    float a = std::max(2.0f - age * 0.25f, 0.0f) + chat_alpha;
    if (!(a > 0.0f))
        return 0.0f;
    return std::min(a, 1.0f);
}

float kill_line_alpha(float age) {
    float a = 2.0f - age * 0.25f;
    if (!(a > 0.0f))
        return 0.0f;
    return std::min(a, 1.0f);
}

unsigned char palette_cursor_grey(double time) {
    // Reduced in double first, so the pulse keeps its shape in long games.
    double u = std::fmod(time / 0.1, 2.0 * M_PI);
    return (unsigned char)((std::sin(u) + 1.0) * 0.5 * 255.0);
}

std::vector<Game::Character*>
score_list_members(int team, const std::map<uint8_t, Game::Character*>& characters) {
    std::vector<Game::Character*> members;
    for (const auto& entry : characters) {
        Game::Character* character = entry.second;
        // Spectators go into the team 1 list.
        if (character->team == team ||
            (team == World::TEAM_1 && character->team == World::TEAM_SPEC))
            members.push_back(character);
    }
    std::sort(members.begin(), members.end(), compare_score);
    return members;
}

void draw_list(int x1, int y1, int x2, int y2, int team,
               const std::map<uint8_t, Game::Character*>& characters) {
    draw_rounded_rect(x1, y1, x2, y2, hud_color, 240, 5.0f);
    std::vector<Game::Character*> members = score_list_members(team, characters);
    if (members.empty())
        return;
    TextBatch batch;
    // The header row sits at the top, then each member one line height plus 5 below the last.
    int step = int(fixedsys_font->LineHeight()) + 5;
    int y = y2 - step;
    float columns[3] = {float(x1 + 15), float(x1 + 140), float(x1 + 265)};
    glColor4f(0.8f, 0.8f, 0.8f, 1.0f);
    fixedsys_font->draw("Name", columns[0], float(y));
    fixedsys_font->draw("Score", columns[1], float(y));
    fixedsys_font->draw("Ping", columns[2], float(y));
    for (Game::Character* member : members) {
        y -= step;
        RGBColor color = get_team_color(member->team);
        // Names are the team colour mixed 40% toward white.
        color.mix(white_color, 0.4f);
        set_current_color(color, (unsigned char)255);
        fixedsys_font->draw(member->name, columns[0], float(y));
        fixedsys_font->draw(number_to_string(member->score), columns[1], float(y));
        fixedsys_font->draw(number_to_string(member->ping), columns[2], float(y));
    }
}
