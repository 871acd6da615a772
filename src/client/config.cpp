/*
 * Reads the client's INI settings into ConfigFile. ini_parse_stream splits each line into section,
 * name and value and hands them to a callback. INIParser::_set_item stores them under lower-cased
 * keys. ConfigFile's constructor then turns the [client] entries into key codes, numbers and
 * flags, and maps [bindings] entries from key codes to their text. Key names go through a shared
 * keymap that the first ConfigFile fills, and every field keeps its default when its value is
 * missing or unreadable.
 */
#include "client/config.h"

#include <GLFW/glfw3.h>

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

namespace {

// Section and previous-name buffers of the reader hold this many characters.
constexpr size_t INI_NAME_MAX = 49;

bool is_space(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Index of the first character of `text` from `start` that is in `chars`,
// or of a ';' that directly follows white space (an inline comment), or the
// end of the text.
size_t find_chars_or_comment(const std::string& text, size_t start, const char* chars) {
    bool was_space = false;
    size_t i = start;
    for (; i < text.size(); i++) {
        char c = text[i];
        if (chars != nullptr && std::strchr(chars, c) != nullptr)
            break;
        // A ';' counts only after white space, so "a=b;c" keeps ";c" in the value while "a=b ;c"
        // drops it.
        if (was_space && c == ';')
            break;
        was_space = is_space(c);
    }
    return i;
}

std::string rstrip(const std::string& text) {
    size_t end = text.size();
    while (end > 0 && is_space(text[end - 1]))
        end--;
    return text.substr(0, end);
}

size_t skip_space(const std::string& text, size_t start) {
    while (start < text.size() && is_space(text[start]))
        start++;
    return start;
}

} // namespace

int ini_parse_stream(std::istream& stream, ini_handler handler, void* user) {
    std::string section;
    std::string prev_name;
    int error = 0;
    int lineno = 0;
    std::string raw;
    while (std::getline(stream, raw)) {
        lineno++;
        // The reader works on C strings: a NUL ends the line.
        std::string line(raw.c_str());
        // Only the first line is checked for this three-byte prefix, and it is removed before
        // trimming so it never becomes part of a name.
        if (lineno == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
            line.erase(0, 3);
        // Trailing space goes first so that a line of spaces becomes empty and is skipped; leading
        // space stays measured in `start`, because indentation decides continuation below.
        line = rstrip(line);
        size_t start = skip_space(line, 0);
        // '#' and ';' open a comment only as the first visible character; elsewhere
        // find_chars_or_comment decides.
        if (start >= line.size() || line[start] == '#' || line[start] == ';')
            continue;

        bool bad = false;
        // Any indented line after an item comes here whole, even one shaped like "[x]" or "k = v",
        // and is handed over as a new value of the same name; a section header clears prev_name,
        // so indentation right after one has no effect.
        if (!prev_name.empty() && start > 0) {
            // An indented line continues the previous item's value.
            std::string text = line.substr(start);
            // Inline comments are not stripped from a continued value.
            bad = handler(user, section.c_str(), prev_name.c_str(), text.c_str()) == 0;
        } else if (line[start] == '[') {
            // The header ends at the first ']', unless a ';' after white space comes first, which
            // makes the line bad.
            size_t end = find_chars_or_comment(line, start + 1, "]");
            if (end < line.size() && line[end] == ']') {
                // "[ab]" has start 0 and end 3, giving length 3 - 0 - 1 = 2 and section "ab";
                // longer names keep their first 49 characters.
                section = line.substr(start + 1, std::min(end - start - 1, INI_NAME_MAX));
                prev_name.clear();
            } else {
                bad = true;
            }
        } else {
            // '=' is looked for first, and ':' only when no '=' comes before a comment, so "a:b=c"
            // names "a:b".
            size_t end = find_chars_or_comment(line, start, "=");
            if (end >= line.size() || line[end] != '=')
                end = find_chars_or_comment(line, start, ":");
            if (end >= line.size() || (line[end] != '=' && line[end] != ':')) {
                bad = true;
            } else {
                std::string name = rstrip(line.substr(start, end - start));
                size_t value_start = skip_space(line, end + 1);
                // The scan starts with no preceding space, so the value's first character never
                // opens a comment: "a = ;x" gives ";x", while "a = 1 ;x" gives "1".
                size_t value_end = find_chars_or_comment(line, value_start, nullptr);
                std::string value = rstrip(line.substr(value_start, value_end - value_start));
                // Continuation lines are handed this truncated name, while this line's handler
                // gets the full one.
                prev_name = name.substr(0, INI_NAME_MAX);
                bad = handler(user, section.c_str(), name.c_str(), value.c_str()) == 0;
            }
        }
        // Only the first bad line is reported; parsing goes on, so later items are still stored.
        if (bad && error == 0)
            error = lineno;
    }
    return error;
}

int ini_parse_file(const char* path, ini_handler handler, void* user) {
    std::ifstream file(path);
    // -1 keeps an unopened file apart from a line number, which starts at 1.
    if (!file.is_open())
        return -1;
    return ini_parse_stream(file, handler, user);
}

// A repeated key keeps its last value in `values` but is appended to `order` each time, so `order`
// can hold duplicates; returning 1 means it never makes a line bad.
int INIParser::_set_item(void* user, const char* section, const char* name, const char* value) {
    INIParser* parser = static_cast<INIParser*>(user);
    std::string key = make_key(section, name);
    parser->values[key] = value;
    parser->order.push_back(key);
    return 1;
}

// "[Client] Name" and "[client] name" both give "client.name", so lookups ignore case in both
// parts.
std::string INIParser::make_key(const std::string& section, const std::string& name) {
    std::string key = section + "." + name;
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

bool INIParser::get_bool(const std::string& section, const std::string& name, bool def) const {
    auto it = values.find(make_key(section, name));
    if (it == values.end())
        return def;
    const std::string& value = it->second;
    // Values keep their case, so "True" or "YES" match none of these words and fall back to `def`.
    if (value == "true" || value == "yes" || value == "1")
        return true;
    if (value == "false" || value == "no" || value == "0")
        return false;
    return def;
}

std::unordered_map<std::string, int> keymap;
const std::string empty_string;
// Until the first ConfigFile sets it, keymap is empty and convert_key returns its default.
static bool keymap_initialized = false;

void initialize_keymap() {
// Pairs each key name, as text, with its GLFW constant: ZK_KEY(SPACE) gives {"SPACE",
// GLFW_KEY_SPACE}.
#define ZK_KEY(name)                                                                               \
    { #name, GLFW_KEY_##name }
    static const std::pair<const char*, int> keys[] = {
        ZK_KEY(SPACE),
        ZK_KEY(APOSTROPHE),
        ZK_KEY(COMMA),
        ZK_KEY(MINUS),
        ZK_KEY(PERIOD),
        ZK_KEY(SLASH),
        ZK_KEY(0),
        ZK_KEY(1),
        ZK_KEY(2),
        ZK_KEY(3),
        ZK_KEY(4),
        ZK_KEY(5),
        ZK_KEY(6),
        ZK_KEY(7),
        ZK_KEY(8),
        ZK_KEY(9),
        ZK_KEY(SEMICOLON),
        ZK_KEY(EQUAL),
        ZK_KEY(A),
        ZK_KEY(B),
        ZK_KEY(C),
        ZK_KEY(D),
        ZK_KEY(E),
        ZK_KEY(F),
        ZK_KEY(G),
        ZK_KEY(H),
        ZK_KEY(I),
        ZK_KEY(J),
        ZK_KEY(K),
        ZK_KEY(L),
        ZK_KEY(M),
        ZK_KEY(N),
        ZK_KEY(O),
        ZK_KEY(P),
        ZK_KEY(Q),
        ZK_KEY(R),
        ZK_KEY(S),
        ZK_KEY(T),
        ZK_KEY(U),
        ZK_KEY(V),
        ZK_KEY(W),
        ZK_KEY(X),
        ZK_KEY(Y),
        ZK_KEY(Z),
        ZK_KEY(LEFT_BRACKET),
        ZK_KEY(BACKSLASH),
        ZK_KEY(RIGHT_BRACKET),
        ZK_KEY(GRAVE_ACCENT),
        ZK_KEY(WORLD_1),
        ZK_KEY(WORLD_2),
        ZK_KEY(ESCAPE),
        ZK_KEY(ENTER),
        ZK_KEY(TAB),
        ZK_KEY(BACKSPACE),
        ZK_KEY(INSERT),
        ZK_KEY(DELETE),
        ZK_KEY(RIGHT),
        ZK_KEY(LEFT),
        ZK_KEY(DOWN),
        ZK_KEY(UP),
        ZK_KEY(PAGE_UP),
        ZK_KEY(PAGE_DOWN),
        ZK_KEY(HOME),
        ZK_KEY(END),
        ZK_KEY(CAPS_LOCK),
        ZK_KEY(SCROLL_LOCK),
        ZK_KEY(NUM_LOCK),
        ZK_KEY(PRINT_SCREEN),
        ZK_KEY(PAUSE),
        ZK_KEY(F1),
        ZK_KEY(F2),
        ZK_KEY(F3),
        ZK_KEY(F4),
        ZK_KEY(F5),
        ZK_KEY(F6),
        ZK_KEY(F7),
        ZK_KEY(F8),
        ZK_KEY(F9),
        ZK_KEY(F10),
        ZK_KEY(F11),
        ZK_KEY(F12),
        ZK_KEY(F13),
        ZK_KEY(F14),
        ZK_KEY(F15),
        ZK_KEY(F16),
        ZK_KEY(F17),
        ZK_KEY(F18),
        ZK_KEY(F19),
        ZK_KEY(F20),
        ZK_KEY(F21),
        ZK_KEY(F22),
        ZK_KEY(F23),
        ZK_KEY(F24),
        ZK_KEY(F25),
        ZK_KEY(KP_0),
        ZK_KEY(KP_1),
        ZK_KEY(KP_2),
        ZK_KEY(KP_3),
        ZK_KEY(KP_4),
        ZK_KEY(KP_5),
        ZK_KEY(KP_6),
        ZK_KEY(KP_7),
        ZK_KEY(KP_8),
        ZK_KEY(KP_9),
        ZK_KEY(KP_DECIMAL),
        ZK_KEY(KP_DIVIDE),
        ZK_KEY(KP_MULTIPLY),
        ZK_KEY(KP_SUBTRACT),
        ZK_KEY(KP_ADD),
        ZK_KEY(KP_ENTER),
        ZK_KEY(KP_EQUAL),
        ZK_KEY(LEFT_SHIFT),
        ZK_KEY(LEFT_CONTROL),
        ZK_KEY(LEFT_ALT),
        ZK_KEY(LEFT_SUPER),
        ZK_KEY(RIGHT_SHIFT),
        ZK_KEY(RIGHT_CONTROL),
        ZK_KEY(RIGHT_ALT),
        ZK_KEY(RIGHT_SUPER),
        ZK_KEY(MENU),
    };
#undef ZK_KEY
    for (const auto& key : keys)
        keymap[key.first] = key.second;
    // Mouse buttons share the number space and take over these names.
    static const std::pair<const char*, int> buttons[] = {
        {"1", 0}, {"2", 1}, {"3", 2},    {"4", 3},     {"5", 4},      {"6", 5},
        {"7", 6}, {"8", 7}, {"LEFT", 0}, {"RIGHT", 1}, {"MIDDLE", 2},
    };
    // Afterwards "1" to "8" mean buttons 0 to 7, and "LEFT" and "RIGHT" mean buttons rather than
    // keys; "0" and "9" stay digit keys.
    for (const auto& button : buttons)
        keymap[button.first] = button.second;
}

// Names are upper-cased first, so "left", "Left" and "LEFT" all give button 0; an unknown or empty
// name gives `def`.
int convert_key(const std::string& name, int def) {
    std::string upper = name;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto it = keymap.find(upper);
    return it == keymap.end() ? def : it->second;
}

namespace {

const std::string* find_value(const INIParser& parser, const char* key) {
    auto it = parser.values.find(INIParser::make_key("client", key));
    return it == parser.values.end() ? nullptr : &it->second;
}

// A missing or unknown name leaves `field` as it was, because the field's own value is passed as
// the default.
void read_key(const INIParser& parser, const char* key, int& field) {
    const std::string* value = find_value(parser, key);
    field = convert_key(value ? *value : empty_string, field);
}

// A value that is not a finite number would poison the camera maths.
void read_float(const INIParser& parser, const char* key, float& field) {
    const std::string* value = find_value(parser, key);
    if (value == nullptr)
        return;
    // Text after the number is ignored: "1.5x" reads 1.5.
    double number = std::strtod(value->c_str(), nullptr);
    // The bound keeps a value such as 1e300, finite as a double, from turning infinite when
    // narrowed to float.
    if (std::isfinite(number) && std::fabs(number) <= FLT_MAX)
        field = static_cast<float>(number);
}

void read_int(const INIParser& parser, const char* key, int& field) {
    const std::string* value = find_value(parser, key);
    if (value == nullptr)
        return;
    const char* start = value->c_str();
    char* end = nullptr;
    // strtol sets ERANGE only on overflow, so a stale value has to be cleared first.
    errno = 0;
    // Base 0 takes C prefixes: "0x10" is 16 and "010" is 8.
    long number = std::strtol(start, &end, 0);
    // end == start means no digits were read, and the int range test matters where long is wider
    // than int; text after the digits is accepted.
    if (end != start && errno != ERANGE && number >= INT_MIN && number <= INT_MAX)
        field = static_cast<int>(number);
}

} // namespace

ConfigFile::ConfigFile(const std::string& path) {
    if (!keymap_initialized) {
        initialize_keymap();
        keymap_initialized = true;
    }
    INIParser parser;
    // A bad line is reported just like a missing file, but every item read before and after it is
    // still applied below.
    if (ini_parse_file(path.c_str(), INIParser::_set_item, &parser) != 0)
        std::cerr << "Could not load file " << path << std::endl;

    if (const std::string* value = find_value(parser, "name"))
        name = *value;
    read_key(parser, "up", up);
    read_key(parser, "down", down);
    read_key(parser, "left", left);
    read_key(parser, "right", right);
    read_key(parser, "chat", chat);
    read_key(parser, "team_chat", team_chat);
    read_key(parser, "shoot", shoot);
    read_key(parser, "orient", orient);
    read_key(parser, "jump", jump);
    read_key(parser, "show_map", show_map);
    read_key(parser, "pick_color", pick_color);
    read_key(parser, "change_team", change_team);
    read_key(parser, "switch_camera", switch_camera);
    read_key(parser, "quick_chat", quick_chat);
    read_float(parser, "mouse_sensitivity", mouse_sensitivity);
    read_float(parser, "locked_sensitivity", locked_sensitivity);
    read_float(parser, "rotation_sensitivity", rotation_sensitivity);
    read_int(parser, "graphics", graphics);
    read_int(parser, "samples", samples);
    // A missing or unrecognised word keeps each of these flags true.
    music = parser.get_bool("client", "music", true);
    vsync = parser.get_bool("client", "vsync", true);
    particles = parser.get_bool("client", "particles", true);
    smoke = parser.get_bool("client", "smoke", true);

    // In file order, so that of two names for one code the later line wins.
    const std::string prefix = "bindings.";
    for (const std::string& key : parser.order) {
        // Keys are already lower case and convert_key upper-cases the remainder, so "[Bindings]
        // F1" binds F1.
        if (key.compare(0, prefix.size(), prefix) != 0)
            continue;
        // -1 is not a code in keymap, so it marks an unknown name, which is skipped.
        int code = convert_key(key.substr(prefix.size()), -1);
        if (code != -1)
            bindings[code] = parser.values[key];
    }
}

// A missing binding returns the shared empty_string, so the returned reference stays valid.
const std::string& ConfigFile::get_binding(int key) const {
    auto it = bindings.find(key);
    return it == bindings.end() ? empty_string : it->second;
}
