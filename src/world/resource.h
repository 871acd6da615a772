#pragma once

#include <string>

// Longest resource name accepted from a map, a model or the network.
constexpr size_t RESOURCE_NAME_MAX = 128;
// Longest name a user may type for a file the editors load or save; the
// folder and extension added to it stay within RESOURCE_NAME_MAX.
constexpr size_t TYPED_NAME_MAX = 100;

// Whether a name that came from outside (a map file, a server message, an
// editor's name prompt) may become part of a path: non-empty, at most
// `max_length` bytes, no control character, '\' or ':', and '/' only
// between elements that are neither empty nor "." or "..". PhysicsFS
// refuses some of these itself, but images are opened outside it.
bool is_safe_resource_name(const std::string& name, size_t max_length = RESOURCE_NAME_MAX);

// is_safe_resource_name, printing "Invalid resource name: " + name when the
// name is refused, so every caller reports it the same way.
bool check_resource_name(const std::string& name, size_t max_length = RESOURCE_NAME_MAX);

#include <functional>

struct PHYSFS_File;

// Writes a file of the PhysicsFS write directory so that a failure never
// destroys the previous version: `write` fills "path.tmp", which is renamed
// over `path` only when every write and the close succeeded. The file keeps
// the mode of the one it replaces; a new one gets what any new file gets
// (0666 less the umask). Failures print a "Filesystem error (path): ..."
// line; the result says whether the file is now the new one.
bool save_replacing(const std::string& path, const std::function<bool(PHYSFS_File*)>& write);
