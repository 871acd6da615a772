// The HUD's keys, chat and kill lines, health and palette on a headless
// game: keys go through the game screen as the window delivers them.

#include "game_fixture.h"

#include "client/assets.h"
#include "world/voxel.h"

#include <GLFW/glfw3.h>
#include <set>
#include <string>
#include <tuple>

using namespace game_test;

namespace {

// What the keys change, with the scene state a row needs (`blocks`: the
// local player holds the Blocks tool).
struct HudState {
    bool prompt_ = false, quick_ = false, open_ = false, skip_ = false, lists_ = false;
    std::string input_;
    int type_ = CHAT_ALL;
    int x_ = 8, y_ = 8;
    bool blocks_ = false;

    HudState& prompt() {
        prompt_ = true;
        return *this;
    }
    HudState& quick() {
        quick_ = true;
        return *this;
    }
    HudState& chat(const std::string& input, int type = CHAT_ALL) {
        open_ = true;
        input_ = input;
        type_ = type;
        return *this;
    }
    HudState& type(int chat_type) {
        type_ = chat_type;
        return *this;
    }
    HudState& skip() {
        skip_ = true;
        return *this;
    }
    HudState& lists() {
        lists_ = true;
        return *this;
    }
    HudState& cursor(int x, int y) {
        x_ = x;
        y_ = y;
        return *this;
    }
    HudState& blocks() {
        blocks_ = true;
        return *this;
    }

    void apply(HUD& hud) const {
        hud.disconnect_prompt = prompt_;
        hud.quick_chat = quick_;
        hud.chat_open = open_;
        hud.skip_text = skip_;
        hud.show_lists = lists_;
        hud.chat_input = input_;
        hud.chat_type = type_;
        hud.palette_x = x_;
        hud.palette_y = y_;
    }
    static HudState of(const HUD& hud) {
        HudState s;
        s.prompt_ = hud.disconnect_prompt;
        s.quick_ = hud.quick_chat;
        s.open_ = hud.chat_open;
        s.skip_ = hud.skip_text;
        s.lists_ = hud.show_lists;
        s.input_ = hud.chat_input;
        s.type_ = hud.chat_type;
        s.x_ = hud.palette_x;
        s.y_ = hud.palette_y;
        return s;
    }
    auto tie() const {
        return std::tie(prompt_, quick_, open_, skip_, lists_, input_, type_, x_, y_);
    }
    bool operator==(const HudState& o) const { return tie() == o.tie(); }
};

std::ostream& operator<<(std::ostream& out, const HudState& s) {
    return out << "{prompt " << s.prompt_ << ", quick " << s.quick_ << ", open " << s.open_ << " '"
               << s.input_ << "' type " << s.type_ << ", skip " << s.skip_ << ", lists " << s.lists_
               << ", cursor " << s.x_ << "," << s.y_ << "}";
}

// What a key made the game do: a chat message, leaving, a tool chosen.
struct Calls {
    std::string text, sample;
    int type = -1;
    bool leaves = false;
    int tool = -1;

    Calls& chat(const std::string& t, const std::string& s, int chat_type) {
        text = t;
        sample = s;
        type = chat_type;
        return *this;
    }
    Calls& leave() {
        leaves = true;
        return *this;
    }
    Calls& choose(int t) {
        tool = t;
        return *this;
    }
    bool operator==(const Calls& o) const {
        return std::tie(text, sample, type, leaves, tool) ==
               std::tie(o.text, o.sample, o.type, o.leaves, o.tool);
    }
};

std::ostream& operator<<(std::ostream& out, const Calls& c) {
    return out << "{chat '" << c.text << "' '" << c.sample << "' " << c.type << ", leaves "
               << c.leaves << ", tool " << c.tool << "}";
}

using S = HudState;
using C = Calls;

const int ENTER = GLFW_KEY_ENTER, BACK = GLFW_KEY_BACKSPACE, TAB = GLFW_KEY_TAB,
          ESC = GLFW_KEY_ESCAPE, LEFT = GLFW_KEY_LEFT, RIGHT = GLFW_KEY_RIGHT, UP = GLFW_KEY_UP,
          DOWN = GLFW_KEY_DOWN;
// The default keys: chat T, team chat Y, quick chat V.
const int CHAT = 'T', TEAM = 'Y', QUICK = 'V';

struct KeyRow {
    const char* name;
    HudState before;
    int key;
    bool pressed;
    HudState after;
    Calls calls;
};

class HudTest : public GameTest {};

} // namespace

