/*
 * Reads WAV and Ogg Vorbis files into interleaved signed 16-bit samples behind the SoundDecoder
 * interface. create_decoder picks the class from the extension and builds it. It keeps the decoder
 * only if is_valid holds and its channel count and rate pass; otherwise it deletes it. WavDecoder
 * walks the RIFF chunks once in its constructor, then reads the data chunk straight from the
 * stream, counting the bytes left in remaining. OggDecoder hands reading and seeking to
 * libvorbisfile and cuts a chained file where its layout changes, and both decoders seek through
 * frame_at, which clamps a time to the frame count.
 */
#include "audio/decoder.h"

#include "audio/audio.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Little-endian, as every RIFF field is: the bytes 0x10 0x00 read as 16.
bool read_u16(std::istream& in, uint16_t& value) {
    unsigned char b[2];
    if (!in.read(reinterpret_cast<char*>(b), 2))
        return false;
    value = uint16_t(b[0] | b[1] << 8);
    return true;
}

bool read_u32(std::istream& in, uint32_t& value) {
    unsigned char b[4];
    if (!in.read(reinterpret_cast<char*>(b), 4))
        return false;
    value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

// Flushed at once, so the line is out before any later output.
void print_error(const char* what, const std::string& path) {
    std::fprintf(stderr, "%s%s\n", what, path.c_str());
    std::fflush(stderr);
}

// The frame at `seconds`, within 0..frames; NaN reads as the start.
uint64_t frame_at(double seconds, unsigned rate, uint64_t frames) {
    // A time between frames belongs to the earlier one: 1.5 s at 44100 Hz is frame 66150. The
    // negated test sends negative times to 0, and NaN too, since every comparison with it is
    // false.
    double frame = std::floor(seconds * rate);
    if (!(frame > 0))
        return 0;
    if (frame >= double(frames))
        return frames;
    return uint64_t(frame);
}

} // namespace

// A file that fails any check leaves data_start at 0, which is_valid, read and seek treat as no
// data. A found data payload starts at byte 20 or later, so 0 is free to serve as that mark.
WavDecoder::WavDecoder(const std::string& path) {
    file.open(path, std::ios::binary);
    if (!file) {
        print_error("Invalid file: ", path);
        return;
    }
    if (!read_chunks(path)) {
        data_start = data_size = remaining = 0;
        return;
    }
    // Two bytes per 16-bit sample, counted over all channels.
    total_samples = int64_t(data_size / 2);
    // read_chunks leaves the stream past the data chunk's header, not at a known place, so the
    // data must be sought.
    file.seekg(std::streamoff(data_start));
}

bool WavDecoder::read_chunks(const std::string& path) {
    char header[12];
    if (!file.read(header, sizeof(header)) || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0) {
        print_error("Invalid header: ", path);
        return false;
    }
    // The file's length bounds both the chunk walk and the data size, since a header's sizes may
    // claim more than the file holds.
    file.seekg(0, std::ios::end);
    std::streamoff end = file.tellg();
    if (end < 0)
        return false;
    const uint64_t length = uint64_t(end);

    bool have_format = false;
    uint64_t position = 12;
    // Each chunk is a four-byte id and a little-endian size, then the payload; the walk stops
    // before a header that would run past the end.
    while (position + 8 <= length) {
        char id[4];
        uint32_t size = 0;
        file.seekg(std::streamoff(position));
        if (!file.read(id, 4) || !read_u32(file, size))
            return false;
        const uint64_t payload = position + 8;
        // A fmt chunk shorter than 16 bytes lacks the fields read_format reads, and is skipped
        // like any unknown chunk.
        if (std::memcmp(id, "fmt ", 4) == 0 && size >= 16) {
            if (!read_format(path))
                return false;
            have_format = true;
        } else if (std::memcmp(id, "data", 4) == 0) {
            // Without a format before it the data cannot be framed.
            if (!have_format) {
                print_error("Invalid type: ", path);
                return false;
            }
            data_start = payload;
            // Example: size 1001 with 4-byte stereo frames in a long enough file gives 1001,
            // trimmed to 1000.
            data_size = std::min<uint64_t>(size, length - payload);
            data_size -= data_size % block_align;
            remaining = data_size;
            return true;
        }
        // RIFF pads every odd-sized chunk to an even length.
        position = payload + size + (size & 1);
    }
    // No data chunk before the end of the file.
    return false;
}

