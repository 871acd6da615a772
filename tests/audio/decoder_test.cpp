// Decoding WAV and Ogg Vorbis files, well-formed and not, without a device.

#include "audio/audio.h"
#include "audio/decoder.h"
#include "sound_files.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace sound_files;
using test_support::TempDir;

namespace {

// The decoder that create_decoder returned, null when it refused the file, together with
// everything it printed. Tests can then compare exact messages, and nothing reaches the console.
struct Loaded {
    std::unique_ptr<SoundDecoder> decoder;
    std::string out, err;
};

// Captures stdout and stderr around the single create_decoder call and reads both back right after
// it, so nothing printed later by the test leaks into the result.
Loaded load(const std::string& path) {
    Loaded loaded;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    loaded.decoder.reset(create_decoder(path));
    loaded.out = testing::internal::GetCapturedStdout();
    loaded.err = testing::internal::GetCapturedStderr();
    return loaded;
}

// Reads in pieces of `step` samples until a read returns zero, and appends only the count read, so
// a short last piece adds no stale samples from the buffer. For example, 100 stereo samples read
// with step 7 come as whole frames: 16 reads of 6, one of 4, then zero.
std::vector<int16_t> read_all(SoundDecoder& decoder, unsigned step = 4096) {
    std::vector<int16_t> all;
    std::vector<int16_t> buffer(step);
    while (unsigned got = decoder.read(buffer.data(), step))
        all.insert(all.end(), buffer.begin(), buffer.begin() + got);
    return all;
}

} // namespace

