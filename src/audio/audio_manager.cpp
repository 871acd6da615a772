/*
 * Manages the game's audio: one looping music stream, a list of live effect sounds pruned by
 * update, decoded samples cached by name and a bounded set of names that failed to load.
 * get_sample is the one way to an effect; it hands back the shared silent sound when the device is
 * closed, the effect limit is reached, the name failed before or nothing could be made, so callers
 * always get an object they can steer. Files up to SAMPLE_MAX_FILE_SIZE are decoded whole into a
 * cached Sample, and larger ones stream. An event sample mutes the music until update finds it
 * stopped.
 */
#include "audio/audio_manager.h"

#include "protocol/wire_rules.h"

#include <cmath>
#include <cstdio>
#include <glm/trigonometric.hpp>
#include <sys/stat.h>

namespace {

bool device_open() {
    return global_device != nullptr && global_device->is_open();
}

// Reports a refused name, which is untrusted: cut short, and with nothing
// but the characters a name may hold.
void print_invalid_name(const std::string& name) {
    std::string shown;
    for (size_t i = 0; i < name.size() && i < SOUND_NAME_MAX; i++) {
        // A newline or other control byte prints as ?, so one refused name cannot split the log
        // line.
        shown += is_sound_name_char(name[i]) ? name[i] : '?';
    }
    if (name.size() > SOUND_NAME_MAX)
        shown += "...";
    std::printf("Invalid sound name: %s\n", shown.c_str());
    std::fflush(stdout);
}

// A named file that is a regular file: a pipe or a device would block the
// decoder's open for good.
bool find_file(const std::string& path, long long& size) {
    struct stat info;
    // stat follows links, so a link to a regular file is accepted; the size it reports decides
    // between a sample and a stream.
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::printf("Could not load %s\n", path.c_str());
        std::fflush(stdout);
        return false;
    }
    size = info.st_size;
    return true;
}

// Names longer than any valid one are all refused alike, so their first
// SOUND_NAME_MAX + 1 bytes stand for them.
std::string failure_key(const std::string& name) {
    // Two over-long names that share their first SOUND_NAME_MAX + 1 bytes make one entry, so they
    // count once toward AUDIO_MAX_FAILED_NAMES.
    return name.substr(0, SOUND_NAME_MAX + 1);
}

} // namespace

AudioManager::AudioManager(const AudioSettings& settings) : settings(settings) {
    open_audio();
}

AudioManager::~AudioManager() {
    // Effects and music go before the samples they read and before the device closes, so no source
    // is left at close.
    delete music;
    for (SoundBase* sound : sounds)
        delete sound;
    for (auto& entry : samples)
        delete entry.second;
    close_audio();
}

void AudioManager::play_music(const std::string& name, float volume) {
    // With music off, the current music keeps playing and no request is recorded.
    if (!settings.music)
        return;
    if (name == music_name)
        return;
    delete music;
    music = nullptr;
    // The name is recorded even when nothing will play, so repeating the same request, valid or
    // not, does no work.
    music_name = name;
    music_volume = volume;
    if (!device_open())
        return;
    if (!is_valid_sound_name(name)) {
        print_invalid_name(name);
        return;
    }
    const std::string path = "data/music/" + name + ".ogg";
    long long size = 0;
    if (!find_file(path, size))
        return;
    music = new SoundStream(path);
    // Loop is set before play because the first fill of the queue already decides whether to
    // rewind.
    music->set_loop(true);
    music->set_volume(volume);
    music->set_direct_channels(true);
    music->play();
}

void AudioManager::stop_music() {
    delete music;
    music = nullptr;
    music_name.clear();
}

void AudioManager::stop_samples() {
    for (SoundBase* sound : sounds)
        sound->stop();
}

