#pragma once

// The working directory the real client starts in, made in a temporary
// directory: its configuration and, as the test needs, the game's data.

#include "support/test_world.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace test_support {

enum class GameData { NONE, LINKED, COPIED };

// Writes `config` as dir's config.txt, puts the game's data there (linked,
// so read-only to the client, or copied for tests that save into it) and
// makes `dir` the working directory. Returns the one it left.
inline std::filesystem::path enter_client_dir(const TempDir& dir, const std::string& config,
                                              GameData data) {
    dir.write("config.txt", config);
    const char* source = std::getenv("ZK_SOURCE_DIR");
    std::string from = std::string(source != nullptr ? source : ZK_DEFAULT_SOURCE_DIR) + "/data";
    if (data == GameData::LINKED)
        std::filesystem::create_directory_symlink(from, dir.file("data"));
    else if (data == GameData::COPIED)
        std::filesystem::copy(from, dir.file("data"), std::filesystem::copy_options::recursive);
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    return previous;
}

} // namespace test_support
