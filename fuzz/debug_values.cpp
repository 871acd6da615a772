// The debug-value reader, fed through a real data/debug.json in a temporary
// directory mounted with PhysicsFS.
#include "protocol/debug.h"
#include "scratch_dir.h"

#include <cstdio>
#include <cstdlib>
#include <physfs.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Set once by the initializer; every input writes debug_file, and the exit hook removes both.
static std::string debug_root;
static std::string debug_file;

static void remove_debug_root() {
    std::remove(debug_file.c_str());
    rmdir((debug_root + "/data").c_str());
    rmdir(debug_root.c_str());
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        std::abort();
    std::string root = make_scratch_dir("zk-fuzz-debug");
    if (mkdir((root + "/data").c_str(), 0700) != 0)
        std::abort();
    // Appending the scratch root to the search path lets the reader find data/debug.json there.
    if (!PHYSFS_init(*argc > 0 ? (*argv)[0] : nullptr) || !PHYSFS_mount(root.c_str(), nullptr, 1))
        std::abort();
    debug_root = root;
    debug_file = debug_root + "/data/debug.json";
    // rmdir removes only empty directories, so the file goes first, then data, then the root.
    std::atexit(remove_debug_root);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Opening with "wb" truncates, so no bytes from an earlier input remain.
    FILE* file = std::fopen(debug_file.c_str(), "wb");
    if (file == nullptr)
        std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    Debugger debugger;
    // A freshly constructed Debugger is asked for each kind of value under a few names, the empty
    // one included.
    for (const char* name : {"a", "value", ""}) {
        debugger.get_float(name);
        debugger.get_color(name);
        debugger.get_vec3(name);
    }
    return 0;
}
