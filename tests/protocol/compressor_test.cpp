// The remembering compressor writes exactly what ENet's range coder writes,
// for new datagrams and for repeats.

#include "protocol/compressor.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

// A datagram as ENet hands it over: several buffers, one after another.
struct Datagram {
    // Buffers of one datagram, in send order; the compressor sees them as one byte stream of
    // size() bytes.
    std::vector<std::string> parts;

    // The buffers point into the strings, so they stay valid only while this Datagram lives and
    // its parts are unchanged. The const_cast is needed because ENetBuffer's data field is not
    // const.
    std::vector<ENetBuffer> buffers() const {
        std::vector<ENetBuffer> out;
        for (const std::string& part : parts) {
            ENetBuffer buffer;
            buffer.data = const_cast<char*>(part.data());
            buffer.dataLength = part.size();
            out.push_back(buffer);
        }
        return out;
    }
    size_t size() const {
        size_t total = 0;
        for (const std::string& part : parts)
            total += part.size();
        return total;
    }
};

// Each byte is the low byte of one generator output, so a fixed seed gives the same bytes on every
// run.
std::string random_bytes(std::mt19937& random, size_t size) {
    std::string out(size, '\0');
    for (char& c : out)
        c = char(random());
    return out;
}

// What the plain coder writes, or "" when it gives up.
std::string plain(const Datagram& datagram, size_t out_limit) {
    // A fresh coder per call gives the reference output for this one datagram.
    void* coder = enet_range_coder_create();
    std::vector<ENetBuffer> buffers = datagram.buffers();
    std::vector<enet_uint8> out(out_limit + 16);
    size_t size = enet_range_coder_compress(coder, buffers.data(), buffers.size(), datagram.size(),
                                            out.data(), out_limit);
    enet_range_coder_destroy(coder);
    // A size of 0 gives an empty string, so a refusal is compared like any other output.
    return std::string(reinterpret_cast<char*>(out.data()), size);
}

// Passes the same buffers and limit as plain, through a compressor that outlives the call, so its
// memory of earlier datagrams carries into later ones.
std::string remembered(RepeatCompressor& compressor, const Datagram& datagram, size_t out_limit) {
    std::vector<ENetBuffer> buffers = datagram.buffers();
    std::vector<enet_uint8> out(out_limit + 16);
    size_t size =
        compressor.compress(buffers.data(), buffers.size(), datagram.size(), out.data(), out_limit);
    return std::string(reinterpret_cast<char*>(out.data()), size);
}

} // namespace

TEST(RepeatCompressor, WritesTheRangeCodersBytesForNewDatagramsAndRepeats) {
    std::mt19937 random(5);
    std::string snapshot(1200, '\0');
    for (size_t i = 0; i < snapshot.size(); i++)
        snapshot[i] = char(i % 40 < 12 ? random() : i % 7);
    // The length is given explicitly because the literal holds zero bytes, which would end it
    // early as a C string.
    std::string header("\x87\x02\x00\x00\x11\x22\x04\xb0", 8);
    std::vector<Datagram> datagrams = {
        {{header, snapshot}},
        {{header, snapshot.substr(0, 600), snapshot.substr(600)}}, // the same bytes, cut elsewhere
        {{"\x87\x02\x00\x00\x11\x23\x04\xb0", snapshot}},          // another peer's sequence number
        {{header, std::string(1000, 'a')}},                        // compresses well
        {{header, random_bytes(random, 1300)}},                    // does not compress
        {{"x"}},
        {{"ab", "cd", "ef"}},
    };
    RepeatCompressor compressor;
    for (int round = 0; round < 3; round++) {
        for (size_t i = 0; i < datagrams.size(); i++) {
            const Datagram& datagram = datagrams[i];
            // Limits are the datagram's own size, 3 bytes and 4096 bytes; each datagram is
            // compressed under all three in every round.
            for (size_t limit : {datagram.size(), size_t(3), size_t(4096)}) {
                EXPECT_EQ(remembered(compressor, datagram, limit), plain(datagram, limit))
                    << "round " << round << ", datagram " << i << ", limit " << limit;
            }
        }
    }
    // Everything after the first round, and the second datagram (the first
    // one's bytes in other buffers), came from memory.
    EXPECT_EQ(compressor.misses, 6u * 3u);
    // 3 rounds of 7 datagrams under 3 limits make 63 calls. The 6 distinct datagrams miss under
    // each limit in the first round, giving 18. The rest hit: 3 for the second datagram in round
    // one and 42 in the two later rounds.
    EXPECT_EQ(compressor.hits, 3u + 2u * 7u * 3u);
}

TEST(RepeatCompressor, AChangedByteIsCompressedAfresh) {
    std::mt19937 random(9);
    RepeatCompressor compressor;
    // 1204 bytes: a 4-byte part, then 700 random bytes and 500 of 'z'.
    Datagram datagram{{std::string(4, '\x01'), random_bytes(random, 700) + std::string(500, 'z')}};
    EXPECT_EQ(remembered(compressor, datagram, 1400), plain(datagram, 1400));
    for (size_t at : {size_t(0), size_t(350), size_t(1203)}) {
        Datagram changed = datagram;
        std::string& part = at < 4 ? changed.parts[0] : changed.parts[1];
        // Offsets count across both parts, so 0 falls in the first part, while 350 and 1203 (the
        // last byte) map to 346 and 1199 in the second. Each copy flips bit 0x40 of one byte of
        // the original.
        part[at < 4 ? at : at - 4] ^= 0x40;
        EXPECT_EQ(remembered(compressor, changed, 1400), plain(changed, 1400)) << at;
    }
    // No hits: a one-byte difference anywhere, even in the last byte, is treated as a new
    // datagram.
    EXPECT_EQ(compressor.hits, 0u);
    EXPECT_EQ(compressor.misses, 4u);
}

TEST(RepeatCompressor, RemembersTheLastDatagramsOnly) {
    std::mt19937 random(3);
    RepeatCompressor compressor;
    std::vector<Datagram> datagrams;
    // Builds REMEMBERED + 1 distinct datagrams, each with its own random prefix and fill byte.
    for (size_t i = 0; i <= RepeatCompressor::REMEMBERED; i++)
        datagrams.push_back({{random_bytes(random, 64) + std::string(200, char(i))}});
    for (const Datagram& datagram : datagrams)
        remembered(compressor, datagram, 1400);
    // The first has been pushed out by the others; the last is still known.
    EXPECT_EQ(remembered(compressor, datagrams.front(), 1400), plain(datagrams.front(), 1400));
    EXPECT_EQ(remembered(compressor, datagrams.back(), 1400), plain(datagrams.back(), 1400));
    // After one more than REMEMBERED datagrams, resending the first misses and resending the last
    // hits, so exactly one hit is counted.
    EXPECT_EQ(compressor.hits, 1u);
}

TEST(RepeatCompressor, DecompressesWhatItCompressed) {
    RepeatCompressor compressor;
    Datagram datagram{{"hello ", std::string(300, 'w'), " world"}};
    std::string packed = remembered(compressor, datagram, 1400);
    // A non-empty result means the coder did not give up, so decompress gets real input.
    ASSERT_FALSE(packed.empty());
    std::vector<enet_uint8> out(1400);
    size_t size = compressor.decompress(reinterpret_cast<const enet_uint8*>(packed.data()),
                                        packed.size(), out.data(), out.size());
    // The output is the parts joined, since buffer boundaries are not kept in the compressed form.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), size),
              datagram.parts[0] + datagram.parts[1] + datagram.parts[2]);
}
