/*
 * Wraps OpenAL so the rest of the program can play whole samples and streamed files. An
 * AudioDevice opens the default output, makes its context current and starts a thread that calls
 * update on every registered SoundStream under the device's recursive mutex, then sleeps up to 125
 * ms between passes. SoundBuffer owns one OpenAL buffer, filled either whole from a decoder for a
 * Sample or a second at a time for a stream. Sound and SoundStream derive from SoundBase, which
 * holds the source and its pitch, gain and 3D settings; a Sound points at a shared Sample, which
 * keeps a set of its sounds so its destructor can detach them. Objects made while global_device is
 * absent or closed get no OpenAL names.
 */
#include "audio/audio.h"

#include <AL/alext.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

// The one device that every object checks through device_open; open_audio replaces it, while
// close_audio only closes it and leaves the object allocated.
AudioDevice* global_device = nullptr;

namespace {

bool device_open() {
    return global_device != nullptr && global_device->is_open();
}

// Falls back to an empty string so the constructor's printf never receives a null pointer.
const char* al_string(ALenum name) {
    const ALchar* text = alGetString(name);
    ZK_AL_CHECK();
    return text != nullptr ? text : "";
}

} // namespace

// alGetError returns one pending error and clears it; a code other than the five listed prints
// with an empty name and description.
void _al_check(const std::string& file, unsigned line) {
    ALenum error = alGetError();
    if (error == AL_NO_ERROR)
        return;
    const char* name = "";
    const char* description = "";
    switch (error) {
    case AL_INVALID_NAME:
        name = "AL_INVALID_NAME";
        description = "an unacceptable name has been specified";
        break;
    case AL_INVALID_ENUM:
        name = "AL_INVALID_ENUM";
        description = "an unacceptable value has been specified for an enumerated argument";
        break;
    case AL_INVALID_VALUE:
        name = "AL_INVALID_VALUE";
        description = "a numeric argument is out of range";
        break;
    case AL_INVALID_OPERATION:
        name = "AL_INVALID_OPERATION";
        description = "the specified operation is not allowed in the current state";
        break;
    case AL_OUT_OF_MEMORY:
        name = "AL_OUT_OF_MEMORY";
        description = "there is not enough memory left to execute the command";
        break;
    }
    // Keeps only the base name, splitting at either kind of slash: src/audio/audio.cpp prints as
    // audio.cpp.
    size_t slash = file.find_last_of("/\\");
    std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
    std::fprintf(stderr, "An internal OpenAL call failed in %s (%u) : %s, %s\n", base.c_str(), line,
                 name, description);
    std::fflush(stderr);
}

// Mono and stereo are core OpenAL formats; the multichannel ones are looked up by name at run
// time, and 3 or 5 channels fall to the default of 0.
int get_format(unsigned channels) {
    switch (channels) {
    case 1:
        return AL_FORMAT_MONO16;
    case 2:
        return AL_FORMAT_STEREO16;
    case 4:
        return alGetEnumValue("AL_FORMAT_QUAD16");
    case 6:
        return alGetEnumValue("AL_FORMAT_51CHN16");
    case 7:
        return alGetEnumValue("AL_FORMAT_61CHN16");
    case 8:
        return alGetEnumValue("AL_FORMAT_71CHN16");
    default:
        return 0;
    }
}

