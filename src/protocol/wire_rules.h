#pragma once

// What a message may hold: its limits and the rules for its text. The
// server, the client's dispatch, its HUD, its game screen and its audio
// read them from here, so that both ends agree.

#include <cstddef>
#include <string>

// A player's name, in bytes.
constexpr size_t MAX_NAME_BYTES = 32;
// A chat line, in bytes: the longest a player types, the server passes on
// and a client shows.
constexpr size_t MAX_CHAT_BYTES = 255;
// A sound or music name, in characters.
constexpr size_t SOUND_NAME_MAX = 64;
// How far from the player a block may be built: the client offers a cell
// strictly within it, the server takes a BuildBlock within it of where the
// player may be.
constexpr float BUILD_RANGE = 180.0f;

// The characters of a sound name: ASCII letters, digits, space, '_' and
// '-', whatever the locale.
bool is_sound_name_char(char c);
// Whether a sound or music name, which may come from the other end, can
// become a file name: 1 to SOUND_NAME_MAX of those characters. Nothing
// outside the sound folders can be named that way.
bool is_valid_sound_name(const std::string& name);

// A text cut to at most `max_bytes` without splitting a UTF-8 sequence.
std::string cut_text(const std::string& text, size_t max_bytes);
// What a name, chat line or sample from a peer may hold: control bytes
// removed, then cut as cut_text does.
std::string clean_text(const std::string& text, size_t max_bytes);
