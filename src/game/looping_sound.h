#pragma once

#include <cstdint>
#include <glm/vec3.hpp>
#include <string>

class AudioManager;
class SoundBase;

// A looping sound that a world object steers for its whole life. The audio
// manager owns the sound and deletes it at its next update once it reads
// stopped (a failed stream, stop_samples); so every use first finds the
// sound still among the manager's and still playing, and lets go of it for
// good otherwise. The sound's serial tells it from a newer one that took
// the same address.
class LoopingSound {
public:
    LoopingSound() = default;
    LoopingSound(const LoopingSound&) = delete;
    LoopingSound& operator=(const LoopingSound&) = delete;

    // Plays `name` in a loop at `position`.
    void start(AudioManager* audio, const std::string& name, const glm::vec3& position,
               float volume);
    // The sound while it plays, else null.
    SoundBase* get();
    void set_position(const glm::vec3& position);
    void set_pitch(float pitch);
    void set_volume(float volume);
    void stop();

private:
    AudioManager* audio = nullptr;
    SoundBase* sound = nullptr;
    uint64_t serial = 0;
};
