#pragma once

#include "protocol/packet.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

// Whatever a decoder accepts must encode to bytes that decode again to the
// same bytes: a message that changes on the way round is a decoding fault.
inline void check_decoder(PacketDecoder decode, const uint8_t* data, size_t size) {
    std::vector<char> input(data, data + size);
    std::unique_ptr<Packet> packet(decode(input.data(), unsigned(size), nullptr));
    if (!packet)
        return;
    DataStream first;
    write_packet(*packet, first);
    if (first.size > size)
        std::abort();
    std::unique_ptr<Packet> again(decode(first.data, first.size, nullptr));
    if (!again)
        std::abort();
    DataStream second;
    write_packet(*again, second);
    if (second.size != first.size || std::memcmp(first.data, second.data, first.size) != 0)
        std::abort();
}

// Decoders report every bad message on stdout; keep the fuzzer's output
// readable.
inline void silence_stdout() {
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        std::abort();
}