// Each case is a whole file written to disk and loaded. A refused file gives a null decoder and
// "Could not load" on stdout. An accepted file must decode to exactly the first `total` ramp
// values, so a wrong total or a bad skip over a chunk shows up as changed samples.
TEST(WavDecoder, HeaderTable) {
    // As the case names show, the fmt arguments are format tag, channels, rate, block align and
    // bits per sample. Here that is PCM mono at 8000 Hz, two bytes a frame, 16 bits.
    const std::string mono = chunk("fmt ", fmt(1, 1, 8000, 2, 16));
    const std::string data = chunk("data", pcm(ramp(100)));
    const struct {
        const char* what;
        std::string bytes;
        const char* error; // the decoder's own message, "" for none
        int64_t total;     // -1: refused
        // Compared only for accepted files.
        unsigned channels;
    } cases[] = {
        {"mono", riff(mono + data), "", 100, 1},
        {"stereo", riff(chunk("fmt ", fmt(1, 2, 44100, 4, 16)) + data), "", 100, 2},
        {"float tag", riff(chunk("fmt ", fmt(3, 1, 8000, 2, 16)) + data), "", 100, 1},
        {"fmt with extra bytes", riff(chunk("fmt ", fmt(1, 1, 8000, 2, 16) + "xyz") + data), "",
         100, 1},
        {"even chunk before fmt", riff(chunk("junk", "abcd") + mono + data), "", 100, 1},
        {"odd chunk before data (pad byte)", riff(mono + chunk("LIST", "INFOabc") + data), "", 100,
         1},
        {"data size past the file", riff(mono + raw_chunk("data", 1000, pcm(ramp(10)))), "", 10, 1},
        {"data size 0xFFFFFFFF", riff(mono + raw_chunk("data", 0xFFFFFFFFu, pcm(ramp(10)))), "", 10,
         1},
        {"half a stereo frame at the end",
         riff(chunk("fmt ", fmt(1, 2, 8000, 4, 16)) + chunk("data", pcm(ramp(3)))), "", 2, 2},
        {"empty data", riff(mono + chunk("data", "")), "", 0, 1},
        {"short file", "RIFF", "Invalid header: ", -1, 0},
        {"not RIFF", "RIFX" + riff(mono + data).substr(4), "Invalid header: ", -1, 0},
        {"not WAVE", riff(mono + data).replace(8, 4, "AVI "), "Invalid header: ", -1, 0},
        {"no data chunk", riff(mono), "", -1, 0},
        {"data before fmt", riff(data + mono), "Invalid type: ", -1, 0},
        {"no fmt at all", riff(data), "Invalid type: ", -1, 0},
        {"fmt under 16 bytes is skipped",
         riff(chunk("fmt ", fmt(1, 1, 8000, 2, 16).substr(0, 14)) + data), "Invalid type: ", -1, 0},
        {"format tag 2", riff(chunk("fmt ", fmt(2, 1, 8000, 2, 16)) + data), "Invalid type: ", -1,
         0},
        {"rate 0", riff(chunk("fmt ", fmt(1, 1, 0, 2, 16)) + data), "Invalid type: ", -1, 0},
        {"rate 10 MHz", riff(chunk("fmt ", fmt(1, 1, 10000000, 2, 16)) + data),
         "Invalid type: ", -1, 0},
        {"block align 0", riff(chunk("fmt ", fmt(1, 1, 8000, 0, 16)) + data),
         "Invalid blockalign: ", -1, 0},
        {"channels 0", riff(chunk("fmt ", fmt(1, 0, 8000, 0, 16)) + data),
         "Invalid blockalign: ", -1, 0},
        {"block align 3 for mono", riff(chunk("fmt ", fmt(1, 1, 8000, 3, 16)) + data),
         "Invalid blockalign: ", -1, 0},
        {"block align 2 for stereo", riff(chunk("fmt ", fmt(1, 2, 8000, 2, 16)) + data),
         "Invalid blockalign: ", -1, 0},
        {"8-bit samples", riff(chunk("fmt ", fmt(1, 1, 8000, 1, 8)) + data),
         "Invalid sample size: ", -1, 0},
        {"fmt cut by the end of the file", riff(raw_chunk("fmt ", 16, le16(1) + le16(1))),
         "Invalid blockalign: ", -1, 0},
        // Chunk sizes are unsigned: a huge one must skip forward past the
        // end, not backwards into an endless walk.
        {"chunk size 0x80000000", riff(mono + raw_chunk("junk", 0x80000000u, "abcd") + data), "",
         -1, 0},
        {"chunk size 0xFFFFFFFF", riff(mono + raw_chunk("junk", 0xFFFFFFFFu, "") + data), "", -1,
         0},
        // Valid WAV, but no OpenAL format has five channels.
        {"five channels",
         riff(chunk("fmt ", fmt(1, 5, 8000, 10, 16)) + chunk("data", pcm(ramp(10)))), "", -1, 0},
    };
    // One directory and one file name serve all cases; each case overwrites the file before
    // loading it.
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("case.wav");
        write_file(path, c.bytes);
        Loaded loaded = load(path);
        // A non-empty message must appear once, as prefix, path and newline, for example "Invalid
        // header: " then the path. An empty one means stderr stays silent, as in the "no data
        // chunk" and "five channels" refusals.
        EXPECT_EQ(loaded.err, *c.error ? c.error + path + "\n" : "");
        if (c.total < 0) {
            EXPECT_EQ(loaded.decoder, nullptr);
            EXPECT_EQ(loaded.out, "Could not load " + path + "\n");
            continue;
        }
        // ASSERT rather than EXPECT, so a null decoder ends the test before it is dereferenced.
        ASSERT_NE(loaded.decoder, nullptr);
        EXPECT_EQ(loaded.out, "");
        EXPECT_EQ(loaded.decoder->total_samples, c.total);
        EXPECT_EQ(loaded.decoder->channels, c.channels);
        // Seven samples per read is odd, so stereo files also check that reads stop at whole
        // frames. "half a stereo frame at the end" holds three samples but totals two; the last
        // one is never read.
        std::vector<int16_t> all = read_all(*loaded.decoder, 7);
        // total is not negative on this path, so the cast does not wrap.
        EXPECT_EQ(all, ramp(size_t(c.total)));
    }
}

