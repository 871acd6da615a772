#pragma once

// What both sound decoder targets check: arbitrary bytes written as a sound
// file are refused or decode to whole frames within the file's bounds, seek
// anywhere, and decode whole, without reading out of bounds or allocating
// without limit.

#include "audio/audio.h"
#include "audio/decoder.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace sound_check {

inline std::string directory;

inline void remove_directory() {
    std::filesystem::remove_all(directory);
}

// A private directory for the file each input is written to; decoder
// messages on stdout are dropped.
inline void initialize(const char* name) {
    std::string pattern = "/tmp/zk_fuzz_" + std::string(name) + "_XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        std::abort();
    directory = buffer.data();
    std::atexit(remove_directory);
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        std::abort();
}

// `exact`: the decoder announces precisely what it yields (WAV does; an Ogg
// file's last granule position may claim anything).
inline void check(const std::string& extension, const uint8_t* data, size_t size, bool exact) {
    const std::string path = directory + "/input." + extension;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    std::unique_ptr<SoundDecoder> decoder(create_decoder(path));
    if (!decoder)
        return;
    const unsigned channels = decoder->channels;
    if (channels == 0 || get_format(channels) == 0 || decoder->sample_rate == 0 ||
        decoder->sample_rate > SOUND_MAX_RATE || decoder->total_samples < 0 ||
        decoder->total_samples % channels != 0)
        std::abort();

    std::vector<short> buffer(8192);
    std::vector<short> start;
    uint64_t total = 0;
    // Requests of changing sizes, whole frames or not.
    for (unsigned n = 1; total < (uint64_t(1) << 22); n = n * 3 % 8191 + 1) {
        unsigned got = decoder->read(buffer.data(), n);
        if (got > n || got % channels != 0)
            std::abort();
        // Less than a frame asked for gives nothing, without ending.
        if (got == 0 && n >= channels)
            break;
        if (start.empty() && got > 0)
            start.assign(buffer.begin(), buffer.begin() + got);
        total += got;
    }
    if (exact && total < (uint64_t(1) << 22) && total != uint64_t(decoder->total_samples))
        std::abort();

    const double seeks[] = {0.0, 0.37, -1.0, 1e12, std::numeric_limits<double>::quiet_NaN(), 0.0};
    for (double seconds : seeks) {
        decoder->seek(seconds);
        unsigned got = decoder->read(buffer.data(), unsigned(start.size()));
        if (got > start.size() || got % channels != 0)
            std::abort();
    }
    // Back at the start, the same samples come again.
    if (exact) {
        decoder->seek(0.0);
        if (decoder->read(buffer.data(), unsigned(start.size())) != start.size() ||
            !std::equal(start.begin(), start.end(), buffer.begin()))
            std::abort();
    }

    Sample sample(path);
    if (sample.buffer == nullptr || sample.buffer->count > SAMPLE_MAX_SAMPLES ||
        sample.buffer->count % channels != 0 || !(sample.duration >= 0.0f))
        std::abort();
}

} // namespace sound_check