TEST_F(HudTest, KeysFollowTheirStateMachine) {
    const KeyRow rows[] = {
        // The prompt takes every key for the HUD: Y leaves, N (pressed or
        // not) hides it; the game screen still gets them all.
        {"prompt Y", S().prompt(), 'Y', true, S().prompt(), C().leave()},
        {"prompt N", S().prompt(), 'N', true, S(), C()},
        {"prompt N released", S().prompt(), 'N', false, S(), C()},
        {"prompt chat key", S().prompt(), CHAT, true, S().prompt(), C()},
        {"prompt Escape", S().prompt(), ESC, true, S().prompt(), C()},
        {"prompt before quick chat", S().prompt().quick(), '1', true, S().prompt().quick(),
         C().choose(0)},
        // A digit closes the quick chat; 1 and 2 say their line. The digit
        // is used up: it chooses no tool.
        {"quick 1", S().quick(), '1', true, S(), C().chat("Hello!", "hello", CHAT_ALL)},
        {"quick 2", S().quick(), '2', true, S(),
         C().chat("It's only a game!", "it is only a game", CHAT_ALL)},
        {"quick 2 released", S().quick(), '2', false, S(),
         C().chat("It's only a game!", "it is only a game", CHAT_ALL)},
        {"quick 3", S().quick(), '3', true, S(), C()},
        {"quick 9", S().quick(), '9', true, S(), C()},
        {"digit after quick chat", S(), '2', true, S(), C().choose(1)},
        {"quick toggles off", S().quick(), QUICK, true, S(), C()},
        {"quick toggles on", S(), QUICK, true, S().quick(), C()},
        {"quick key released", S(), QUICK, false, S(), C()},
        {"quick 1 with chat open", S().quick().chat("ab"), '1', true, S().chat("ab"),
         C().chat("Hello!", "hello", CHAT_ALL)},
        // The open chat line keeps every key from the rest.
        {"backspace", S().chat("ab"), BACK, true, S().chat("a"), C()},
        {"backspace empty", S().chat(""), BACK, true, S().chat(""), C()},
        {"backspace released", S().chat("ab"), BACK, false, S().chat("ab"), C()},
        {"enter sends", S().chat("hi", CHAT_TEAM), ENTER, true, S().type(CHAT_TEAM),
         C().chat("hi", "", CHAT_TEAM)},
        {"enter empty", S().chat(""), ENTER, true, S(), C()},
        {"enter released", S().chat("hi"), ENTER, false, S().chat("hi"), C()},
        {"escape in chat", S().chat("hi"), ESC, true, S().chat("hi"), C()},
        {"tab in chat", S().chat("hi"), TAB, true, S().chat("hi"), C()},
        {"arrow in chat", S().chat("hi").blocks(), LEFT, true, S().chat("hi"), C()},
        {"digit in chat", S().chat("hi"), '2', true, S().chat("hi"), C()},
        // Arrows move the palette cursor, wrapping, with the Blocks tool.
        {"left", S().blocks(), LEFT, true, S().cursor(7, 8), C()},
        {"left wraps", S().blocks().cursor(0, 8), LEFT, true, S().cursor(15, 8), C()},
        {"right wraps", S().blocks().cursor(15, 0), RIGHT, true, S().cursor(0, 0), C()},
        {"up wraps", S().blocks().cursor(8, 0), UP, true, S().cursor(8, 15), C()},
        {"down wraps", S().blocks().cursor(8, 15), DOWN, true, S().cursor(8, 0), C()},
        {"left from custom", S().blocks().cursor(-1, -1), LEFT, true, S().cursor(14, 15), C()},
        {"up from custom", S().blocks().cursor(-1, -1), UP, true, S().cursor(15, 14), C()},
        {"arrow released", S().blocks(), LEFT, false, S(), C()},
        {"arrow without blocks", S(), LEFT, true, S(), C()},
        // The chat keys open the line and drop the character they type.
        {"chat", S(), CHAT, true, S().chat("").skip(), C()},
        {"team chat", S(), TEAM, true, S().chat("", CHAT_TEAM).skip(), C()},
        {"chat with blocks", S().blocks(), CHAT, true, S().chat("").skip(), C()},
        {"chat released", S(), CHAT, false, S(), C()},
        {"tab", S(), TAB, true, S().lists(), C()},
        {"tab released", S().lists(), TAB, false, S(), C()},
        {"escape", S(), ESC, true, S().prompt(), C()},
        {"escape released", S(), ESC, false, S(), C()},
    };
    game->load_map();
    Game::Character* me = game->spawn_local(glm::vec3(0.0f), World::TOOL_HANDGUN);
    ASSERT_NE(me, nullptr);
    HUD& hud = *scene().hud;
    for (const KeyRow& row : rows) {
        SCOPED_TRACE(row.name);
        scene().peer = &game->peer;
        scene().leaving = false;
        me->set_tool(row.before.blocks_ ? World::TOOL_BLOCK : World::TOOL_HANDGUN);
        row.before.apply(hud);
        size_t mark = scene().mark();

        scene().on_key(row.key, row.pressed);

        EXPECT_EQ(HudState::of(hud), row.after);
        Calls calls;
        if (ClientChatPacket* chat = scene().last<ClientChatPacket>(mark)) {
            EXPECT_EQ(scene().count<ClientChatPacket>(mark), 1u);
            calls.chat(chat->text, chat->sample, chat->chat_type);
        }
        calls.leaves = scene().leaving;
        if (ClientSetTool* tool = scene().last<ClientSetTool>(mark))
            calls.tool = tool->tool;
        EXPECT_EQ(calls, row.calls);
    }

    // A spectator's digits choose a team, except the one the menu uses up.
    me->set_team(World::TEAM_SPEC);
    hud.quick_chat = true;
    size_t mark = scene().mark();
    scene().on_key('2', true);
    scene().on_key('2', false);
    EXPECT_EQ(scene().count<ClientChatPacket>(mark), 1u);
    EXPECT_EQ(scene().count<ClientSetTeam>(mark), 0u);
    scene().on_key('2', true);
    EXPECT_EQ(scene().count<ClientSetTeam>(mark), 1u);
}