// The decoder is chosen from the name, not the bytes. Upper- and mixed-case ".wav" and a name with
// no extension all load as WAV, while the same WAV bytes named ".mp3" are refused with their own
// message.
TEST(WavDecoder, ExtensionsAndMissingFiles) {
    TempDir dir;
    for (const char* name : {"upper.WAV", "noextension", "mixed.Wav"}) {
        write_file(dir.file(name), wav(1, 8000, 10));
        Loaded loaded = load(dir.file(name));
        ASSERT_NE(loaded.decoder, nullptr) << name;
        EXPECT_EQ(loaded.decoder->total_samples, 10);
    }
    write_file(dir.file("x.mp3"), wav(1, 8000, 10));
    Loaded other = load(dir.file("x.mp3"));
    EXPECT_EQ(other.decoder, nullptr);
    EXPECT_EQ(other.out, "No decoder available for " + dir.file("x.mp3") + "\n");

    // A file that cannot be opened reports twice: "Invalid file: " on stderr and "Could not load"
    // on stdout.
    Loaded missing = load(dir.file("missing.wav"));
    EXPECT_EQ(missing.decoder, nullptr);
    EXPECT_EQ(missing.err, "Invalid file: " + dir.file("missing.wav") + "\n");
    EXPECT_EQ(missing.out, "Could not load " + dir.file("missing.wav") + "\n");
}

// Both files hold a ramp, so the sample read after a seek names the position it landed on.
TEST(WavDecoder, ReadsWholeFramesAndSeeksToFrames) {
    TempDir dir;
    // 11025 Hz: half a second is an odd number of bytes into a mono file.
    write_file(dir.file("mono.wav"), wav(1, 11025, 11025));
    // 16000 samples in two channels is 8000 frames, one second at 8000 Hz.
    write_file(dir.file("stereo.wav"), wav(2, 8000, 16000));
    Loaded mono = load(dir.file("mono.wav"));
    Loaded stereo = load(dir.file("stereo.wav"));
    ASSERT_TRUE(mono.decoder && stereo.decoder);

    int16_t out[8] = {};
    EXPECT_EQ(stereo.decoder->read(out, 5), 4u); // whole frames only
    EXPECT_EQ(out[3], 3);
    // The next read resumes at sample 4, so the odd fifth sample asked for before was not
    // consumed.
    EXPECT_EQ(stereo.decoder->read(out, 2), 2u);
    EXPECT_EQ(out[0], 4);

    // A NaN target is expected to land at the start, like a negative one.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each seek is followed by a two-sample read. Mono: 0.5 s is 5512.5 samples, and 5512 shows
    // the position is truncated, while targets at or past one second leave nothing. Stereo: 0.5 s
    // is frame 4000, sample 8000; 0.0001 s is 0.8 frames, truncated to 0; 0.75 s is sample 12000.
    const struct {
        SoundDecoder* decoder;
        double seconds;
        int first; // the sample read next; -1 for none
    } seeks[] = {
        {mono.decoder.get(), 0.5, 5512},     {mono.decoder.get(), 0.0, 0},
        {mono.decoder.get(), -3.0, 0},       {mono.decoder.get(), nan, 0},
        {mono.decoder.get(), 1.0, -1},       {mono.decoder.get(), 1e30, -1},
        {stereo.decoder.get(), 0.5, 8000},   {stereo.decoder.get(), 0.0001, 0},
        {stereo.decoder.get(), 0.75, 12000},
    };
    for (const auto& s : seeks) {
        SCOPED_TRACE(s.seconds);
        s.decoder->seek(s.seconds);
        // Two samples are one stereo frame; checking both catches a seek that lands mid-frame and
        // swaps the channels.
        unsigned got = s.decoder->read(out, 2);
        if (s.first < 0) {
            EXPECT_EQ(got, 0u);
        } else {
            ASSERT_EQ(got, 2u);
            EXPECT_EQ(out[0], s.first);
            EXPECT_EQ(out[1], s.first + 1);
        }
    }
    // After a seek to the end and back, the whole data reads again.
    stereo.decoder->seek(0);
    // The earlier reads moved this decoder, so 16000 samples here shows that seek(0) restores the
    // full length.
    EXPECT_EQ(read_all(*stereo.decoder).size(), 16000u);
}