// A null name asks for the default device. On either failure both handles end null, so is_open
// stays false and close has nothing to free; the stream thread starts only once the context is
// current.
AudioDevice::AudioDevice() {
    device = alcOpenDevice(nullptr);
    if (device == nullptr) {
        std::fprintf(stderr, "Device open failed\n");
        std::fflush(stderr);
        return;
    }
    context = alcCreateContext(device, nullptr);
    // Making the context current can fail even after it was created, so that case tears down too.
    if (context == nullptr || !alcMakeContextCurrent(context)) {
        if (context != nullptr)
            alcDestroyContext(context);
        alcCloseDevice(device);
        context = nullptr;
        device = nullptr;
        std::fprintf(stderr, "Context setup failed\n");
        std::fflush(stderr);
        return;
    }
    std::printf("Audio initialized: %s, ", al_string(AL_VERSION));
    std::printf("%s, ", al_string(AL_RENDERER));
    std::printf("%s\n", al_string(AL_VENDOR));
    std::fflush(stdout);
    // Remembered for set_direct_channels, which skips its call when the extension is absent.
    direct_channels = alIsExtensionPresent("AL_SOFT_direct_channels");
    ZK_AL_CHECK();
    // Runs stream_update through the static trampoline until close sets closing.
    thread = new std::thread(&AudioDevice::_stream_update, static_cast<void*>(this));
}

AudioDevice::~AudioDevice() {
    close();
}

// closing is set under wake_mutex before the notify, so the thread either sees it in its wait
// predicate or is woken; join cannot wait out a missed signal. The thread is joined before the
// context is destroyed because its passes make OpenAL calls. A second call finds every handle null
// and only sets the flag again.
void AudioDevice::close() {
    {
        std::lock_guard<std::mutex> lock(wake_mutex);
        closing = true;
    }
    wake.notify_all();
    if (thread != nullptr) {
        thread->join();
        delete thread;
        thread = nullptr;
    }
    if (context != nullptr) {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        context = nullptr;
    }
    if (device != nullptr) {
        alcCloseDevice(device);
        device = nullptr;
    }
}

// Callers hold mutex, the lock the thread holds while iterating streams, so the vector never
// changes during a pass.
void AudioDevice::add_stream(SoundStream* stream) {
    streams.push_back(stream);
}

// Erase-remove drops every copy of the pointer; an absent pointer leaves the vector unchanged.
void AudioDevice::remove_stream(SoundStream* stream) {
    streams.erase(std::remove(streams.begin(), streams.end(), stream), streams.end());
}

// The lock is recursive because a stream's update may call stop, which takes the same lock again.
// It is released before the sleep so other threads can play and stop streams meanwhile, and the
// predicate ends the wait as soon as closing is set.
void AudioDevice::stream_update() {
    while (!closing) {
        {
            std::lock_guard<std::recursive_mutex> lock(mutex);
            for (size_t i = 0; i < streams.size(); i++)
                streams[i]->update();
        }
        std::unique_lock<std::mutex> lock(wake_mutex);
        wake.wait_for(lock, std::chrono::microseconds(125000), [this] { return closing.load(); });
    }
}

void AudioDevice::_stream_update(void* device) {
    static_cast<AudioDevice*>(device)->stream_update();
}

// The old device is closed and deleted before the new one is made, so two contexts never exist at
// once.
void open_audio() {
    if (global_device != nullptr) {
        global_device->close();
        delete global_device;
    }
    global_device = new AudioDevice;
}

// global_device stays allocated but reports is_open false, so device_open fails for everything
// made afterwards.
void close_audio() {
    if (global_device != nullptr)
        global_device->close();
}

// Without an open device no buffer name is made and id stays 0, which upload and the destructor
// test for.
SoundBuffer::SoundBuffer(unsigned sample_rate, unsigned channels, int format)
    : sample_rate(sample_rate), channels(channels), format(format) {
    if (!device_open())
        return;
    alGenBuffers(1, &id);
    ZK_AL_CHECK();
}

