#pragma once

#include <istream>
#include <string>
#include <unordered_map>
#include <vector>

// Called for every name and value of an INI file; non-zero accepts the item.
typedef int (*ini_handler)(void* user, const char* section, const char* name, const char* value);

// Parses line by line; 0 when every line was good, else the number (from 1)
// of the first bad line. A stream already failed gives 0 at once.
int ini_parse_stream(std::istream& stream, ini_handler handler, void* user);
// -1 when the file cannot be opened, else as ini_parse_stream.
int ini_parse_file(const char* path, ini_handler handler, void* user);

// Collects an INI file's items under lower-cased "section.name" keys.
class INIParser {
public:
    std::unordered_map<std::string, std::string> values;
    // Keys in the order their last value was stored, so that aliases of one
    // key code resolve to the line that came last in the file.
    std::vector<std::string> order;

    static int _set_item(void* user, const char* section, const char* name, const char* value);
    static std::string make_key(const std::string& section, const std::string& name);
    bool get_bool(const std::string& section, const std::string& name, bool def) const;
};

// Upper-case key or mouse-button name to its code: GLFW 3 key codes (32 and
// up) and mouse buttons 0-7 share one number space.
extern std::unordered_map<std::string, int> keymap;
extern const std::string empty_string;
void initialize_keymap();
int convert_key(const std::string& name, int def);

// The client's settings from "config.txt": section [client] and key bindings
// to chat commands in [bindings]. Read once at start, never written.
class ConfigFile {
public:
    int up = 87;
    int down = 83;
    int left = 65;
    int right = 68;
    int shoot = 0;
    int orient = 1;
    int chat = 84;
    int team_chat = 89;
    int jump = 32;
    int show_map = 77;
    int pick_color = 67;
    int change_team = 44;
    int switch_camera = 69;
    int quick_chat = 86;
    std::string name = "Blockhead";
    int graphics = 1;
    bool music = true;
    bool vsync = true;
    bool particles = true;
    bool smoke = true;
    float rotation_sensitivity = 0.5f;
    float mouse_sensitivity = 1.0f;
    float locked_sensitivity = 0.25f;
    int samples = 4;
    std::unordered_map<int, std::string> bindings;

    explicit ConfigFile(const std::string& path);
    const std::string& get_binding(int key) const;
};