bool WavDecoder::read_format(const std::string& path) {
    uint16_t tag = 0, count = 0, align = 0, bits = 0;
    uint32_t rate = 0, byte_rate = 0;
    // Format tag 1 is integer PCM and 3 is IEEE float.
    if (!read_u16(file, tag) || (tag != 1 && tag != 3)) {
        print_error("Invalid type: ", path);
        return false;
    }
    // These three reads go unchecked; after a failed one the stream stays failed, so the checked
    // align read fails next.
    read_u16(file, count);
    read_u32(file, rate);
    read_u32(file, byte_rate);
    if (!read_u16(file, align) || align == 0) {
        print_error("Invalid blockalign: ", path);
        return false;
    }
    if (!read_u16(file, bits) || bits != 16) {
        print_error("Invalid sample size: ", path);
        return false;
    }
    // A frame of 16-bit samples is two bytes per channel; anything else
    // would split samples between reads.
    if (align != unsigned(count) * 2) {
        print_error("Invalid blockalign: ", path);
        return false;
    }
    if (rate == 0 || rate > SOUND_MAX_RATE) {
        print_error("Invalid type: ", path);
        return false;
    }
    channels = count;
    sample_rate = rate;
    block_align = align;
    bits_per_sample = bits;
    return true;
}

bool WavDecoder::is_valid() {
    return data_start > 0;
}

// n counts samples, remaining counts bytes. Example: n = 5 with stereo 16-bit frames asks 10
// bytes, trimmed to 8, so two frames, 4 samples, are returned.
unsigned WavDecoder::read(short* out, unsigned n) {
    if (data_start == 0 || out == nullptr)
        return 0;
    uint64_t bytes = std::min<uint64_t>(uint64_t(n) * 2, remaining);
    bytes -= bytes % block_align;
    if (bytes == 0)
        return 0;
    file.read(reinterpret_cast<char*>(out), std::streamsize(bytes));
    // A short read at the file's end counts only its whole frames.
    uint64_t got = uint64_t(file.gcount());
    got -= got % block_align;
    remaining -= got;
    return unsigned(got / 2);
}

void WavDecoder::seek(double seconds) {
    if (data_start == 0)
        return;
    // A read that reached the end sets the fail and eof bits, and seekg does nothing until they
    // are cleared.
    file.clear();
    // Example: 0.5 s at 44100 Hz in stereo is frame 22050, 88200 bytes past data_start.
    const uint64_t offset = frame_at(seconds, sample_rate, data_size / block_align) * block_align;
    // remaining changes only when the seek succeeds.
    if (file.seekg(std::streamoff(data_start + offset)))
        remaining = data_size - offset;
}

OggDecoder::~OggDecoder() {
    // A file that did not open is untouched or already cleared by
    // libvorbisfile; clearing it again frees garbage.
    if (opened)
        ov_clear(&file);
    info = nullptr;
}