SoundBuffer::SoundBuffer(SoundDecoder& decoder, uint64_t samples)
    : SoundBuffer(decoder.sample_rate, decoder.channels, get_format(decoder.channels)) {
    // Zero channels would make the frame rounding below divide by zero, so such a decoder yields
    // an empty buffer.
    if (channels == 0)
        return;
    // Grow by doubling from one second, so that the array follows what the
    // file really holds.
    std::vector<short> whole;
    // Samples per second across all channels: 2 channels at 44100 Hz gives 88200.
    const uint64_t second = uint64_t(channels) * sample_rate;
    while (whole.size() < samples) {
        // Each step reads the remainder, or as much as is already held but at least one second:
        // 88200, 88200, 176400, 352800 and so on, so the array doubles only while the decoder
        // keeps delivering.
        uint64_t want =
            std::min<uint64_t>(samples - whole.size(), std::max<uint64_t>(second, whole.size()));
        // Caps one read at 2^30 samples so the unsigned cast in the read call stays in range.
        want = std::min<uint64_t>(want, uint64_t(1) << 30);
        // Rounds down to whole frames: 7 samples with 2 channels becomes 6, and less than a frame
        // ends the loop.
        want -= want % channels;
        if (want == 0)
            break;
        size_t start = whole.size();
        whole.resize(start + want);
        unsigned got = decoder.read(whole.data() + start, unsigned(want));
        // The array shrinks back to what the decoder gave; a short read means the data has ended.
        whole.resize(start + got);
        if (got < want)
            break;
    }
    count = unsigned(whole.size());
    upload(whole.data());
}

SoundBuffer::~SoundBuffer() {
    if (id != 0) {
        alDeleteBuffers(1, &id);
        ZK_AL_CHECK();
    }
}

// Sizes go in bytes, two per 16-bit sample, so 88200 samples upload as 176400 bytes. Without a
// buffer name or with no samples nothing uploads, and the buffer keeps its previous contents.
void SoundBuffer::upload(const short* samples) {
    if (id == 0 || count == 0)
        return;
    alBufferData(id, format, samples, ALsizei(uint64_t(count) * 2), ALsizei(sample_rate));
    ZK_AL_CHECK();
}

// The scratch array only grows, reallocated when n exceeds capacity, and is reused on every refill
// of a stream's buffer.
bool SoundBuffer::read(SoundDecoder& decoder, unsigned n) {
    if (capacity < n) {
        data.reset(new short[n]);
        capacity = n;
    }
    count = decoder.read(data.get(), n);
    upload(data.get());
    return count == n;
}

bool SoundBuffer::read(SoundDecoder& decoder) {
    // One second of interleaved samples: 88200 for stereo at 44100 Hz.
    return read(decoder, channels * sample_rate);
}

namespace {

// Atomic, so concurrent constructions still get distinct serials.
std::atomic<uint64_t> next_sound_serial{1};

} // namespace

SoundBase::SoundBase() : SoundBase(true) {}

// The serial is taken even for sourceless sounds. The name starts at 0, so a source that is never
// generated leaves source at 0.
SoundBase::SoundBase(bool with_source) : serial(next_sound_serial++) {
    if (!with_source || !device_open())
        return;
    ALuint name = 0;
    alGenSources(1, &name);
    ZK_AL_CHECK();
    source = name;
}

SoundBase::~SoundBase() {
    if (source == 0)
        return;
    // The buffer is unbound before the source is deleted, so the source no longer refers to a
    // sample's shared buffer.
    alSourcei(source, AL_BUFFER, 0);
    ZK_AL_CHECK();
    alDeleteSources(1, &source);
    ZK_AL_CHECK();
}

// detached wins, so a Sound cut from its sample reads stopped whatever its source reports;
// AL_INITIAL and AL_STOPPED both map to 0.
int SoundBase::get_status() {
    if (detached || source == 0)
        return 0;
    ALint state = AL_STOPPED;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    ZK_AL_CHECK();
    return state == AL_PLAYING ? 2 : state == AL_PAUSED ? 1 : 0;
}

// The value is cached so that get_pitch still answers for a sourceless sound.
void SoundBase::set_pitch(float value) {
    pitch = value;
    if (source == 0)
        return;
    alSourcef(source, AL_PITCH, value);
    ZK_AL_CHECK();
}

float SoundBase::get_pitch() {
    if (source == 0)
        return pitch;
    ALfloat value = pitch;
    alGetSourcef(source, AL_PITCH, &value);
    ZK_AL_CHECK();
    return value;
}

