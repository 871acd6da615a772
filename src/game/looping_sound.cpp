/*
 * Holds one looping sound that the audio manager owns. start plays it and records its serial, and
 * get confirms the sound is still live. Every setter and stop go through get, so they do nothing
 * once the sound is gone.
 */
#include "game/looping_sound.h"

#include "audio/audio_manager.h"

#include <algorithm>

void LoopingSound::start(AudioManager* audio, const std::string& name, const glm::vec3& position,
                         float volume) {
    // Ends any earlier loop first, so a restart never leaves one playing out of reach.
    stop();
    this->audio = audio;
    if (audio == nullptr)
        return;
    sound = audio->play_sample(name, position, volume);
    serial = sound->serial;
    sound->set_loop(true);
}

SoundBase* LoopingSound::get() {
    if (audio == nullptr || sound == nullptr)
        return nullptr;
    // The manager's stand-in for a sound it could not make does nothing.
    if (sound == &audio->silent)
        return nullptr;
    const std::vector<SoundBase*>& sounds = audio->sounds;
    // Only a sound found among the manager's may be read.
    if (std::find(sounds.begin(), sounds.end(), sound) == sounds.end() || sound->serial != serial ||
        sound->get_status() == 0) {
        // Cleared for good, so later calls return at once without searching the manager's list.
        sound = nullptr;
        return nullptr;
    }
    return sound;
}

void LoopingSound::set_position(const glm::vec3& position) {
    if (SoundBase* playing = get())
        playing->set_position(position.x, position.y, position.z);
}

void LoopingSound::set_pitch(float pitch) {
    if (SoundBase* playing = get())
        playing->set_pitch(pitch);
}

void LoopingSound::set_volume(float volume) {
    if (SoundBase* playing = get())
        playing->set_volume(volume);
}

void LoopingSound::stop() {
    if (SoundBase* playing = get())
        playing->stop();
    // Cleared even when get found nothing, so the object is idle afterwards.
    sound = nullptr;
}
