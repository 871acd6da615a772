#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

// Highest sample rate a sound file may announce. A stream's buffer holds one
// second, so the rate of an untrusted header decides an allocation.
constexpr unsigned SOUND_MAX_RATE = 192000;

// Turns a sound file into signed 16-bit samples, channels interleaved. A
// "sample" is one value of one channel: a stereo frame is two.
class SoundDecoder {
public:
    virtual ~SoundDecoder() {}
    virtual bool is_valid() = 0;
    // Writes up to n samples (whole frames only) and returns how many.
    virtual unsigned read(short* out, unsigned n) = 0;
    // Moves to the frame at `seconds`, clamped to the data.
    virtual void seek(double seconds) = 0;

    // All channels together; 0 when the file does not say.
    int64_t total_samples = 0;
    unsigned channels = 0;
    unsigned sample_rate = 0;
};

class WavDecoder : public SoundDecoder {
public:
    explicit WavDecoder(const std::string& path);
    bool is_valid() override;
    unsigned read(short* out, unsigned n) override;
    void seek(double seconds) override;

    std::ifstream file;
    unsigned bits_per_sample = 0;
    unsigned block_align = 0;
    // Offset of the data chunk's payload; 0 until a data chunk is found after
    // a good fmt chunk.
    uint64_t data_start = 0;
    // Payload bytes that are in the file, in whole frames.
    uint64_t data_size = 0;
    uint64_t remaining = 0;

private:
    bool read_chunks(const std::string& path);
    bool read_format(const std::string& path);
};

class OggDecoder : public SoundDecoder {
public:
    ~OggDecoder() override;
    bool open(const std::string& path);
    bool is_valid() override;
    unsigned read(short* out, unsigned n) override;
    void seek(double seconds) override;

    OggVorbis_File file{};
    vorbis_info* info = nullptr;
    int section = 0;

private:
    bool opened = false;
    // Where the playable data ends, -1 for the end of the file.
    int64_t end_frame = -1;
};

// A decoder chosen by the path's extension (case-insensitive; none means
// WAV), or null after a message when the file is missing, malformed or in a
// layout that cannot be played. The caller owns the result.
SoundDecoder* create_decoder(const std::string& path);
