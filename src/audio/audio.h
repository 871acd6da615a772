#pragma once

#include "audio/decoder.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class SoundStream;

// Prints the pending OpenAL error, if any, with the calling file's name and
// line. The error state belongs to the context, not the thread, so a report
// may name a call of the other thread.
void _al_check(const std::string& file, unsigned line);
#define ZK_AL_CHECK() _al_check(__FILE__, __LINE__)

// OpenAL format of 16-bit samples with this many channels; 0 when none.
int get_format(unsigned channels);

// Largest whole-file decode, 64 MB of samples: an untrusted header must not
// make a short file allocate gigabytes.
constexpr uint64_t SAMPLE_MAX_SAMPLES = uint64_t(32) << 20;

// The output device, its context and the thread that keeps streams fed.
class AudioDevice {
public:
    AudioDevice();
    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    // Stops the thread and releases the context and the device. Sources
    // must be gone by then.
    void close();
    // False when opening failed or after close: sources made then are
    // silent and make no OpenAL call.
    bool is_open() const { return context != nullptr; }
    // The caller holds `mutex`.
    void add_stream(SoundStream* stream);
    void remove_stream(SoundStream* stream);
    void stream_update();
    static void _stream_update(void* device);

    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    bool direct_channels = false;
    std::thread* thread = nullptr;
    std::vector<SoundStream*> streams;
    // Guards `streams` and the queue state of every stream.
    std::recursive_mutex mutex;
    std::atomic<bool> closing{false};

private:
    // Wakes the thread from its sleep between passes when closing.
    std::mutex wake_mutex;
    std::condition_variable wake;
};

extern AudioDevice* global_device;
// Replaces global_device with a newly opened device.
void open_audio();
void close_audio();

// One OpenAL buffer and the samples it is filled from.
class SoundBuffer {
public:
    SoundBuffer(unsigned sample_rate, unsigned channels, int format);
    // The whole of what the decoder yields, up to `samples` samples; the
    // array grows with what is read, so a header announcing more data than
    // there is costs nothing, and is released once uploaded.
    SoundBuffer(SoundDecoder& decoder, uint64_t samples);
    ~SoundBuffer();
    SoundBuffer(const SoundBuffer&) = delete;
    SoundBuffer& operator=(const SoundBuffer&) = delete;

    // Reads and uploads up to n samples; true when all n came.
    bool read(SoundDecoder& decoder, unsigned n);
    // One second.
    bool read(SoundDecoder& decoder);

    ALuint id = 0;
    unsigned capacity = 0;
    std::unique_ptr<short[]> data;
    unsigned count = 0;
    unsigned sample_rate = 0;
    unsigned channels = 0;
    int format = 0;

private:
    void upload(const short* samples);
};

// An OpenAL source. Without a device, or when OpenAL has no source left,
// `source` is 0 and the sound is inert: it reads stopped and every
// operation does nothing.
class SoundBase {
public:
    SoundBase();
    virtual ~SoundBase();
    SoundBase(const SoundBase&) = delete;
    SoundBase& operator=(const SoundBase&) = delete;

    // 0 stopped, 1 paused, 2 playing.
    virtual int get_status();
    virtual void play() = 0;
    virtual void stop() = 0;
    virtual int get_sample_rate() = 0;
    virtual void set_loop(bool loop) = 0;
    virtual void set_playing_offset(float seconds) = 0;
    virtual float get_playing_offset() = 0;

    void set_pitch(float value);
    float get_pitch();
    void set_volume(float value);
    float get_volume();
    void set_frequency(int hz);
    int get_frequency();
    void set_relative(bool relative);
    void set_position(float x, float y, float z);
    void set_min_distance(float distance);
    void set_attenuation(float factor);
    // Only where the device has AL_SOFT_direct_channels.
    void set_direct_channels(bool direct);

    ALuint source = 0;
    int format = 0;
    float volume = 1.0f;
    float pitch = 1.0f;
    bool detached = false;
    // Unique for the process: tells a sound from a later one that the
    // allocator placed at the same address.
    const uint64_t serial;

protected:
    explicit SoundBase(bool with_source);
};

// Never plays. Handed out where a sound could not be made, so that whoever
// holds it may steer it for as long as it likes.
class SilentSound : public SoundBase {
public:
    SilentSound() : SoundBase(false) {}
    void play() override {}
    void stop() override {}
    int get_sample_rate() override { return 0; }
    void set_loop(bool) override {}
    void set_playing_offset(float) override {}
    float get_playing_offset() override { return 0.0f; }
};

class Sample;

// Plays a Sample's buffer; many sounds share one sample.
class Sound : public SoundBase {
public:
    explicit Sound(Sample& sample);
    ~Sound() override;

    void play() override;
    void stop() override;
    void pause();
    int get_sample_rate() override;
    void set_loop(bool loop) override;
    bool get_loop();
    void set_playing_offset(float seconds) override;
    float get_playing_offset() override;
    // Cuts the source from the sample's buffer for good.
    void reset_buffer();

    // Null once the sample is gone.
    Sample* sample;
};

// A file decoded a second at a time into three buffers that the device's
// thread refills while the source plays them.
class SoundStream : public SoundBase {
public:
    // A file that does not decode gives a stream that never plays.
    explicit SoundStream(const std::string& path);
    ~SoundStream() override;

    int get_status() override;
    void play() override;
    void stop() override;
    void pause();
    int get_sample_rate() override;
    void set_loop(bool loop) override;
    bool get_loop();
    // Repositions a streaming stream and plays on from there; an idle one
    // is left alone, since play starts from the beginning.
    void set_playing_offset(float seconds) override;
    float get_playing_offset() override;

    void on_seek(float seconds);
    // Each returns true when the data has ended and nothing more is queued.
    bool fill_buffer(unsigned index);
    bool fill_queue();
    void clear_queue();
    // The thread's pass over this stream, under the device lock.
    void update();

    std::atomic<bool> streaming{false};
    std::atomic<bool> loop{false};
    SoundBuffer* buffers[3] = {};
    SoundDecoder* decoder = nullptr;
    // Samples of the buffers played out since the start of the pass.
    uint64_t samples_played = 0;
    // Set on a buffer after which the data starts again from the beginning.
    bool buffer_ended[3] = {};
    bool data_ended = false;

private:
    bool playable() const { return source != 0 && decoder != nullptr; }
    int source_state();
    int find_buffer(ALuint id) const;

    // The buffer queued last, -1 when the queue is empty: the one to mark
    // when a rewind finds the data ended exactly at its end.
    int last_queued = -1;
    bool registered = false;
};

// A sound file decoded whole into one buffer.
class Sample {
public:
    explicit Sample(const std::string& path);
    ~Sample();
    Sample(const Sample&) = delete;
    Sample& operator=(const Sample&) = delete;

    void add_sound(Sound* sound);
    void remove_sound(Sound* sound);

    // Null when the file did not load.
    SoundBuffer* buffer = nullptr;
    // Of what was decoded, not of what the header announced.
    float duration = 0.0f;
    unsigned sample_rate = 0;
    unsigned channels = 0;
    std::set<Sound*> sounds;
};

class Listener {
public:
    static void set_volume(float volume);
    static float get_volume();
};
