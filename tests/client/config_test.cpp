/*
 * Reads the client's INI-style settings through ConfigFile, each from a small file written to a
 * temporary directory, and checks the resulting fields and key bindings against the defaults that
 * a missing file gives. A table of cases pairs file text with a predicate, and one loop runs every
 * case on a fresh file. The lower-level reader is checked for its return codes, the key-name map
 * for which names win, and the shipped config.txt under ZK_SOURCE_DIR against the built-in
 * defaults.
 */
#include "client/config.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unordered_map>

namespace {

// Writes the text in binary mode so CRLF line ends, an embedded NUL and high bytes reach the
// parser unchanged; the temporary stream is closed at the end of its statement, before ConfigFile
// opens the path.
ConfigFile config_of(const std::string& text) {
    test_support::TempDir dir;
    std::string path = dir.file("config.txt");
    std::ofstream(path, std::ios::binary) << text;
    return ConfigFile(path);
}

// One table row: what labels a failure, text is the whole file, and holds checks the fields that
// text should produce.
struct ConfigCase {
    const char* what;
    std::string text;
    std::function<bool(const ConfigFile&)> holds;
};

} // namespace

TEST(ConfigFile, ReadsSettingsAsTheGameExpects) {
    const std::string bom = "\xEF\xBB\xBF";
    const ConfigCase cases[] = {
        {"section and key ignore case", "[CLIENT]\nUp = w\n",
         [](const ConfigFile& c) { return c.up == 87; }},
        {"mouse names", "[client]\nshoot = LEFT\norient = 2\nleft = LEFT\njump = 9\n",
         [](const ConfigFile& c) {
             // A mouse name is a digit counted from 1, so orient = 2 reads as 1 and LEFT as 0,
             // while 9 is not a button and falls through to the key code 57.
             return c.shoot == 0 && c.orient == 1 && c.left == 0 && c.jump == 57;
         }},
        {"unknown key name keeps the default", "[client]\nup = nosuchkey\n",
         [](const ConfigFile& c) { return c.up == 87; }},
        {"comment after white space", "[client]\nname = Bob ; me\n",
         [](const ConfigFile& c) { return c.name == "Bob"; }},
        {"semicolon inside a word", "[client]\nname = Bob;me\n",
         [](const ConfigFile& c) { return c.name == "Bob;me"; }},
        {"semicolon first in the value", "[client]\nname = ;x\n",
         [](const ConfigFile& c) { return c.name == ";x"; }},
        {"colon separator", "[client]\nname: Bob\n",
         [](const ConfigFile& c) { return c.name == "Bob"; }},
        {"equals sign inside the value", "[client]\nname = a=b\n",
         [](const ConfigFile& c) { return c.name == "a=b"; }},
        {"empty value", "[client]\nname =\n", [](const ConfigFile& c) { return c.name.empty(); }},
        {"continuation replaces the value", "[client]\nname = Bob\n\n# note\n  Alice\n",
         [](const ConfigFile& c) { return c.name == "Alice"; }},
        {"indented item is a continuation", "[client]\nname = Bob\n  up = W\n",
         [](const ConfigFile& c) { return c.name == "up = W" && c.up == 87; }},
        {"section header ends a continuation", "[client]\nname = Bob\n[other]\n  Alice\n",
         [](const ConfigFile& c) { return c.name == "Bob"; }},
        {"byte-order mark on the first line", bom + "[client]\nname = Bom\n",
         [](const ConfigFile& c) { return c.name == "Bom"; }},
        {"byte-order mark on a later line", "[client]\n" + bom + "name = Bom\n",
         [](const ConfigFile& c) { return c.name == "Blockhead"; }},
        {"boolean words", "[client]\nmusic = no\nvsync = off\nsmoke = False\nparticles = 0\n",
         [](const ConfigFile& c) { return !c.music && c.vsync && c.smoke && !c.particles; }},
        {"integer forms", "[client]\ngraphics = 2\nsamples = 0x10\n",
         [](const ConfigFile& c) { return c.graphics == 2 && c.samples == 16; }},
        {"octal and garbage", "[client]\ngraphics = 010\nsamples = many\n",
         [](const ConfigFile& c) { return c.graphics == 8 && c.samples == 4; }},
        {"integer out of range", "[client]\nsamples = 99999999999\ngraphics = -99999999999\n",
         [](const ConfigFile& c) { return c.samples == 4 && c.graphics == 1; }},
        {"float that is not a number", "[client]\nmouse_sensitivity = fast\n",
         [](const ConfigFile& c) { return c.mouse_sensitivity == 0.0f; }},
        {"float with trailing text", "[client]\nmouse_sensitivity = 1.5x\n",
         [](const ConfigFile& c) { return c.mouse_sensitivity == 1.5f; }},
        {"non-finite floats",
         "[client]\nmouse_sensitivity = nan\nlocked_sensitivity = inf\n"
         "rotation_sensitivity = 1e999\n",
         [](const ConfigFile& c) {
             // Each non-finite value reverts to its default (1.0, 0.25, 0.5) instead of being
             // stored, unlike the word fast above, which reads as 0.0.
             return c.mouse_sensitivity == 1.0f && c.locked_sensitivity == 0.25f &&
                    c.rotation_sensitivity == 0.5f;
         }},
        {"float beyond float range", "[client]\nmouse_sensitivity = 1e300\n",
         [](const ConfigFile& c) { return c.mouse_sensitivity == 1.0f; }},
        {"bindings by key name", "[bindings]\nF1 = kill\nf2 = score\nfoo = bar\n",
         [](const ConfigFile& c) {
             // F1 and f2 resolve to codes 290 and 291 regardless of case; foo names no key, so its
             // line is dropped and only two bindings remain.
             return c.get_binding(290) == "kill" && c.get_binding(291) == "score" &&
                    c.get_binding(65).empty() && c.bindings.size() == 2;
         }},
        {"aliases of one code: the last line wins", "[bindings]\nLEFT = a\n1 = b\n",
         [](const ConfigFile& c) { return c.get_binding(0) == "b"; }},
        {"aliases, other order", "[bindings]\n1 = b\nLEFT = a\n",
         [](const ConfigFile& c) { return c.get_binding(0) == "a"; }},
        {"settings outside [client] are not used", "name = Early\n[server]\nname = Other\n",
         [](const ConfigFile& c) { return c.name == "Blockhead"; }},
        {"a long section name is cut", "[" + std::string(49, 'x') + "client]\nname = Cut\n",
         [](const ConfigFile& c) { return c.name == "Blockhead"; }},
        {"CRLF line ends", "[client]\r\nname = Crlf\r\nup = S\r\n",
         [](const ConfigFile& c) { return c.name == "Crlf" && c.up == 83; }},
        {"last line without a line end", "[client]\nname = End",
         [](const ConfigFile& c) { return c.name == "End"; }},
        {"a NUL ends the line", std::string("[client]\nname = Nul\0tail\n", 26),
         [](const ConfigFile& c) { return c.name == "Nul"; }},
        {"a very long line", "[client]\nname = " + std::string(10000, 'n') + "\n",
         [](const ConfigFile& c) { return c.name.size() == 10000; }},
        {"high bytes", "[client]\nname = \xC3\xA9t\xC3\xA9\nup = \xC3\xA9\n",
         [](const ConfigFile& c) { return c.name == "\xC3\xA9t\xC3\xA9" && c.up == 87; }},
    };
    // Each case parses its own fresh file, and EXPECT_TRUE carries on after a failure, naming the
    // case by its what text.
    for (const ConfigCase& c : cases)
        EXPECT_TRUE(c.holds(config_of(c.text))) << c.what;
}