TEST_F(HudTest, ChatAndKillLinesKeepTheNewestAndFade) {
    game->load_map();
    Game::Character* me = game->spawn_local(glm::vec3(0.0f), World::TOOL_RPG);
    Game::Character* other = game->spawn(1, World::TEAM_2, false, glm::vec3(60.0f, 0.0f, 0.0f));
    HUD& hud = *scene().hud;
    for (int i = 0; i < 16; i++)
        hud.add_chat(i % 2 ? me : nullptr, "line " + std::to_string(i), CHAT_TEAM);
    ASSERT_EQ(hud.chat_lines.size(), MAX_CHAT_LINES);
    EXPECT_EQ(hud.chat_lines.front().text, "line 1");
    EXPECT_EQ(hud.chat_lines.front().name, "tester (Team)");
    EXPECT_EQ(hud.chat_lines.back().text, "line 15");
    // Lines work on copies of the team colours, which stay as they are.
    EXPECT_EQ(hud.chat_lines.front().color, RGBColor(108, 255, 103));
    EXPECT_EQ(team1_color, RGBColor(72, 175, 69));

    other->set_tool(World::TOOL_RPG);
    for (int i = 0; i < 6; i++)
        hud.add_kill(i < 5 ? me : other, i < 5 ? other : nullptr);
    ASSERT_EQ(hud.kill_lines.size(), MAX_KILL_LINES);
    EXPECT_EQ(hud.kill_lines.front().left, "player1");
    EXPECT_EQ(hud.kill_lines.front().right, "tester");
    EXPECT_EQ(hud.kill_lines.front().model, get_tool_model(World::TOOL_RPG));
    // Without a killer the victim stands on the left, by the self-kill icon.
    EXPECT_EQ(hud.kill_lines.back().left, "player1");
    EXPECT_EQ(hud.kill_lines.back().right, "");
    EXPECT_EQ(hud.kill_lines.back().model, selfkill_model);

    // Whole until 4 s, half at 6 s, gone at 8 s; the open input line brings
    // chat lines back, not kills.
    struct Fade {
        float age, chat_alpha, chat, kill;
    };
    const Fade fades[] = {{0.0f, 0.0f, 1.0f, 1.0f},  {4.0f, 0.0f, 1.0f, 1.0f},
                          {6.0f, 0.0f, 0.5f, 0.5f},  {8.0f, 0.0f, 0.0f, 0.0f},
                          {30.0f, 0.0f, 0.0f, 0.0f}, {30.0f, 0.25f, 0.25f, 0.0f},
                          {6.0f, 1.0f, 1.0f, 0.5f}};
    for (const Fade& f : fades) {
        SCOPED_TRACE(testing::Message() << f.age << " s, chat alpha " << f.chat_alpha);
        EXPECT_FLOAT_EQ(chat_line_alpha(f.age, f.chat_alpha), f.chat);
        EXPECT_FLOAT_EQ(kill_line_alpha(f.age), f.kill);
    }
    // Through the frames: ages grow, and the open line raises chat_alpha by
    // 2 a second up to 1, and lowers it again once closed.
    for (int i = 0; i < 60; i++)
        hud.update(0.1f);
    EXPECT_NEAR(hud.chat_lines.back().age, 6.0f, 1e-4f);
    EXPECT_NEAR(hud.kill_lines.back().age, 6.0f, 1e-4f);
    EXPECT_FLOAT_EQ(hud.chat_alpha, 0.0f);
    scene().on_key(CHAT, true);
    hud.update(0.25f);
    EXPECT_FLOAT_EQ(hud.chat_alpha, 0.5f);
    hud.update(1.0f);
    EXPECT_FLOAT_EQ(hud.chat_alpha, 1.0f);
    EXPECT_FLOAT_EQ(chat_line_alpha(hud.chat_lines.front().age, hud.chat_alpha), 1.0f);
    hud.close_chat_input();
    hud.update(0.5f);
    EXPECT_FLOAT_EQ(hud.chat_alpha, 0.0f);
}