bool OggDecoder::open(const std::string& path) {
    // On failure opened stays false, so the destructor leaves file alone. create_decoder ignores
    // the result and asks is_valid instead, which holds only once info is set at the end of a
    // successful open.
    if (ov_fopen(path.c_str(), &file) != 0)
        return false;
    opened = true;
    // libvorbisfile leaves a chained file positioned in its last link.
    if (ov_streams(&file) > 1 && ov_pcm_seek(&file, 0) != 0)
        return false;
    vorbis_info* first = ov_info(&file, 0);
    if (first == nullptr)
        return false;
    channels = first->channels > 0 ? unsigned(first->channels) : 0;
    sample_rate =
        first->rate > 0 && first->rate <= long(SOUND_MAX_RATE) ? unsigned(first->rate) : 0;
    // The links of a chained file that keep the first one's layout can play
    // in the same buffers; the data ends where another layout begins.
    ogg_int64_t frames = 0;
    // Example: links of 1000 and 500 frames with one layout, then a mono link, give end_frame 1500
    // and 1500 frames in all.
    for (int link = 0; link < ov_streams(&file); link++) {
        vorbis_info* next = ov_info(&file, link);
        if (next == nullptr || next->channels != first->channels || next->rate != first->rate) {
            end_frame = frames;
            break;
        }
        ogg_int64_t length = ov_pcm_total(&file, link);
        // A link of unknown length, or a sum that would overflow, leaves the length unknown:
        // total_samples stays 0.
        if (length < 0 || length > INT64_MAX - frames) {
            frames = 0;
            break;
        }
        frames += length;
    }
    if (channels > 0 && frames > 0 && frames <= INT64_MAX / channels)
        total_samples = frames * channels;
    info = first;
    return true;
}

bool OggDecoder::is_valid() {
    return info != nullptr;
}

unsigned OggDecoder::read(short* out, unsigned n) {
    if (info == nullptr || channels == 0 || out == nullptr)
        return 0;
    const uint64_t frame_bytes = uint64_t(channels) * 2;
    // ov_read takes its length as an int.
    uint64_t wanted = std::min<uint64_t>(uint64_t(n) * 2, INT_MAX);
    if (end_frame >= 0) {
        ogg_int64_t position = ov_pcm_tell(&file);
        // Frames left before end_frame; at or past it nothing more is read.
        uint64_t left = position >= 0 && position < end_frame ? uint64_t(end_frame - position) : 0;
        wanted = std::min(wanted, left * frame_bytes);
    }
    wanted -= wanted % frame_bytes;
    char* bytes = reinterpret_cast<char*>(out);
    uint64_t got = 0;
    while (got < wanted) {
        // Asks for little-endian, 16-bit, signed output. ov_read may return fewer bytes than
        // asked, hence the loop; section receives the link being read.
        long result = ov_read(&file, bytes + got, int(wanted - got), 0, 2, 1, &section);
        // End of stream, or a decoding error that ends the data here.
        if (result <= 0)
            break;
        got += uint64_t(result);
    }
    return unsigned(got / 2);
}

void OggDecoder::seek(double seconds) {
    if (info == nullptr || sample_rate == 0)
        return;
    // total_samples / channels is the frame count of the playable links.
    const uint64_t frame = frame_at(seconds, sample_rate, uint64_t(total_samples / channels));
    if (ov_pcm_seek(&file, ogg_int64_t(frame)) != 0) {
        std::printf("Seek failed\n");
        std::fflush(stdout);
    }
}

SoundDecoder* create_decoder(const std::string& path) {
    // A path with no dot is read as WAV.
    std::string extension = "wav";
    size_t dot = path.rfind('.');
    if (dot != std::string::npos) {
        extension = path.substr(dot + 1);
        // Lowercased, so that "SOUND.OGG" finds the Ogg decoder.
        for (char& c : extension)
            c = char(std::tolower(static_cast<unsigned char>(c)));
    }

    SoundDecoder* decoder;
    if (extension == "wav") {
        decoder = new WavDecoder(path);
    } else if (extension == "ogg") {
        OggDecoder* ogg = new OggDecoder;
        ogg->open(path);
        decoder = ogg;
    } else {
        std::printf("No decoder available for %s\n", path.c_str());
        std::fflush(stdout);
        return nullptr;
    }
    // A layout OpenAL has no format for, or no frames per second, can only
    // ever play silence.
    if (!decoder->is_valid() || decoder->channels == 0 || decoder->sample_rate == 0 ||
        decoder->sample_rate > SOUND_MAX_RATE || get_format(decoder->channels) == 0) {
        std::printf("Could not load %s\n", path.c_str());
        std::fflush(stdout);
        delete decoder;
        return nullptr;
    }
    return decoder;
}