void SoundBase::set_volume(float value) {
    volume = value;
    if (source == 0)
        return;
    alSourcef(source, AL_GAIN, value);
    ZK_AL_CHECK();
}

float SoundBase::get_volume() {
    if (source == 0)
        return volume;
    ALfloat value = volume;
    alGetSourcef(source, AL_GAIN, &value);
    ZK_AL_CHECK();
    return value;
}

// Pitch is the wanted rate over the data's own: 22050 Hz on 44100 Hz data gives pitch 0.5. With a
// rate of 0 the pitch is left alone.
void SoundBase::set_frequency(int hz) {
    int rate = get_sample_rate();
    if (rate > 0)
        set_pitch(float(hz) / float(rate));
}

// Inverse of set_frequency, truncated: pitch 0.5 at 44100 Hz gives 22050, and no rate gives 0.
int SoundBase::get_frequency() {
    return int(get_pitch() * float(get_sample_rate()));
}

void SoundBase::set_relative(bool relative) {
    if (source == 0)
        return;
    alSourcei(source, AL_SOURCE_RELATIVE, relative ? AL_TRUE : AL_FALSE);
    ZK_AL_CHECK();
}

void SoundBase::set_position(float x, float y, float z) {
    if (source == 0)
        return;
    alSource3f(source, AL_POSITION, x, y, z);
    ZK_AL_CHECK();
}

void SoundBase::set_min_distance(float distance) {
    if (source == 0)
        return;
    alSourcef(source, AL_REFERENCE_DISTANCE, distance);
    ZK_AL_CHECK();
}

void SoundBase::set_attenuation(float factor) {
    if (source == 0)
        return;
    alSourcef(source, AL_ROLLOFF_FACTOR, factor);
    ZK_AL_CHECK();
}

void SoundBase::set_direct_channels(bool direct) {
    if (source == 0 || global_device == nullptr || !global_device->direct_channels)
        return;
    alSourcei(source, AL_DIRECT_CHANNELS_SOFT, direct ? AL_TRUE : AL_FALSE);
    ZK_AL_CHECK();
}

// A sample without an uploaded buffer leaves the sound detached, so play, stop and the offset
// calls do nothing. The sound registers with its sample either way, so the sample's destructor can
// null its pointer.
Sound::Sound(Sample& sample) : sample(&sample) {
    if (sample.buffer == nullptr || sample.buffer->id == 0) {
        detached = true;
    } else if (source != 0) {
        alSourcei(source, AL_BUFFER, ALint(sample.buffer->id));
        ZK_AL_CHECK();
    }
    sample.add_sound(this);
}

// Unregistering first keeps the sample from reaching this sound once it is gone; reset_buffer then
// unbinds before SoundBase deletes the source.
Sound::~Sound() {
    if (sample != nullptr)
        sample->remove_sound(this);
    reset_buffer();
}

void Sound::play() {
    if (source == 0 || detached)
        return;
    alSourcePlay(source);
    ZK_AL_CHECK();
}

void Sound::stop() {
    if (source == 0 || detached)
        return;
    alSourceStop(source);
    ZK_AL_CHECK();
}

void Sound::pause() {
    if (source == 0 || detached)
        return;
    alSourcePause(source);
    ZK_AL_CHECK();
}

int Sound::get_sample_rate() {
    return sample != nullptr ? int(sample->sample_rate) : 0;
}