void AudioManager::set_listener(const glm::vec3& position, float yaw_degrees) {
    if (!device_open())
        return;
    alListener3f(AL_POSITION, position.x, position.y, position.z);
    ZK_AL_CHECK();
    // Yaw 0 gives an angle of 90 degrees and faces (0, 1, 0); yaw 90 faces (1, 0, 0). Up is +z.
    const float angle = glm::radians(90.0f - yaw_degrees);
    const ALfloat orientation[6] = {std::cos(angle), std::sin(angle), 0.0f, 0.0f, 0.0f, 1.0f};
    alListenerfv(AL_ORIENTATION, orientation);
    ZK_AL_CHECK();
}

void AudioManager::update(float) {
    // Compacts in place: sounds still playing or paused stay at the front in order, and stopped
    // ones are deleted. The event sound ending restores the music volume it had muted.
    size_t kept = 0;
    for (SoundBase* sound : sounds) {
        if (sound->get_status() != 0) {
            sounds[kept++] = sound;
            continue;
        }
        if (sound == event_sound) {
            event_sound = nullptr;
            if (music != nullptr)
                music->set_volume(music_volume);
        }
        delete sound;
    }
    sounds.resize(kept);
}

void AudioManager::remember_failure(const std::string& name) {
    // Once the set is full, new failing names are retried on every request.
    if (failed.size() < AUDIO_MAX_FAILED_NAMES)
        failed.insert(failure_key(name));
}

SoundBase* AudioManager::load(const std::string& name) {
    if (!is_valid_sound_name(name)) {
        print_invalid_name(name);
        remember_failure(name);
        return nullptr;
    }
    const std::string path = "data/sounds/" + name + ".ogg";
    long long size = 0;
    if (!find_file(path, size)) {
        remember_failure(name);
        return nullptr;
    }
    // Streams are not cached, so each request for a large file opens it again.
    if (size > SAMPLE_MAX_FILE_SIZE) {
        SoundStream* stream = new SoundStream(path);
        if (stream->decoder != nullptr)
            return stream;
        delete stream;
        remember_failure(name);
        return nullptr;
    }
    Sample* sample = new Sample(path);
    if (sample->buffer == nullptr) {
        delete sample;
        remember_failure(name);
        return nullptr;
    }
    // A sample is cached only after its buffer loaded.
    samples[name] = sample;
    return new Sound(*sample);
}

SoundBase* AudioManager::get_sample(const std::string& name) {
    if (!device_open() || sounds.size() >= AUDIO_MAX_EFFECTS ||
        failed.count(failure_key(name)) != 0)
        return &silent;
    auto found = samples.find(name);
    SoundBase* sound = found != samples.end() ? new Sound(*found->second) : load(name);
    if (sound == nullptr)
        return &silent;
    // OpenAL had no source left.
    if (sound->source == 0) {
        delete sound;
        return &silent;
    }
    sounds.push_back(sound);
    return sound;
}

SoundBase* AudioManager::play_sample(const std::string& name, const glm::vec3& position,
                                     float volume) {
    SoundBase* sound = get_sample(name);
    sound->set_volume(volume);
    sound->set_relative(false);
    sound->set_direct_channels(false);
    sound->set_position(position.x, position.y, position.z);
    // A world-space source with rolloff 0.5 and reference distance 100.
    sound->set_attenuation(0.5f);
    sound->set_min_distance(100.0f);
    sound->play();
    return sound;
}

SoundBase* AudioManager::play_sample(const std::string& name, float volume) {
    SoundBase* sound = get_sample(name);
    sound->set_volume(volume);
    // Listener-relative with no position set, so it plays at the listener.
    sound->set_relative(true);
    sound->set_direct_channels(true);
    sound->play();
    return sound;
}

SoundBase* AudioManager::play_event_sample(const std::string& name) {
    // One that cannot play leaves the current announcement and the music
    // alone: nothing would ever end it and let the music back in.
    SoundBase* sound = get_sample(name);
    if (sound == &silent)
        return sound;
    if (event_sound != nullptr)
        event_sound->stop();
    sound->set_volume(1.0f);
    sound->set_relative(true);
    sound->set_direct_channels(true);
    sound->play();
    event_sound = sound;
    if (music != nullptr)
        music->set_volume(0.0f);
    return sound;
}
