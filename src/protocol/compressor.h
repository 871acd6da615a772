#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <enet/enet.h>
#include <vector>

// ENet's range coder with a memory of the datagrams it compressed last. The
// server sends the same snapshot to every player, and ENet compresses each
// datagram on its own, so most of a round's datagrams repeat one already
// compressed. The coder is deterministic and keeps nothing from one
// datagram to the next, so a remembered output is byte for byte what it
// would have written again.
class RepeatCompressor {
public:
    // Enough for a broadcast to every peer slot to find the datagrams of the
    // peers before it.
    static constexpr size_t REMEMBERED = 32;

    RepeatCompressor();
    ~RepeatCompressor();
    RepeatCompressor(const RepeatCompressor&) = delete;
    RepeatCompressor& operator=(const RepeatCompressor&) = delete;

    // As ENet's range coder: 0 when the output would not fit in out_limit.
    size_t compress(const ENetBuffer* buffers, size_t buffer_count, size_t in_limit,
                    enet_uint8* out, size_t out_limit);
    size_t decompress(const enet_uint8* in, size_t in_limit, enet_uint8* out, size_t out_limit);

    // Makes a new one the compressor of `host`, which owns it from then on.
    // False, with the host unchanged, when the range coder could not start.
    static bool install(ENetHost* host);

    // Datagrams answered from memory and compressed afresh.
    uint64_t hits = 0;
    uint64_t misses = 0;
    // Bytes that went through the coder (the misses').
    uint64_t coded_bytes = 0;

private:
    struct Entry {
        uint64_t hash = 0;
        size_t in_limit = 0;
        size_t out_limit = 0;
        size_t out_size = 0; // 0: the coder could not fit it in out_limit
        std::vector<enet_uint8> in;
        std::vector<enet_uint8> out;
        bool used = false;
    };

    void* range_coder;
    std::array<Entry, REMEMBERED> entries;
    size_t next = 0; // the entry to reuse next
    std::vector<enet_uint8> joined;
};
