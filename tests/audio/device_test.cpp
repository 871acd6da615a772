// The device, whole-file sounds and streams on OpenAL Soft's null device,
// which plays in real time, and the same with no device at all.

#include "audio/audio.h"
#include "audio_test.h"
#include "sound_files.h"

#include <gtest/gtest.h>

#include <AL/alext.h>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

using namespace audio_test;
using namespace sound_files;
using Clock = std::chrono::steady_clock;

namespace {

// Seconds since `start` on the steady clock, against which the null device's real-time playback is
// measured.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// DeviceTest opens the device before each test and closes it after; this fixture adds ramp WAV
// files in the test's temporary directory.
class Device : public DeviceTest {
protected:
    // A mono 8 kHz ramp of the given length.
    std::string make_wav(const std::string& name, double seconds, unsigned channels = 1) {
        std::string path = dir.file(name);
        // wav takes a sample count over all channels: one second of stereo is 8000 frames, 16000
        // samples.
        write_file(path, wav(channels, 8000, size_t(seconds * 8000) * channels));
        return path;
    }
};

using Stream = Device;

} // namespace

// `opened` is what open_audio printed in SetUp; rfind at position 0 checks the prefix.
TEST_F(Device, OpensWithItsThreadAndCloses) {
    EXPECT_EQ(opened.rfind("Audio initialized: ", 0), 0u) << opened;
    EXPECT_NE(opened.find(", OpenAL Soft, "), std::string::npos) << opened;
    EXPECT_NE(global_device->thread, nullptr);
    EXPECT_TRUE(global_device->direct_channels);

    // TearDown closes again after this, so a second close_audio must be harmless.
    close_audio();
    EXPECT_EQ(global_device->thread, nullptr);
    EXPECT_FALSE(global_device->is_open());
    // Sources made after the close are inert and call nothing.
    testing::internal::CaptureStderr();
    // With the device closed the stream gets no source, so play and get_status make no OpenAL call
    // that could report an error.
    SoundStream stream(make_wav("a.wav", 0.5));
    stream.play();
    EXPECT_EQ(stream.source, 0u);
    EXPECT_EQ(stream.get_status(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// _al_check prints a pending OpenAL error with only the file's last path component, split at
// either kind of slash, and prints nothing when no error is pending. The three errors come from a
// name that is no source, an unknown parameter and a negative gain.
TEST_F(Device, AlCheckNamesTheErrorAndTheFile) {
    SilentSound none;
    // The unique_ptr is a temporary freed at the end of this statement, so the sound starts
    // detached while its source still exists for the calls below.
    Sound sound(*std::make_unique<Sample>(make_wav("a.wav", 0.1)));
    testing::internal::CaptureStderr();
    _al_check("src/audio/audio.cpp", 10); // nothing pending
    alSourcePlay(0xdead);
    _al_check("src/audio/audio.cpp", 11);
    ALint value = 0;
    alGetSourcei(sound.source, 0x7777, &value);
    _al_check("C:\\zk\\audio.cpp", 12);
    alSourcef(sound.source, AL_GAIN, -1.0f);
    _al_check("audio.cpp", 13);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "An internal OpenAL call failed in audio.cpp (11) : AL_INVALID_NAME, an "
              "unacceptable name has been specified\n"
              "An internal OpenAL call failed in audio.cpp (12) : AL_INVALID_ENUM, an "
              "unacceptable value has been specified for an enumerated argument\n"
              "An internal OpenAL call failed in audio.cpp (13) : AL_INVALID_VALUE, a numeric "
              "argument is out of range\n");

    // get_format maps a channel count to a 16-bit OpenAL format. Quad is looked up by its
    // extension name, eight channels must map to something, and counts with no format give 0.
    EXPECT_EQ(get_format(1), AL_FORMAT_MONO16);
    EXPECT_EQ(get_format(2), AL_FORMAT_STEREO16);
    EXPECT_EQ(get_format(4), alGetEnumValue("AL_FORMAT_QUAD16"));
    EXPECT_NE(get_format(8), 0);
    for (unsigned channels : {0u, 3u, 5u, 9u, 255u})
        EXPECT_EQ(get_format(channels), 0) << channels;
}

// The sample is a raw pointer so it can be deleted while both sounds live. Each sound registers in
// sample->sounds and binds the shared buffer.
TEST_F(Device, SoundsShareASampleAndMayOutliveIt) {
    Sample* sample = new Sample(make_wav("a.wav", 2.0));
    Sound* first = new Sound(*sample);
    Sound* second = new Sound(*sample);
    EXPECT_EQ(sample->sounds.size(), 2u);
    EXPECT_EQ(ALuint(source_int(first->source, AL_BUFFER)), sample->buffer->id);
    EXPECT_EQ(ALuint(source_int(second->source, AL_BUFFER)), sample->buffer->id);
    first->play();
    // As these tests use them, status 2 is playing, 1 paused and 0 stopped; playing one sound
    // leaves the other stopped.
    EXPECT_EQ(first->get_status(), 2);
    EXPECT_EQ(second->get_status(), 0);

    testing::internal::CaptureStderr();
    // Frequencies are worked out in floating point.
    second->set_frequency(12000);
    EXPECT_FLOAT_EQ(second->get_pitch(), 1.5f);
    EXPECT_EQ(second->get_frequency(), 12000);
    // A negative offset clamps to the start.
    second->set_playing_offset(-2.0f);
    EXPECT_EQ(second->get_playing_offset(), 0.0f);
    // Without the extension the setting is left alone.
    global_device->direct_channels = false;
    second->set_direct_channels(true);
    EXPECT_EQ(source_int(second->source, AL_DIRECT_CHANNELS_SOFT), AL_FALSE);
    global_device->direct_channels = true;
    second->set_direct_channels(true);
    EXPECT_EQ(source_int(second->source, AL_DIRECT_CHANNELS_SOFT), AL_TRUE);
    // None of these setters may raise an OpenAL error.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // Deleting the sample detaches every sound: the pointer is cleared and the buffer unbound from
    // the source. play and get_sample_rate then do nothing.
    delete sample;
    for (Sound* sound : {first, second}) {
        EXPECT_TRUE(sound->detached);
        EXPECT_EQ(sound->sample, nullptr);
        EXPECT_EQ(sound->get_status(), 0);
        EXPECT_EQ(source_int(sound->source, AL_BUFFER), 0);
        sound->play();
        EXPECT_EQ(sound->get_status(), 0);
        EXPECT_EQ(sound->get_sample_rate(), 0);
    }
    delete first;
    delete second;
}

// The null device is expected to supply 256 sources. Sounds 0 to 255 get one, and each of the four
// after reports one AL_OUT_OF_MEMORY while being created.
TEST_F(Device, SourcesBeyondThePoolAreInert) {
    Sample sample(make_wav("a.wav", 0.1));
    std::vector<std::unique_ptr<Sound>> sounds;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 260; i++)
        sounds.emplace_back(new Sound(sample));
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(errors, "AL_OUT_OF_MEMORY"), 4u) << errors;
    EXPECT_NE(sounds[255]->source, 0u);
    // Once a sound has no source, play, set_position and get_status stay silent.
    testing::internal::CaptureStderr();
    for (size_t i = 256; i < sounds.size(); i++) {
        EXPECT_EQ(sounds[i]->source, 0u);
        sounds[i]->play();
        sounds[i]->set_position(1, 2, 3);
        EXPECT_EQ(sounds[i]->get_status(), 0);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// As the lengths show, a buffer holds one second. 0.4 s fits in the first, so its data has ended
// by the time play returns.
TEST_F(Stream, PlaysToItsEnd) {
    // Shorter than one buffer, exactly two buffers, and a partial last one.
    const double lengths[] = {0.4, 2.0, 1.5};
    std::vector<std::unique_ptr<SoundStream>> streams;
    for (double length : lengths)
        streams.emplace_back(new SoundStream(make_wav(std::to_string(length) + ".wav", length)));
    auto start = Clock::now();
    for (auto& stream : streams) {
        stream->play();
        EXPECT_EQ(stream->get_status(), 2);
    }
    EXPECT_TRUE(streams[0]->data_ended);

    double ended[3] = {0, 0, 0};
    // The poll records the first moment each stream reports stopped. Playback is real time, so a
    // stream ending before 90 % of its length was cut short.
    ASSERT_TRUE(wait_until([&] {
        for (size_t i = 0; i < streams.size(); i++)
            if (ended[i] == 0 && streams[i]->get_status() == 0)
                ended[i] = seconds_since(start);
        return ended[0] > 0 && ended[1] > 0 && ended[2] > 0;
    }));
    for (size_t i = 0; i < streams.size(); i++) {
        SCOPED_TRACE(lengths[i]);
        EXPECT_GE(ended[i], lengths[i] * 0.9);
        // A stopped stream leaves the thread's care and keeps no buffers queued.
        EXPECT_FALSE(streams[i]->streaming);
        EXPECT_EQ(source_int(streams[i]->source, AL_BUFFERS_QUEUED), 0);
    }
}

// Both streams must keep playing for the whole 3.5 s, longer than two passes of either file.
TEST_F(Stream, LoopsAndItsOffsetWraps) {
    // A partial last buffer, and data ending exactly on a buffer boundary.
    const double lengths[] = {1.5, 1.0};
    std::vector<std::unique_ptr<SoundStream>> streams;
    for (double length : lengths) {
        streams.emplace_back(new SoundStream(make_wav(std::to_string(length) + ".wav", length)));
        streams.back()->set_loop(true);
        streams.back()->play();
    }
    float highest[2] = {0, 0};
    bool wrapped[2] = {false, false};
    float last[2] = {0, 0};
    auto start = Clock::now();
    while (seconds_since(start) < 3.5) {
        for (size_t i = 0; i < 2; i++) {
            ASSERT_EQ(streams[i]->get_status(), 2);
            float offset = streams[i]->get_playing_offset();
            highest[i] = std::max(highest[i], offset);
            // A fall of more than 0.2 s from the previous reading counts as a wrap; the margin
            // keeps small backward steps from counting.
            wrapped[i] = wrapped[i] || offset < last[i] - 0.2f;
            last[i] = offset;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (size_t i = 0; i < 2; i++) {
        SCOPED_TRACE(lengths[i]);
        EXPECT_TRUE(wrapped[i]);
        // A buffer that has played stays counted until the thread's next
        // pass takes it off the queue.
        EXPECT_LT(highest[i], lengths[i] + 0.5);
    }
}

// A looping stream with empty data stops at play instead of rewinding without end, and is not
// handed to the thread.
TEST_F(Stream, LoopWithNoDataEnds) {
    write_file(dir.file("empty.wav"),
               riff(chunk("fmt ", fmt(1, 1, 8000, 2, 16)) + chunk("data", "")));
    SoundStream stream(dir.file("empty.wav"));
    ASSERT_NE(stream.decoder, nullptr);
    stream.set_loop(true);
    stream.play();
    EXPECT_FALSE(stream.streaming);
    EXPECT_EQ(stream.get_status(), 0);
}

// With three one-second buffers queued, holding the device mutex for longer than they last lets
// the source stop on its own.
TEST_F(Stream, UnderrunRestartsWithoutReplaying) {
    SoundStream stream(make_wav("long.wav", 6.0));
    stream.play();
    {
        // Starve the stream: with the thread locked out, its three seconds
        // of queue run dry.
        std::lock_guard<std::recursive_mutex> lock(global_device->mutex);
        ASSERT_TRUE(
            wait_until([&] { return source_int(stream.source, AL_SOURCE_STATE) == AL_STOPPED; }));
        EXPECT_EQ(source_int(stream.source, AL_BUFFERS_PROCESSED), 3);
        // The source has stopped, but the stream still reports playing, since the stop was an
        // underrun and not a request.
        EXPECT_EQ(stream.get_status(), 2);
    }
    ASSERT_TRUE(
        wait_until([&] { return source_int(stream.source, AL_SOURCE_STATE) == AL_PLAYING; }));
    // Three seconds have played; replaying the stale queue would read 0.
    float offset = stream.get_playing_offset();
    EXPECT_GE(offset, 2.95f);
    EXPECT_LT(offset, 4.5f);
    // The stream then plays out its six seconds and ends.
    ASSERT_TRUE(wait_until([&] { return stream.get_status() == 0; }));
}

// A looping stream stopped partway must empty its queue, accept a second stop, and restart from
// the beginning rather than from where it stopped.
TEST_F(Stream, StopsAndRestartsFromTheBeginning) {
    auto stream = std::make_unique<SoundStream>(make_wav("a.wav", 1.5));
    stream->set_loop(true);
    stream->play();
    ASSERT_TRUE(wait_until([&] { return stream->get_playing_offset() > 0.8f; }));
    stream->stop();
    EXPECT_EQ(stream->get_status(), 0);
    EXPECT_EQ(source_int(stream->source, AL_BUFFERS_QUEUED), 0);
    stream->stop();

    stream->play();
    EXPECT_LT(stream->get_playing_offset(), 0.6f);
    EXPECT_EQ(stream->get_status(), 2);
    // Deleting a playing stream takes it off the thread's list.
    stream.reset();
    // The device's stream list is read under its mutex, which the streaming thread also takes.
    std::lock_guard<std::recursive_mutex> lock(global_device->mutex);
    EXPECT_TRUE(global_device->streams.empty());
}

// Pause must freeze the offset; the 0.01 s tolerance is far below the 1.2 s wait.
TEST_F(Stream, PauseHoldsThePosition) {
    SoundStream stream(make_wav("a.wav", 4.0));
    stream.play();
    ASSERT_TRUE(wait_until([&] { return stream.get_playing_offset() > 0.3f; }));
    stream.pause();
    EXPECT_EQ(stream.get_status(), 1);
    float paused = stream.get_playing_offset();
    // Nothing observable happens while paused, so this wait is fixed.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(stream.get_status(), 1);
    EXPECT_NEAR(stream.get_playing_offset(), paused, 0.01f);
    stream.play();
    EXPECT_EQ(stream.get_status(), 2);
    // The offset must pass the paused one, so play resumes rather than restarting.
    ASSERT_TRUE(wait_until([&] { return stream.get_playing_offset() > paused + 0.1f; }));
}

// Offsets within the data land where asked, within 0.1 s, and keep the stream playing; a negative
// one clamps to the start.
TEST_F(Stream, SetPlayingOffsetClampsToTheData) {
    SoundStream stream(make_wav("a.wav", 3.0));
    stream.play();
    const struct {
        float seconds, expected;
    } cases[] = {{1.25f, 1.25f}, {-5.0f, 0.0f}, {2.5f, 2.5f}};
    for (const auto& c : cases) {
        stream.set_playing_offset(c.seconds);
        EXPECT_NEAR(stream.get_playing_offset(), c.expected, 0.1f) << c.seconds;
        EXPECT_EQ(stream.get_status(), 2);
    }
    // Past the end of a stream that does not loop: it has played out.
    stream.set_playing_offset(100.0f);
    // A target beyond the three seconds ends a stream that does not loop.
    EXPECT_EQ(stream.get_status(), 0);
}

// Starting, steering, stopping and deleting streams on this thread while
// the streaming thread services them; run under ThreadSanitizer too.
TEST_F(Stream, ChurnAgainstTheStreamingThread) {
    // A short mono file and a longer stereo one alternate, so streams of both layouts share the
    // thread.
    const std::string paths[] = {make_wav("a.wav", 0.3), make_wav("b.wav", 1.0, 2)};
    std::vector<std::unique_ptr<SoundStream>> streams;
    auto start = Clock::now();
    // For two seconds the counter picks the mix: every third stream loops, some are stopped at
    // once and some seek. The oldest is deleted once more than six exist, so deletions hit streams
    // in every state.
    for (int i = 0; seconds_since(start) < 2.0; i++) {
        streams.emplace_back(new SoundStream(paths[i % 2]));
        SoundStream& stream = *streams.back();
        stream.play();
        stream.set_loop(i % 3 == 0);
        stream.get_status();
        stream.get_playing_offset();
        if (i % 4 == 1)
            stream.stop();
        if (i % 5 == 2)
            stream.set_playing_offset(0.1f);
        if (streams.size() > 6)
            streams.erase(streams.begin());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Clearing the vector deletes the rest, after which the device's list must be empty.
    streams.clear();
    std::lock_guard<std::recursive_mutex> lock(global_device->mutex);
    EXPECT_TRUE(global_device->streams.empty());
}

// Without a device (a backend that does not exist) there is one message at
// start and nothing more: no OpenAL call and no report of one. The checks
// run in a child process, since OpenAL Soft reads its backend once.
TEST(NoDevice, OneMessageThenSilence) {
    // Each child test runs in a fresh process with a backend name OpenAL Soft does not have. Its
    // output must hold one "Device open failed", no OpenAL error and no load failure.
    for (const char* child :
         {"NoDeviceChild.SourcesAreInert", "NoDeviceChild.ManagerPlaysNothing"}) {
        SCOPED_TRACE(child);
        std::string output;
        // ZK_AUDIO_NO_DEVICE is what lets the child tests run instead of skipping.
        int status = run_self("ALSOFT_DRIVERS=bogus ZK_AUDIO_NO_DEVICE=1", child, output);
        EXPECT_EQ(status, 0) << output;
        EXPECT_EQ(count_of(output, "Device open failed\n"), 1u) << output;
        EXPECT_EQ(count_of(output, "OpenAL call failed"), 0u) << output;
        EXPECT_EQ(count_of(output, "Could not load"), 0u) << output;
        // Exactly one passed test and no skipped one, so the child's checks did run.
        EXPECT_EQ(count_of(output, "[  PASSED  ] 1 test."), 1u) << output;
        EXPECT_EQ(count_of(output, "[  SKIPPED ] "), 0u) << output;
    }
}

TEST(NoDeviceChild, SourcesAreInert) {
    // In an ordinary run the variable is unset and this test skips; only the child process started
    // by NoDevice.OneMessageThenSilence runs it.
    if (std::getenv("ZK_AUDIO_NO_DEVICE") == nullptr)
        GTEST_SKIP() << "run by NoDevice.OneMessageThenSilence";
    test_support::TempDir dir;
    write_file(dir.file("a.wav"), wav(1, 8000, 8000));
    // open_audio fails with the bogus backend, leaving no thread and direct channels off.
    open_audio();
    EXPECT_FALSE(global_device->is_open());
    EXPECT_EQ(global_device->thread, nullptr);
    EXPECT_FALSE(global_device->direct_channels);

    // Files still decode without a device; the parent's check for "Could not load" covers this.
    Sample sample(dir.file("a.wav"));
    Sound sound(sample);
    SoundStream stream(dir.file("a.wav"));
    // Every call on a sound or stream without a source must do nothing and report nothing.
    // get_volume still returns the value set, so the volume is kept without a source.
    for (SoundBase* source : {static_cast<SoundBase*>(&sound), static_cast<SoundBase*>(&stream)}) {
        EXPECT_EQ(source->source, 0u);
        source->set_loop(true);
        source->play();
        source->set_volume(0.5f);
        source->set_pitch(2.0f);
        source->set_position(1, 2, 3);
        source->set_relative(true);
        source->set_direct_channels(true);
        source->set_min_distance(100);
        source->set_attenuation(0.5f);
        source->set_playing_offset(0.5f);
        EXPECT_EQ(source->get_status(), 0);
        EXPECT_EQ(source->get_playing_offset(), 0.0f);
        EXPECT_EQ(source->get_volume(), 0.5f);
        source->stop();
    }
    // play did not give the stream to the thread.
    EXPECT_FALSE(stream.streaming);
    // The listener call stays silent too when there is no device.
    Listener::set_volume(0.5f);
    close_audio();
}