// write_ogg encodes `frames` frames of the given layout, and the upper-case ".OGG" name must still
// reach the Vorbis decoder. total_samples counts every channel, so 10000 stereo frames give 20000.
TEST(OggDecoder, DecodesMonoAndStereo) {
    TempDir dir;
    const struct {
        unsigned channels, rate;
        size_t frames;
    } files[] = {{1, 22050, 30000}, {2, 44100, 10000}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.channels);
        const std::string path = dir.file("sound.OGG");
        ASSERT_TRUE(write_ogg(path, f.channels, f.rate, f.frames));
        Loaded loaded = load(path);
        ASSERT_NE(loaded.decoder, nullptr);
        SoundDecoder& decoder = *loaded.decoder;
        EXPECT_EQ(decoder.channels, f.channels);
        EXPECT_EQ(decoder.sample_rate, f.rate);
        EXPECT_EQ(decoder.total_samples, int64_t(f.frames * f.channels));

        // A whole number of frames per read, so the count does not depend on frame alignment.
        std::vector<int16_t> all = read_all(decoder, 999 * f.channels);
        EXPECT_EQ(all.size(), f.frames * f.channels);
        // Reading again with another piece size after seek(0) must give identical samples, so a
        // seek to the start fully resets the decode.
        decoder.seek(0);
        std::vector<int16_t> again = read_all(decoder, 4096);
        EXPECT_EQ(again, all);

        // A frame boundary, so a stereo pair stays in order.
        decoder.seek(0.1);
        // 0.1 s truncates to 2205 frames at 22050 Hz and 4410 at 44100 Hz. For example, mono
        // leaves 30000 - 2205 = 27795 samples.
        EXPECT_EQ(read_all(decoder).size(), (f.frames - size_t(0.1 * f.rate)) * f.channels);
        // Out-of-range seeks clamp without a word on stdout: -1 plays everything again and 1e9
        // leaves nothing.
        testing::internal::CaptureStdout();
        decoder.seek(-1.0);
        EXPECT_EQ(read_all(decoder).size(), f.frames * f.channels);
        decoder.seek(1e9);
        EXPECT_EQ(read_all(decoder).size(), 0u);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
}

TEST(OggDecoder, MissingBrokenAndTruncatedFilesDoNotCrash) {
    TempDir dir;
    // A missing file leaves libvorbisfile's state untouched; clearing it
    // anyway would free garbage.
    Loaded missing = load(dir.file("missing.ogg"));
    EXPECT_EQ(missing.decoder, nullptr);
    EXPECT_EQ(missing.out, "Could not load " + dir.file("missing.ogg") + "\n");

    // WAV bytes under an ".ogg" name go to the Vorbis decoder and are refused.
    write_file(dir.file("wave.ogg"), wav(1, 8000, 100));
    Loaded not_ogg = load(dir.file("wave.ogg"));
    EXPECT_EQ(not_ogg.decoder, nullptr);
    EXPECT_EQ(not_ogg.out, "Could not load " + dir.file("wave.ogg") + "\n");

    // The half-length file may or may not open. The test asks only that loading and reading
    // finish, and that a decode yields no more than the whole file's 22050 frames.
    ASSERT_TRUE(write_ogg(dir.file("whole.ogg"), 1, 22050, 22050));
    std::string whole = read_file(dir.file("whole.ogg"));
    write_file(dir.file("half.ogg"), whole.substr(0, whole.size() / 2));
    Loaded half = load(dir.file("half.ogg"));
    if (half.decoder) {
        EXPECT_LE(read_all(*half.decoder).size(), 22050u);
    }
}

