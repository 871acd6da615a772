// The decoder the client runs on whatever its server sends.
#include "decoder_check.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check_decoder(read_server_packet, data, size);
    return 0;
}
