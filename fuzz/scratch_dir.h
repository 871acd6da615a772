#pragma once

// A fresh directory for the files a fuzz target writes for every input.
// Memory-backed when the system has /dev/shm: on a disk, creating and
// syncing files (PhysicsFS syncs every file it closes after writing) cost
// far more than what is being fuzzed.

#include <cstdlib>
#include <string>
#include <unistd.h>

inline std::string make_scratch_dir(const std::string& name) {
    for (const char* base : {"/dev/shm", "/tmp"}) {
        if (access(base, W_OK) != 0)
            continue;
        std::string pattern = std::string(base) + "/" + name + "-XXXXXX";
        if (mkdtemp(&pattern[0]) != nullptr)
            return pattern;
    }
    std::abort();
}