TEST(ConfigFile, MissingFileGivesDefaultsAndOneLine) {
    testing::internal::CaptureStderr();
    // The constructor reports the failed open on stderr as exactly one line and still fills in
    // every default checked below, with no bindings.
    ConfigFile config("/nonexistent/config.txt");
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "Could not load file /nonexistent/config.txt\n");
    EXPECT_EQ(config.name, "Blockhead");
    EXPECT_EQ(config.up, 87);
    EXPECT_EQ(config.graphics, 1);
    EXPECT_EQ(config.samples, 4);
    EXPECT_TRUE(config.music);
    EXPECT_TRUE(config.bindings.empty());
}

TEST(ConfigFile, BadLineIsReportedAndTheRestUsed) {
    testing::internal::CaptureStderr();
    ConfigFile config = config_of("[client]\nno separator here\nname = Kept\n[broken\n");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Could not load file"),
              std::string::npos);
    EXPECT_EQ(config.name, "Kept");
}

TEST(IniReader, ReportsTheFirstBadLine) {
    INIParser parser;
    std::istringstream good("[a]\nx = 1\n; comment\n");
    // Returns 0 when every line parses; the same parser object receives the items of each call.
    EXPECT_EQ(ini_parse_stream(good, INIParser::_set_item, &parser), 0);
    std::istringstream bad("[a]\nx = 1\nnothing\n[unclosed\n");
    EXPECT_EQ(ini_parse_stream(bad, INIParser::_set_item, &parser), 3);
    std::istringstream failed;
    failed.setstate(std::ios::failbit);
    // A stream already in a failed state yields no lines and therefore no error, 0, while a path
    // that cannot be opened gives -1.
    EXPECT_EQ(ini_parse_stream(failed, INIParser::_set_item, &parser), 0);
    EXPECT_EQ(ini_parse_file("/nonexistent", INIParser::_set_item, &parser), -1);
}

