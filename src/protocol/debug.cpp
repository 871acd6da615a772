#include "protocol/debug.h"

#include <cstdio>
#include <physfs.h>

void print_filesystem_error(const std::string& path) {
    std::printf("Filesystem error (%s): %s\n", path.c_str(),
                PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
    std::fflush(stdout);
}
