#pragma once

// A headless game per test on OpenAL Soft's null device (tools/with-display
// sets ALSOFT_DRIVERS), with the game's own sounds.

#include "headless_game.h"

#include <gtest/gtest.h>

#include <memory>

namespace game_test {

// One audio device per process, as in the client; environment.cpp closes
// it before the process ends, since OpenAL tears itself down at exit.
inline std::unique_ptr<AudioManager>& audio_slot() {
    static std::unique_ptr<AudioManager> audio;
    return audio;
}

inline AudioManager* shared_audio(ConfigFile* config) {
    std::unique_ptr<AudioManager>& audio = audio_slot();
    if (!audio)
        audio.reset(new AudioManager(AudioSettings{config->music}));
    audio->settings.music = config->music;
    return audio.get();
}

class GameTest : public testing::Test {
protected:
    void SetUp() override {
        seed_random(1234);
        env.reset(new HeadlessEnvironment(config_text()));
        audio = shared_audio(env->config.get());
        game.reset(new HeadlessGame(audio, env->config.get()));
    }
    void TearDown() override {
        game.reset();
        audio->update(0.0f);
        env.reset();
    }
    virtual std::string config_text() { return ""; }

    RecordingScene& scene() { return game->scene; }
    // How many effects the audio manager holds now.
    size_t sounds() { return audio->sounds.size(); }

    std::unique_ptr<HeadlessEnvironment> env;
    AudioManager* audio = nullptr;
    std::unique_ptr<HeadlessGame> game;
};

} // namespace game_test
