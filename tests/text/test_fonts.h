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

} // namespace test_support
