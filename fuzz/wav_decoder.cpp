// Arbitrary bytes as a WAV file.
#include "sound_check.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The decoder reports malformed headers on stderr. libFuzzer's own
// -close_fd_mask=2 drops that and keeps its reports and the sanitizers' on a
// copy of stderr; it comes first so a flag given by hand overrides it.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::vector<char*> arguments;
    static char quiet[] = "-close_fd_mask=2";
    arguments.assign(*argv, *argv + *argc);
    arguments.insert(arguments.begin() + 1, quiet);
    arguments.push_back(nullptr);
    *argv = arguments.data();
    *argc += 1;
    sound_check::initialize("wav");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sound_check::check("wav", data, size, true);
    return 0;
}