TEST_F(HudTest, HealthEasesWithoutOvershooting) {
    HUD& hud = *scene().hud;
    hud.set_hp(50);
    hud.update(0.1f);
    EXPECT_NEAR(hud.shown_hp, 15.0f, 1e-4f);
    // Any frame, however slow, lands at most on the goal.
    for (float dt : {0.2f, 0.5f, 1.0f, 5.0f}) {
        hud.shown_hp = 0.0f;
        hud.update(dt);
        EXPECT_LE(hud.shown_hp, 50.0f) << dt;
        EXPECT_GT(hud.shown_hp, 0.0f) << dt;
    }
    hud.set_hp(100);
    for (int i = 0; i < 300; i++)
        hud.update(1.0f / 60.0f);
    EXPECT_NEAR(hud.shown_hp, 100.0f, 0.5f);
}

TEST_F(HudTest, PaletteSearchesColumnsFirstAndKeepsCustomColours) {
    HUD& hud = *scene().hud;
    VoxelFile* shipped = palette_voxel;
    // With no palette model: 256 generated colours, all different, each
    // found where it is.
    palette_voxel = nullptr;
    std::set<std::tuple<int, int, int>> seen;
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 16; x++) {
            RGBColor c = hud.get_palette_color(x, y);
            seen.insert({c.r, c.g, c.b});
            hud.set_color(c);
            EXPECT_EQ(hud.palette_x, x);
            EXPECT_EQ(hud.palette_y, y);
        }
    }
    EXPECT_EQ(seen.size(), 256u);
    EXPECT_NE(hud.get_palette_color(8, 8), RGBColor(0, 0, 0));

    // A palette with one colour three times: the smaller column wins, then
    // the smaller row.
    VoxelFile file;
    for (int i = 0; i < 256; i++)
        file.palette[i] = RGBColor(i, 0, 0);
    const RGBColor twice(1, 2, 3);
    file.palette[2 * 16 + 9] = twice; // (9, 2)
    file.palette[7 * 16 + 5] = twice; // (5, 7)
    file.palette[4 * 16 + 5] = twice; // (5, 4)
    palette_voxel = &file;
    hud.set_color(twice);
    EXPECT_EQ(hud.palette_x, 5);
    EXPECT_EQ(hud.palette_y, 4);
    EXPECT_EQ(hud.get_palette_color(-1, -1), twice);
    EXPECT_EQ(hud.get_palette_color(3, 0), RGBColor(3, 0, 0));
    EXPECT_EQ(hud.get_palette_color(-1, 0), RGBColor(5, 0, 0)) << "the cursor's column";

    // Not in the palette: the custom colour, until a palette cell is chosen.
    const RGBColor custom(12, 34, 56);
    hud.set_color(custom);
    EXPECT_EQ(hud.palette_x, -1);
    EXPECT_EQ(hud.palette_y, -1);
    EXPECT_EQ(hud.get_palette_color(-1, -1), custom);
    EXPECT_EQ(hud.get_palette_color(-1, 3), custom);
    EXPECT_EQ(hud.get_palette_color(2, 3), RGBColor(50, 0, 0));
    palette_voxel = shipped;
}