void Sound::set_loop(bool loop) {
    if (source == 0)
        return;
    alSourcei(source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    ZK_AL_CHECK();
}

bool Sound::get_loop() {
    if (source == 0)
        return false;
    ALint loop = AL_FALSE;
    alGetSourcei(source, AL_LOOPING, &loop);
    ZK_AL_CHECK();
    return loop == AL_TRUE;
}

void Sound::set_playing_offset(float seconds) {
    if (source == 0 || detached)
        return;
    // Negative offsets clamp to 0, and so does NaN, since the comparison is false for it.
    alSourcef(source, AL_SEC_OFFSET, seconds > 0.0f ? seconds : 0.0f);
    ZK_AL_CHECK();
}

float Sound::get_playing_offset() {
    if (source == 0 || detached)
        return 0.0f;
    ALfloat offset = 0.0f;
    alGetSourcef(source, AL_SEC_OFFSET, &offset);
    ZK_AL_CHECK();
    return offset;
}

// detached makes this run once: the first call stops the source and unbinds the buffer, and later
// calls, such as the destructor's after the sample's, do nothing.
void Sound::reset_buffer() {
    if (detached)
        return;
    detached = true;
    if (source == 0)
        return;
    alSourceStop(source);
    ZK_AL_CHECK();
    alSourcei(source, AL_BUFFER, 0);
    ZK_AL_CHECK();
}

// The three buffers exist only when the file decodes. The stream joins the thread's list only if
// it also got a source, which implies an open global_device; registered records this so the
// destructor unregisters only then.
SoundStream::SoundStream(const std::string& path) {
    decoder = create_decoder(path);
    if (decoder == nullptr)
        return;
    format = get_format(decoder->channels);
    for (SoundBuffer*& buffer : buffers)
        buffer = new SoundBuffer(decoder->sample_rate, decoder->channels, format);
    if (source == 0)
        return;
    std::lock_guard<std::recursive_mutex> lock(global_device->mutex);
    global_device->add_stream(this);
    registered = true;
}

SoundStream::~SoundStream() {
    // Stopping first leaves the source idle and its queue empty before the decoder and buffers are
    // freed.
    stop();
    if (registered && global_device != nullptr) {
        // Taking the device lock waits out any pass that is running update on this stream.
        std::lock_guard<std::recursive_mutex> lock(global_device->mutex);
        global_device->remove_stream(this);
    }
    delete decoder;
    for (SoundBuffer* buffer : buffers)
        delete buffer;
}

int SoundStream::source_state() {
    ALint state = AL_STOPPED;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    ZK_AL_CHECK();
    return state;
}

// Maps an unqueued buffer name back to its slot; a name outside the three gives -1.
int SoundStream::find_buffer(ALuint id) const {
    for (int i = 0; i < 3; i++)
        if (buffers[i]->id == id)
            return i;
    return -1;
}

int SoundStream::get_status() {
    if (!playable() || detached)
        return 0;
    int state = source_state();
    if (state == AL_PLAYING)
        return 2;
    if (state == AL_PAUSED)
        return 1;
    // Between an underrun and the thread's next pass the source reads
    // stopped, but the stream plays on.
    return streaming ? 2 : 0;
}

void SoundStream::play() {
    if (!playable())
        return;
    std::lock_guard<std::recursive_mutex> lock(global_device->mutex);
    // While streaming, only a pause is resumed; a playing stream is not restarted from the
    // beginning.
    if (streaming) {
        if (source_state() == AL_PAUSED) {
            alSourcePlay(source);
            ZK_AL_CHECK();
        }
        return;
    }
    decoder->seek(0);
    samples_played = 0;
    // A fresh pass: no buffer marks a loop boundary yet.
    std::fill(std::begin(buffer_ended), std::end(buffer_ended), false);
    // True when the whole file fits in fewer than three buffers without looping, so update stops
    // refilling.
    data_ended = fill_queue();
    // Nothing to play at all: stay idle rather than read playing until the
    // thread's next pass.
    if (last_queued < 0)
        return;
    alSourcePlay(source);
    ZK_AL_CHECK();
    streaming = true;
}

void SoundStream::stop() {
    if (!streaming)
        return;
    std::lock_guard<std::recursive_mutex> lock(global_device->mutex);
    // The thread may have stopped a stream that played out meanwhile.
    if (!streaming)
        return;
    streaming = false;
    alSourceStop(source);
    ZK_AL_CHECK();
    // A stopped source has every queued buffer processed, so clear_queue can unqueue them all;
    // unbinding then resets the source for the next play.
    clear_queue();
    alSourcei(source, AL_BUFFER, 0);
    ZK_AL_CHECK();
}

void SoundStream::pause() {
    if (!playable())
        return;
    // Under the lock, so that the thread cannot restart an underrun over it.
    std::lock_guard<std::recursive_mutex> lock(global_device->mutex);
    if (!streaming)
        return;
    alSourcePause(source);
    ZK_AL_CHECK();
}

int SoundStream::get_sample_rate() {
    return decoder != nullptr ? int(decoder->sample_rate) : 0;
}

void SoundStream::set_loop(bool value) {
    loop = value;
}

bool SoundStream::get_loop() {
    return loop;
}

void SoundStream::set_playing_offset(float seconds) {
    if (!playable())
        return;
    std::lock_guard<std::recursive_mutex> lock(global_device->mutex);
    if (!streaming)
        return;
    alSourceStop(source);
    ZK_AL_CHECK();
    clear_queue();
    alSourcei(source, AL_BUFFER, 0);
    ZK_AL_CHECK();

    // Counted as the decoder lands: on a whole frame within the data.
    if (!(seconds > 0.0f))
        seconds = 0.0f;
    const uint64_t channels = decoder->channels;
    // Seconds become a frame clamped to the decoder's length: 2.5 s at 44100 Hz is frame 110250,
    // or 220500 samples played in stereo. With no known length the cap is 1e15 frames.
    double frame = std::floor(double(seconds) * decoder->sample_rate);
    double frames = decoder->total_samples > 0 ? double(decoder->total_samples / channels) : 1e15;
    frame = std::min(frame, frames);
    on_seek(seconds);
    samples_played = uint64_t(frame) * channels;
    std::fill(std::begin(buffer_ended), std::end(buffer_ended), false);
    data_ended = fill_queue();
    // A seek to the very end queues nothing, so the stream goes idle instead of playing.
    if (last_queued < 0) {
        streaming = false;
        return;
    }
    alSourcePlay(source);
    ZK_AL_CHECK();
}

// AL_SEC_OFFSET counts only within the buffers still queued, so the samples of buffers already
// unqueued are added: 0.3 s into the queue after 176400 stereo samples at 44100 Hz gives 2.3 s.
// The lock keeps update from unqueuing between the two reads.
float SoundStream::get_playing_offset() {
    if (!playable())
        return 0.0f;
    std::lock_guard<std::recursive_mutex> lock(global_device->mutex);
    ALfloat offset = 0.0f;
    alGetSourcef(source, AL_SEC_OFFSET, &offset);
    ZK_AL_CHECK();
    const uint64_t per_second = uint64_t(decoder->sample_rate) * decoder->channels;
    if (per_second == 0)
        return offset;
    return offset + float(double(samples_played) / double(per_second));
}

void SoundStream::on_seek(float seconds) {
    decoder->seek(seconds);
}

// Reads one second into the slot and queues it, returning true only when the data is exhausted. A
// short read without looping still queues its part and returns true, which ends the refills. With
// looping, the decoder rewinds and buffer_ended marks the buffer, so update resets samples_played
// when that buffer finishes.
bool SoundStream::fill_buffer(unsigned index) {
    SoundBuffer& buffer = *buffers[index];
    buffer_ended[index] = false;
    bool full = buffer.read(*decoder);
    if (buffer.count == 0 && loop) {
        // The data ended exactly with the buffer queued last, so the next
        // pass starts in this one. One rewind only: a file that is empty
        // even from its start ends the stream.
        decoder->seek(0);
        if (last_queued >= 0)
            buffer_ended[last_queued] = true;
        else
            samples_played = 0;
        full = buffer.read(*decoder);
    }
    if (buffer.count == 0)
        return true;
    alSourceQueueBuffers(source, 1, &buffer.id);
    ZK_AL_CHECK();
    last_queued = int(index);
    // A full second means more data may follow.
    if (full)
        return false;
    if (!loop)
        return true;
    decoder->seek(0);
    buffer_ended[index] = true;
    return false;
}

// Fills slots 0, 1 and 2 in order from an empty queue and stops at the first that reports the end:
// a half-second file without looping queues only slot 0.
bool SoundStream::fill_queue() {
    last_queued = -1;
    for (unsigned i = 0; i < 3; i++)
        if (fill_buffer(i))
            return true;
    return false;
}

// Unqueues one buffer at a time; both callers stop the source first, so every queued buffer counts
// as processed.
void SoundStream::clear_queue() {
    ALint queued = 0;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    ZK_AL_CHECK();
    for (; queued > 0; queued--) {
        ALuint id = 0;
        alSourceUnqueueBuffers(source, 1, &id);
        ZK_AL_CHECK();
    }
    last_queued = -1;
}

// Each processed buffer is unqueued and its samples added to samples_played, or the count is reset
// at a loop boundary; it is then refilled unless the data has ended. A name not among the three
// ends the loop.
void SoundStream::update() {
    if (!streaming)
        return;
    // Refill what has played before restarting a source that ran dry:
    // playing a stopped source replays its whole stale queue.
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    ZK_AL_CHECK();
    for (; processed > 0; processed--) {
        ALuint id = 0;
        alSourceUnqueueBuffers(source, 1, &id);
        ZK_AL_CHECK();
        int index = find_buffer(id);
        if (index < 0)
            break;
        // The slot is no longer queued, so it cannot be the one a later rewind marks.
        if (last_queued == index)
            last_queued = -1;
        if (buffer_ended[index]) {
            samples_played = 0;
            buffer_ended[index] = false;
        } else {
            samples_played += buffers[index]->count;
        }
        if (!data_ended && fill_buffer(unsigned(index)))
            data_ended = true;
    }
    // A source that is still playing or paused is left to run.
    if (source_state() != AL_STOPPED)
        return;
    ALint queued = 0;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    ZK_AL_CHECK();
    // Stopped with an empty queue: the data has played out.
    if (queued == 0) {
        stop();
        return;
    }
    // An underrun with buffers left restarts on the refilled queue.
    alSourcePlay(source);
    ZK_AL_CHECK();
}

Sample::Sample(const std::string& path) {
    SoundDecoder* decoder = create_decoder(path);
    if (decoder == nullptr)
        return;
    channels = decoder->channels;
    sample_rate = decoder->sample_rate;
    // The decode stops at the header's total when it gives one below SAMPLE_MAX_SAMPLES, and at
    // the cap otherwise.
    uint64_t samples = SAMPLE_MAX_SAMPLES;
    if (decoder->total_samples > 0 && uint64_t(decoder->total_samples) < samples)
        samples = uint64_t(decoder->total_samples);
    buffer = new SoundBuffer(*decoder, samples);
    // Taken from what was actually read: 441000 stereo samples at 44100 Hz gives 5 s.
    duration = float(double(buffer->count) / sample_rate / channels);
    delete decoder;
}

Sample::~Sample() {
    // Each sound still attached is detached and its pointer nulled before the buffer is deleted,
    // so those sounds neither play nor unregister afterwards.
    for (Sound* sound : sounds) {
        sound->reset_buffer();
        sound->sample = nullptr;
    }
    sounds.clear();
    delete buffer;
}

void Sample::add_sound(Sound* sound) {
    sounds.insert(sound);
}

void Sample::remove_sound(Sound* sound) {
    sounds.erase(sound);
}

void Listener::set_volume(float volume) {
    if (!device_open())
        return;
    // The listener's gain scales every source; without an open device set does nothing and get
    // reads 0.
    alListenerf(AL_GAIN, volume);
    ZK_AL_CHECK();
}

float Listener::get_volume() {
    if (!device_open())
        return 0.0f;
    ALfloat volume = 0.0f;
    alGetListenerf(AL_GAIN, &volume);
    ZK_AL_CHECK();
    return volume;
}
