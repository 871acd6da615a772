#pragma once

#include "audio/audio.h"

#include <glm/vec3.hpp>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Most effects playing at once: OpenAL Soft has 256 sources, and the music
// and whatever the game keeps looping must still find theirs.
constexpr size_t AUDIO_MAX_EFFECTS = 200;
// Failed sound names remembered so that each is reported once; past this
// many, a failure is reported every time.
constexpr size_t AUDIO_MAX_FAILED_NAMES = 1024;
// Sound files larger than this are streamed afresh on every play instead of
// being decoded whole and kept.
constexpr long long SAMPLE_MAX_FILE_SIZE = 0xFFFFF;

// What the player chose for the manager's sound.
struct AudioSettings {
    bool music = true;
};

// The client's music and sound effects. A sound that a play operation
// returns stays the manager's, and the caller may steer it while it plays.
// Where no sound can be made (no device, a missing file, too many effects)
// the result is `silent`, which is never deleted, so a holder never keeps a
// freed pointer.
class AudioManager {
public:
    // Opens the audio device.
    explicit AudioManager(const AudioSettings& settings);
    // Releases every source and sample, then closes the device.
    ~AudioManager();
    AudioManager(const AudioManager&) = delete;
    AudioManager& operator=(const AudioManager&) = delete;

    // Loops "data/music/<name>.ogg"; the track already playing goes on
    // untouched. Nothing happens when the settings turn music off.
    void play_music(const std::string& name, float volume);
    void stop_music();
    // Stops every effect; the next update deletes them.
    void stop_samples();
    // Z up; a yaw of 0 faces +Y.
    void set_listener(const glm::vec3& position, float yaw_degrees);
    // Deletes the effects that have stopped, and lets the music back in
    // when an event sample has ended.
    void update(float dt);

    // "data/sounds/<name>.ogg", not yet set up or playing.
    SoundBase* get_sample(const std::string& name);
    // In world coordinates.
    SoundBase* play_sample(const std::string& name, const glm::vec3& position, float volume);
    // At the listener.
    SoundBase* play_sample(const std::string& name, float volume);
    // At the listener, with the music silent until it ends.
    SoundBase* play_event_sample(const std::string& name);

    SoundStream* music = nullptr;
    std::unordered_map<std::string, Sample*> samples;
    std::vector<SoundBase*> sounds;
    SoundBase* event_sound = nullptr;
    float music_volume = 0.0f;
    AudioSettings settings;
    std::string music_name;
    SilentSound silent;

private:
    SoundBase* load(const std::string& name);
    void remember_failure(const std::string& name);

    std::unordered_set<std::string> failed;
};
