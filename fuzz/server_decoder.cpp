// The decoder the server runs on whatever clients send.
#include "decoder_check.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check_decoder(read_client_packet, data, size);
    return 0;
}
