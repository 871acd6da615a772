// Arbitrary bytes as an Ogg Vorbis file, through libvorbisfile.
#include "sound_check.h"

#include <cstddef>
#include <cstdint>

// libvorbisfile 1.3.7 loses 8 bytes on some failed opens, inside the
// library and after clearing its own state; there is nothing to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libvorbisfile.so\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sound_check::initialize("ogg");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sound_check::check("ogg", data, size, false);
    return 0;
}
