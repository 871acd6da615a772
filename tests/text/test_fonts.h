#pragma once

#include <cstdlib>
#include <string>

namespace test_support {

// The game's own font, from the source tree.
inline std::string shipped_font() {
    const char* dir = std::getenv("ZK_SOURCE_DIR");
    return std::string(dir != nullptr ? dir : ".") + "/data/fonts/04B03.ttf";
}

// A large Debian font with kerning (fonts-dejavu-core).
inline const char* dejavu_font() {
    return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

// A code point as UTF-8 bytes.
inline std::string utf8(unsigned code) {
    std::string out;
    if (code < 0x80)
        return out += char(code);
    if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 63));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 63));
        out += char(0x80 | ((code >> 6) & 63));
    }
    return out += char(0x80 | (code & 63));
}

} // namespace test_support
