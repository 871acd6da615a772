#include "world/resource.h"

#include "protocol/debug.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <physfs.h>
#include <sys/stat.h>

bool is_safe_resource_name(const std::string& name, size_t max_length) {
    if (name.empty() || name.size() > max_length)
        return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        size_t length = end - start;
        // An empty element is a leading, doubled or trailing '/'.
        if (length == 0 || (length == 1 && name[start] == '.') ||
            (length == 2 && name[start] == '.' && name[start + 1] == '.'))
            return false;
        for (size_t i = start; i < end; i++) {
            unsigned char c = name[i];
            if (c < 32 || c == 127 || c == '\\' || c == ':')
                return false;
        }
        start = end + 1;
    }
    return true;
}

bool check_resource_name(const std::string& name, size_t max_length) {
    if (is_safe_resource_name(name, max_length))
        return true;
    // The name is untrusted: show it cut short and without control bytes.
    std::string shown;
    for (size_t i = 0; i < name.size() && i < max_length; i++) {
        unsigned char c = name[i];
        shown += c < 32 || c == 127 ? '?' : char(c);
    }
    if (name.size() > max_length)
        shown += "...";
    std::printf("Invalid resource name: %s\n", shown.c_str());
    std::fflush(stdout);
    return false;
}

// The real file behind a path of the write directory; PhysicsFS itself has
// no rename.
static bool get_write_path(const std::string& path, std::string& real) {
    const char* dir = PHYSFS_getWriteDir();
    if (dir == nullptr)
        return false;
    const std::string separator = PHYSFS_getDirSeparator();
    real = dir;
    if (real.size() < separator.size() ||
        real.compare(real.size() - separator.size(), separator.size(), separator) != 0)
        real += separator;
    for (char c : path) {
        if (c == '/')
            real += separator;
        else
            real += c;
    }
    return true;
}

// The process's umask. /proc tells it without changing it; umask() alone
// can only read it by setting it for a moment.
static mode_t get_umask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "Umask:") == 0)
            return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    mode_t mask = umask(022);
    umask(mask);
    return mask;
}

// What the saved file is to be: the mode the file it replaces had, or for a
// new one what a new file gets. PhysicsFS makes every file 0600.
static mode_t saved_file_mode(const std::string& real_path) {
    struct stat info;
    if (stat(real_path.c_str(), &info) == 0)
        return info.st_mode & 07777;
    return 0666 & ~get_umask();
}

bool save_replacing(const std::string& path, const std::function<bool(PHYSFS_File*)>& write) {
    const std::string temp = path + ".tmp";
    PHYSFS_File* file = PHYSFS_openWrite(temp.c_str());
    if (file == nullptr) {
        print_filesystem_error(path);
        return false;
    }
    bool written = write(file);
    if (PHYSFS_close(file) == 0)
        written = false;
    if (!written) {
        print_filesystem_error(path);
        PHYSFS_delete(temp.c_str());
        return false;
    }
    std::string real_temp, real_path;
    if (!get_write_path(temp, real_temp) || !get_write_path(path, real_path) ||
        chmod(real_temp.c_str(), saved_file_mode(real_path)) != 0 ||
        std::rename(real_temp.c_str(), real_path.c_str()) != 0) {
        std::printf("Filesystem error (%s): %s\n", path.c_str(), std::strerror(errno));
        std::fflush(stdout);
        PHYSFS_delete(temp.c_str());
        return false;
    }
    return true;
}
