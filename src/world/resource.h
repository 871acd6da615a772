#pragma once

#include <string>

// Longest resource name accepted from a map, a model or the network.
constexpr size_t RESOURCE_NAME_MAX = 128;

// Whether a name that came from outside (a map file, a server message) may
// become part of a path: non-empty, at most RESOURCE_NAME_MAX bytes, no NUL,
// '\' or ':', no leading '/' and no "." or ".." element. PhysicsFS refuses
// some of these itself, but images are opened outside it.
bool is_safe_resource_name(const std::string& name);

// is_safe_resource_name, printing "Invalid resource name: " + name when the
// name is refused, so every caller reports it the same way.
bool check_resource_name(const std::string& name);

#include <functional>

struct PHYSFS_File;

// Writes a file of the PhysicsFS write directory so that a failure never
// destroys the previous version: `write` fills "path.tmp", which is renamed
// over `path` only when every write and the close succeeded. Failures print a
// "Filesystem error (path): ..." line; the result says whether the file is
// now the new one.
bool save_replacing(const std::string& path, const std::function<bool(PHYSFS_File*)>& write);
