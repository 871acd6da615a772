#pragma once

// Sound files made by the tests themselves: WAV files assembled chunk by
// chunk (so that any header can be crafted) and Ogg Vorbis files encoded
// with libvorbisenc, both over known samples.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ogg/ogg.h>
#include <string>
#include <vector>
#include <vorbis/vorbisenc.h>

namespace sound_files {

inline std::string le16(unsigned value) {
    return {char(value & 0xff), char(value >> 8 & 0xff)};
}

inline std::string le32(uint32_t value) {
    return le16(value & 0xffff) + le16(value >> 16);
}

// A chunk whose stated size is `size`, followed by `payload` as it is.
inline std::string raw_chunk(const std::string& id, uint32_t size, const std::string& payload) {
    return id + le32(size) + payload;
}

// A well-formed chunk, padded to an even length.
inline std::string chunk(const std::string& id, const std::string& payload) {
    return raw_chunk(id, uint32_t(payload.size()), payload) + std::string(payload.size() % 2, '\0');
}

inline std::string fmt(unsigned tag, unsigned channels, unsigned rate, unsigned align,
                       unsigned bits) {
    return le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
}

inline std::string riff(const std::string& chunks) {
    return "RIFF" + le32(uint32_t(4 + chunks.size())) + "WAVE" + chunks;
}

// Distinct, predictable values: sample i is i wrapped into 15 bits.
inline std::vector<int16_t> ramp(size_t count, size_t first = 0) {
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; i++)
        samples[i] = int16_t((first + i) & 0x7fff);
    return samples;
}

inline std::string pcm(const std::vector<int16_t>& samples) {
    std::string bytes;
    for (int16_t s : samples)
        bytes += le16(uint16_t(s));
    return bytes;
}

// 16-bit PCM holding ramp(samples).
inline std::string wav(unsigned channels, unsigned rate, size_t samples) {
    return riff(chunk("fmt ", fmt(1, channels, rate, channels * 2, 16)) +
                chunk("data", pcm(ramp(samples))));
}

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Encodes `frames` frames of a quiet sine to Ogg Vorbis; false on failure.
// Files of different serial numbers joined make one chained file.
inline bool write_ogg(const std::string& path, unsigned channels, unsigned rate, size_t frames,
                      int serial = 1) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
        return false;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, long(channels), long(rate), 0.1f) != 0) {
        vorbis_info_clear(&info);
        std::fclose(out);
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, serial);
    ogg_page page;
    ogg_packet packet, comments, codebooks;
    vorbis_analysis_headerout(&dsp, &comment, &packet, &comments, &codebooks);
    ogg_stream_packetin(&stream, &packet);
    ogg_stream_packetin(&stream, &comments);
    ogg_stream_packetin(&stream, &codebooks);
    auto write_page = [&] {
        std::fwrite(page.header, 1, size_t(page.header_len), out);
        std::fwrite(page.body, 1, size_t(page.body_len), out);
    };
    while (ogg_stream_flush(&stream, &page) != 0)
        write_page();

    size_t done = 0;
    bool end = false;
    while (!end) {
        size_t n = std::min<size_t>(1024, frames - done);
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp, int(n));
            for (size_t i = 0; i < n; i++)
                for (unsigned c = 0; c < channels; c++)
                    buffer[c][i] = 0.25f * std::sin(float(done + i) * 0.05f * float(c + 1));
            vorbis_analysis_wrote(&dsp, int(n));
            done += n;
        } else {
            vorbis_analysis_wrote(&dsp, 0);
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    write_page();
                    if (ogg_page_eos(&page))
                        end = true;
                }
            }
        }
    }
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return std::fclose(out) == 0;
}

// Rewrites the granule position of an Ogg file's last page, and its
// checksum, so that the file announces `frames` frames whatever it holds.
inline bool set_last_granule(const std::string& path, int64_t frames) {
    std::string bytes = read_file(path);
    size_t at = bytes.rfind("OggS");
    if (at == std::string::npos || at + 27 > bytes.size())
        return false;
    unsigned char* header = reinterpret_cast<unsigned char*>(&bytes[at]);
    for (int i = 0; i < 8; i++)
        header[6 + i] = (uint64_t(frames) >> (8 * i)) & 0xff;
    ogg_page page;
    page.header = header;
    page.header_len = 27 + header[26];
    page.body = header + page.header_len;
    page.body_len = long(bytes.size() - at) - page.header_len;
    ogg_page_checksum_set(&page);
    write_file(path, bytes);
    return true;
}

} // namespace sound_files