TEST_F(HudTest, ScoreListsSortTheirTeams) {
    game->load_map();
    game->spawn_local();
    game->spawn(1, World::TEAM_2, false, glm::vec3(60.0f, 0.0f, 0.0f));
    game->spawn(2, World::TEAM_SPEC, true, glm::vec3(0.0f));
    game->spawn(4, World::TEAM_1, false, glm::vec3(-60.0f, 0.0f, 0.0f));
    scene().get_character(LOCAL_ID)->score = 3;
    scene().get_character(2)->score = 7;
    scene().get_character(4)->score = -1;
    std::vector<Game::Character*> left = score_list_members(World::TEAM_1, scene().characters);
    ASSERT_EQ(left.size(), 3u) << "team 1 and the spectators";
    EXPECT_EQ(left[0]->name, "player2");
    EXPECT_EQ(left[1]->name, "tester");
    EXPECT_EQ(left[2]->name, "player4");
    std::vector<Game::Character*> right = score_list_members(World::TEAM_2, scene().characters);
    ASSERT_EQ(right.size(), 1u);
    EXPECT_EQ(right[0]->name, "player1");
    scene().destroy_character(1);
    game->frames(1);
    EXPECT_TRUE(score_list_members(World::TEAM_2, scene().characters).empty());
}

TEST(HudMath, PaletteCursorPulses) {
    EXPECT_EQ(palette_cursor_grey(0.0), 127);
    EXPECT_EQ(palette_cursor_grey(0.1 * M_PI / 2.0), 255);
    EXPECT_EQ(palette_cursor_grey(0.1 * 3.0 * M_PI / 2.0), 0);
    // About every 0.63 s, and the same deep into a long game.
    EXPECT_EQ(palette_cursor_grey(0.2 * M_PI + 0.03), palette_cursor_grey(0.03));
    EXPECT_NEAR(int(palette_cursor_grey(1e6 * 0.2 * M_PI + 0.03)), int(palette_cursor_grey(0.03)),
                2);
}