TEST(KeyMap, MouseNamesTakeOverKeyNames) {
    // Built before the keymap checks; nothing is read from the object itself.
    ConfigFile config("/nonexistent");
    EXPECT_EQ(keymap.size(), 121u);
    // Digits 1 to 8 are mouse buttons 0 to 7 and win over keys of the same name, while 9 maps to
    // the key code 57; an empty name returns the fallback, -1.
    EXPECT_EQ(convert_key("1", -1), 0);
    EXPECT_EQ(convert_key("8", -1), 7);
    EXPECT_EQ(convert_key("9", -1), 57);
    EXPECT_EQ(convert_key("right", -1), 1);
    EXPECT_EQ(convert_key("UP", -1), 265);
    EXPECT_EQ(convert_key("kp_0", -1), 320);
    EXPECT_EQ(convert_key("", -1), -1);
}

TEST(ShippedConfig, HoldsTheDefaults) {
    // ZK_SOURCE_DIR must be set in the environment; the shipped file is compared field by field
    // with a ConfigFile built from a path that does not exist.
    ConfigFile shipped(std::string(std::getenv("ZK_SOURCE_DIR")) + "/config.txt");
    ConfigFile defaults("/nonexistent");
    EXPECT_EQ(shipped.name, defaults.name);
    EXPECT_EQ(shipped.up, defaults.up);
    EXPECT_EQ(shipped.shoot, defaults.shoot);
    EXPECT_EQ(shipped.orient, defaults.orient);
    EXPECT_EQ(shipped.change_team, defaults.change_team);
    EXPECT_EQ(shipped.quick_chat, defaults.quick_chat);
    EXPECT_EQ(shipped.graphics, defaults.graphics);
    EXPECT_EQ(shipped.samples, defaults.samples);
    EXPECT_EQ(shipped.locked_sensitivity, defaults.locked_sensitivity);
    // The shipped game scripts answer no command, so nothing is bound; the
    // commented example binds its key once a player takes the ';' away.
    EXPECT_TRUE(shipped.bindings.empty());
    std::ifstream in(std::string(std::getenv("ZK_SOURCE_DIR")) + "/config.txt");
    std::string line, text;
    bool bindings = false;
    // Once the [bindings] header is seen, each line that starts with "; " and holds an '=' loses
    // that prefix, turning commented examples into live bindings; the flag is never cleared, so
    // later sections are rewritten as well.
    while (std::getline(in, line)) {
        if (line == "[bindings]")
            bindings = true;
        else if (bindings && line.find('=') != std::string::npos && line.rfind("; ", 0) == 0)
            line = line.substr(2);
        text += line + "\n";
    }
    // After the rewrite exactly one binding appears: code 294 bound to hello.
    EXPECT_EQ(config_of(text).bindings, (std::unordered_map<int, std::string>{{294, "hello"}}));
}
