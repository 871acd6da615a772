/*
 * Puts ENet's range coder behind ENet's compressor callbacks with a ring of remembered results.
 * compress joins a datagram's buffers, hashes them, and looks for an entry with the same bytes and
 * limits. A hit copies the stored output. A miss runs the coder and overwrites the slot in turn.
 * Decompression passes straight through. install builds one and hands it to the host, and the
 * destroy callback is what deletes it.
 */
#include "protocol/compressor.h"

#include <cstring>

namespace {

// Eight bytes a step: a datagram is hashed in a small fraction of the time
// the coder takes. Equal hashes are confirmed byte by byte.
uint64_t hash_bytes(const enet_uint8* data, size_t size) {
    // Seeding with the size separates inputs that differ only in trailing length.
    uint64_t hash = 0x9e3779b97f4a7c15ull ^ size;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, 8);
        hash = (hash ^ word) * 0xff51afd7ed558ccdull;
        hash ^= hash >> 32;
    }
    // The tail bytes that do not fill a whole word are folded in one at a time.
    for (; i < size; i++)
        hash = (hash ^ data[i]) * 0x100000001b3ull;
    hash ^= hash >> 29;
    return hash * 0xc4ceb9fe1a85ec53ull;
}

// Trampolines: ENet calls these with the context set in install, cast back to the object.
size_t ENET_CALLBACK _compress(void* context, const ENetBuffer* buffers, size_t buffer_count,
                               size_t in_limit, enet_uint8* out, size_t out_limit) {
    return static_cast<RepeatCompressor*>(context)->compress(buffers, buffer_count, in_limit, out,
                                                             out_limit);
}

size_t ENET_CALLBACK _decompress(void* context, const enet_uint8* in, size_t in_limit,
                                 enet_uint8* out, size_t out_limit) {
    return static_cast<RepeatCompressor*>(context)->decompress(in, in_limit, out, out_limit);
}

void ENET_CALLBACK _destroy(void* context) {
    delete static_cast<RepeatCompressor*>(context);
}

} // namespace

// The coder may fail to start, leaving null; every method checks for that before use.
RepeatCompressor::RepeatCompressor() : range_coder(enet_range_coder_create()) {}

RepeatCompressor::~RepeatCompressor() {
    if (range_coder != nullptr)
        enet_range_coder_destroy(range_coder);
}

size_t RepeatCompressor::compress(const ENetBuffer* buffers, size_t buffer_count, size_t in_limit,
                                  enet_uint8* out, size_t out_limit) {
    if (range_coder == nullptr)
        return 0;
    // Empty input skips the memory and goes straight to the coder.
    if (buffer_count == 0 || in_limit == 0)
        return enet_range_coder_compress(range_coder, buffers, buffer_count, in_limit, out,
                                         out_limit);
    // The coder reads every byte of every buffer, whatever in_limit says.
    joined.clear();
    for (size_t i = 0; i < buffer_count; i++) {
        const enet_uint8* data = static_cast<const enet_uint8*>(buffers[i].data);
        joined.insert(joined.end(), data, data + buffers[i].dataLength);
    }
    uint64_t hash = hash_bytes(joined.data(), joined.size());
    for (const Entry& entry : entries) {
        // The hash only filters; the full comparison of the joined bytes confirms a match. The
        // limits must match too, since whether the output fits depends on out_limit.
        if (!entry.used || entry.hash != hash || entry.in_limit != in_limit ||
            entry.out_limit != out_limit || entry.in != joined)
            continue;
        hits++;
        // A remembered 0 is a remembered failure to fit, returned without copying.
        if (entry.out_size > 0)
            std::memcpy(out, entry.out.data(), entry.out_size);
        return entry.out_size;
    }
    misses++;
    coded_bytes += joined.size();
    size_t size =
        enet_range_coder_compress(range_coder, buffers, buffer_count, in_limit, out, out_limit);
    // Round robin: with 32 slots, the 33rd miss overwrites the entry of the 1st.
    Entry& entry = entries[next];
    next = (next + 1) % entries.size();
    entry.used = true;
    entry.hash = hash;
    entry.in_limit = in_limit;
    entry.out_limit = out_limit;
    entry.out_size = size;
    // assign reuses each slot's storage, so a steady load stops allocating.
    entry.in.assign(joined.begin(), joined.end());
    entry.out.assign(out, out + size);
    return size;
}

size_t RepeatCompressor::decompress(const enet_uint8* in, size_t in_limit, enet_uint8* out,
                                    size_t out_limit) {
    if (range_coder == nullptr)
        return 0;
    return enet_range_coder_decompress(range_coder, in, in_limit, out, out_limit);
}

bool RepeatCompressor::install(ENetHost* host) {
    // On success the host owns the object and frees it through the destroy callback; here it is
    // deleted only when the coder failed.
    RepeatCompressor* compressor = new RepeatCompressor();
    if (compressor->range_coder == nullptr) {
        delete compressor;
        return false;
    }
    ENetCompressor callbacks;
    callbacks.context = compressor;
    callbacks.compress = _compress;
    callbacks.decompress = _decompress;
    callbacks.destroy = _destroy;
    enet_host_compress(host, &callbacks);
    return true;
}