TEST(OggDecoder, LayoutsWithoutAFormatAndChainedLayoutChanges) {
    TempDir dir;
    // Three channels encode fine but have no OpenAL format, so the file is refused on load.
    ASSERT_TRUE(write_ogg(dir.file("three.ogg"), 3, 22050, 1000));
    Loaded three = load(dir.file("three.ogg"));
    EXPECT_EQ(three.decoder, nullptr);
    EXPECT_EQ(three.out, "Could not load " + dir.file("three.ogg") + "\n");

    // A chain of two mono links plays whole; a stereo link after a mono one
    // cannot be played in the same buffers, so the data ends before it.
    ASSERT_TRUE(write_ogg(dir.file("mono1.ogg"), 1, 22050, 11025, 1));
    ASSERT_TRUE(write_ogg(dir.file("mono2.ogg"), 1, 22050, 5000, 2));
    ASSERT_TRUE(write_ogg(dir.file("stereo.ogg"), 2, 22050, 5000, 3));
    const std::string first = read_file(dir.file("mono1.ogg"));
    // Appending one Ogg file to another makes a chained stream of two links; 11025 + 5000 mono
    // frames give the 16025 expected.
    write_file(dir.file("same.ogg"), first + read_file(dir.file("mono2.ogg")));
    write_file(dir.file("changed.ogg"), first + read_file(dir.file("stereo.ogg")));
    Loaded same = load(dir.file("same.ogg"));
    Loaded changed = load(dir.file("changed.ogg"));
    ASSERT_TRUE(same.decoder && changed.decoder);
    EXPECT_EQ(same.decoder->total_samples, 16025);
    EXPECT_EQ(read_all(*same.decoder).size(), 16025u);
    // The layout comes from the first link; the stereo link's 5000 frames are neither counted nor
    // read.
    EXPECT_EQ(changed.decoder->channels, 1u);
    EXPECT_EQ(changed.decoder->total_samples, 11025);
    EXPECT_EQ(read_all(*changed.decoder).size(), 11025u);
    // A seek back to the start keeps the same end.
    changed.decoder->seek(0);
    EXPECT_EQ(read_all(*changed.decoder).size(), 11025u);
}

// Sample decodes a whole file at construction, and the duration comes from what was decoded. The
// WAV's data chunk claims a million bytes but holds 8000 samples in two channels, so 4000 frames
// at 8000 Hz give 0.5 s.
TEST(Sample, DecodesWholeFilesWithDurationFromTheData) {
    TempDir dir;
    write_file(dir.file("short.wav"), riff(chunk("fmt ", fmt(1, 2, 8000, 4, 16)) +
                                           raw_chunk("data", 1000000, pcm(ramp(8000)))));
    ASSERT_TRUE(write_ogg(dir.file("lying.ogg"), 1, 22050, 11025));
    // The last page announces far more frames than the file holds: the
    // decode is bounded by the data, not by the header.
    ASSERT_TRUE(set_last_granule(dir.file("lying.ogg"), int64_t(1) << 40));

    // The missing file prints "Could not load"; the capture only keeps that off the console.
    testing::internal::CaptureStdout();
    Sample wav_sample(dir.file("short.wav"));
    Sample ogg_sample(dir.file("lying.ogg"));
    Sample missing(dir.file("missing.ogg"));
    testing::internal::GetCapturedStdout();

    ASSERT_NE(wav_sample.buffer, nullptr);
    EXPECT_EQ(wav_sample.buffer->count, 8000u);
    EXPECT_FLOAT_EQ(wav_sample.duration, 0.5f);
    ASSERT_NE(ogg_sample.buffer, nullptr);
    // What the encoder's last block holds, a little over the 11025 frames.
    EXPECT_GE(ogg_sample.buffer->count, 11025u);
    EXPECT_LT(ogg_sample.buffer->count, 12000u);
    // 11025 frames at 22050 Hz is 0.5 s, so a duration taken from the 2^40 granule instead of the
    // data would far exceed 0.55.
    EXPECT_LT(ogg_sample.duration, 0.55f);
    // A missing file leaves the sample without a buffer.
    EXPECT_EQ(missing.buffer, nullptr);
}
