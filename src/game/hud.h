#pragma once

// The head-up display of a game: health, the tool in hand with its
// ammunition, the chat lines and the chat input line, the kill feed, the
// building palette, the map timer, the quick-chat menu, the score lists,
// the map view and the disconnect prompt, with the keys that belong to them.

#include "protocol/color.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class GameScene;
class HUD;
class VoxelModel;

namespace Game {
class Character;
} // namespace Game

// Chat lines kept (the 16th removes the oldest) and kill lines kept.
constexpr size_t MAX_CHAT_LINES = 15;
constexpr size_t MAX_KILL_LINES = 5;

class ChatLine {
public:
    ChatLine(HUD* hud, const std::string& name, const std::string& text, const RGBColor& color);

    // At the current origin: shown for 4 s, fading out until 8 s, and back
    // while the chat input line is open. draw() is the panel, then the text.
    void draw();
    void draw_panel();
    void draw_text();

    std::string name; // empty for a server line
    std::string text;
    HUD* hud;
    float age = 0.0f;
    RGBColor color;
};

class KillLine {
public:
    KillLine(const std::string& left, VoxelModel* model, const std::string& right);

    // At the current origin: the panel, the icon, then the names.
    enum Part { PANEL, ICON, TEXT };
    void draw();
    void draw(Part part);

    std::string left;  // the killer, or the victim when there is none
    VoxelModel* model; // the icon between the names
    std::string right; // the victim, or empty
    float age = 0.0f;
};

// The quick-chat entries: text sent and the sample sent with it.
struct QuickChat {
    const char* text;
    const char* sample;
};
extern const QuickChat quick_chat_table[2];

class HUD {
public:
    explicit HUD(GameScene* scene);

    // Called first for every key the game screen gets; true when the key
    // was used up here and goes no further (the digit that picks a quick
    // chat line or closes that menu).
    bool on_key(int key, bool pressed);
    // Typed text, while the chat input line is open.
    void on_text(const std::string& text);
    void close_chat_input();
    void update(float dt);
    // On the game screen's 800 x 600 canvas.
    void draw();

    void set_hp(int hp);
    // The map ends `seconds` from now.
    void set_map_time(float seconds);
    float get_map_time() const;
    // Picks the palette cell of this colour, or keeps it as a custom one.
    void set_color(const RGBColor& color);
    // (-1, -1) is the current building colour.
    const RGBColor& get_palette_color(int x, int y) const;
    // A player's line (null: a line without a name in the server colour).
    void add_chat(Game::Character* character, const std::string& text, int chat_type);
    // A server line.
    void add_chat(const std::string& text);
    void add_kill(Game::Character* victim, Game::Character* killer);
    void draw_map();
    void draw_lists();

    GameScene* scene;
    bool chat_open = false;
    bool skip_text = false;
    std::string chat_input;
    std::vector<ChatLine> chat_lines; // oldest first
    std::vector<KillLine> kill_lines; // oldest first
    float chat_alpha = 0.0f;
    float shown_hp = 0.0f;
    float hp = 0.0f;
    bool show_lists = false;
    int palette_x = 8;
    int palette_y = 8;
    RGBColor custom_color;
    bool map_view = false;
    double map_end = 0.0;
    int chat_type = 0;
    bool disconnect_prompt = false;
    bool quick_chat = false;

private:
    void draw_status();
    void draw_chat();
    void draw_kills();
    void draw_palette();
    void draw_timer();
    void draw_quick_chat();
    void draw_chat_input();
    void draw_prompt();
};

// The opacity of a chat line `age` seconds old while the input line adds
// `chat_alpha`: whole for 4 s, gone at 8 s; 0 when it is not drawn.
float chat_line_alpha(float age, float chat_alpha);
// The same for a kill line, which the input line does not bring back.
float kill_line_alpha(float age);
// The grey of the palette cursor's frame at scene time `time`.
unsigned char palette_cursor_grey(double time);
// The members of one score list, highest score first: the characters of
// `team`, and for team 1 the spectators as well.
std::vector<Game::Character*>
score_list_members(int team, const std::map<uint8_t, Game::Character*>& characters);
// One score list in the panel (x1, y1)-(x2, y2): a header and a line per
// member from the top down, or the bare panel when the team is empty.
void draw_list(int x1, int y1, int x2, int y2, int team,
               const std::map<uint8_t, Game::Character*>& characters);

// A tool model as a small lit icon of `size` at (x, y).
void draw_hud_tool(VoxelModel* model, float x, float y, float size, float alpha);
// Whole minutes, ":" and two-digit seconds; the seconds are held within the
// range an int can count.
std::string seconds_to_time(float seconds);
// The score lists' order: higher scores first.
bool compare_score(Game::Character* a, Game::Character* b);
