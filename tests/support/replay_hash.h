#pragma once

// For tests that replay a game: a hash of everything that happened and a
// source of numbers that is the same on every machine. Header-only so that
// any test folder can include it ("support/replay_hash.h").

#include <cstddef>
#include <cstdint>

namespace test_support {

// 64-bit FNV-1a.
class Hash {
public:
    void add(const void* data, size_t size) {
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; i++) {
            value ^= bytes[i];
            value *= 1099511628211ull;
        }
    }
    template <class T> void add(const T& v) { add(&v, sizeof(T)); }

    uint64_t value = 1469598103934665603ull;
};

// A linear congruential sequence.
class Sequence {
public:
    explicit Sequence(uint32_t seed) : state(seed) {}
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    int below(int n) { return int(next() % uint32_t(n)); }
    float unit() { return float(next() & 0xffff) / 65536.0f; }

private:
    uint32_t state;
};

} // namespace test_support
