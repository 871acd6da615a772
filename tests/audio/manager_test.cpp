// The audio manager on the null device, in a data folder of its own.

#include "audio/audio_manager.h"
#include "audio_test.h"
#include "client/config.h"
#include "protocol/wire_rules.h"
#include "sound_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace audio_test;
using namespace sound_files;
namespace fs = std::filesystem;

namespace {

class Manager : public testing::Test {
protected:
    void SetUp() override {
        // Overwrite flag 0 keeps any ALSOFT_DRIVERS already in the environment; otherwise OpenAL
        // Soft is sent to its null backend before the manager opens a device.
        setenv("ALSOFT_DRIVERS", "null", 0);
        fs::create_directories(dir.file("data/sounds"));
        fs::create_directories(dir.file("data/music"));
        // 0.3 s and 2 s, mono as the shipped sounds are.
        ASSERT_TRUE(write_ogg(dir.file("data/sounds/beep.ogg"), 1, 22050, 6615));
        ASSERT_TRUE(write_ogg(dir.file("data/music/track.ogg"), 1, 22050, 44100));
        // Copies of the beep give valid names with spaces, underscores and a dash, and a file
        // outside data/sounds, so an escape through ".." could be told apart from a plain miss.
        fs::copy_file(dir.file("data/sounds/beep.ogg"),
                      dir.file("data/sounds/it is only a game.ogg"));
        fs::copy_file(dir.file("data/sounds/beep.ogg"), dir.file("data/sounds/under_score-1.ogg"));
        fs::copy_file(dir.file("data/sounds/beep.ogg"), dir.file("data/secret.ogg"));
        fs::copy_file(dir.file("data/music/track.ogg"), dir.file("data/music/other.ogg"));
        // The config is written before it is read, and music_on must already hold the subclass's
        // choice at this point.
        write_file(dir.file("config.txt"),
                   std::string("[client]\nmusic = ") + (music_on ? "true" : "false") + "\n");
        config.reset(new ConfigFile(dir.file("config.txt")));
        previous = fs::current_path();
        // The manager opens files by relative paths such as data/sounds/beep.ogg, so the temporary
        // folder must be the working directory before it is built.
        fs::current_path(dir.path);
        // Whatever the manager prints while starting is captured and thrown away, so later
        // captures hold only the messages of the test itself.
        testing::internal::CaptureStdout();
        // The music flag reaches the manager only through the parsed config file.
        manager.reset(new AudioManager(AudioSettings{config->music}));
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(global_device->is_open());
    }
    void TearDown() override {
        // The manager goes before the working directory is restored; dir, declared earlier, is
        // destroyed after it.
        manager.reset();
        fs::current_path(previous);
    }

    // The shared silent sound never counts as playing, whatever its status says; any other sound
    // must report status 2.
    bool playing(SoundBase* sound) { return sound != &manager->silent && sound->get_status() == 2; }

    // Frames until `done`, as the client's loop would run them.
    template <class Done> bool frames_until(Done done) {
        // Each check first advances the manager by one frame of 1/60 s, so time passes for the
        // sounds only through update.
        return wait_until([&] {
            manager->update(1.0f / 60.0f);
            return done();
        });
    }

    // MusicOff sets this to false before the base SetUp writes it into the config.
    bool music_on = true;
    test_support::TempDir dir;
    fs::path previous;
    std::unique_ptr<ConfigFile> config;
    std::unique_ptr<AudioManager> manager;
};

class MusicOff : public Manager {
protected:
    void SetUp() override {
        // Must come before Manager::SetUp, which writes the flag into config.txt.
        music_on = false;
        Manager::SetUp();
    }
};

} // namespace

TEST_F(Manager, PlaysOnlyValidNamesOfRegularFiles) {
    using namespace std::string_literals;
    // A pipe and a directory under valid names reach the loader, which must turn down anything
    // that is not a regular file.
    ASSERT_EQ(mkfifo("data/sounds/fifo.ogg", 0600), 0);
    fs::create_directory("data/sounds/folder.ogg");
    const struct {
        std::string name;
        bool plays;
        std::string message; // printed once, however often the name is played
    } cases[] = {
        {"beep", true, ""},
        {"it is only a game", true, ""},
        {"under_score-1", true, ""},
        {std::string(64, 'a'), false,
         "Could not load data/sounds/" + std::string(64, 'a') + ".ogg\n"},
        {"missing", false, "Could not load data/sounds/missing.ogg\n"},
        {"fifo", false, "Could not load data/sounds/fifo.ogg\n"},
        {"folder", false, "Could not load data/sounds/folder.ogg\n"},
        {"../secret", false, "Invalid sound name: ???secret\n"},
        {"../music/track", false, "Invalid sound name: ???music?track\n"},
        {"/etc/passwd", false, "Invalid sound name: ?etc?passwd\n"},
        {"beep.ogg", false, "Invalid sound name: beep?ogg\n"},
        {"beep\0x"s, false, "Invalid sound name: beep?x\n"},
        {"beep\n", false, "Invalid sound name: beep?\n"},
        {"caf\xc3\xa9", false, "Invalid sound name: caf??\n"},
        {"", false, "Invalid sound name: \n"},
        {std::string(65, 'a'), false, "Invalid sound name: " + std::string(64, 'a') + "...\n"},
    };
    // A pipe would block the open for good: fail rather than hang.
    alarm(30);
    // Every name is played twice, once flat and once at a position, yet the expected output holds
    // its message once.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The validity check and the manager agree: a name is valid exactly when its message is
        // not an "Invalid" one.
        EXPECT_EQ(is_valid_sound_name(c.name), c.message.find("Invalid") == std::string::npos);
        testing::internal::CaptureStdout();
        SoundBase* first = manager->play_sample(c.name, 1.0f);
        SoundBase* second = manager->play_sample(c.name, glm::vec3(10, 0, 0), 1.0f);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        EXPECT_EQ(playing(first), c.plays);
        EXPECT_EQ(playing(second), c.plays);
        if (!c.plays) {
            EXPECT_EQ(first, &manager->silent);
            EXPECT_EQ(second, &manager->silent);
        }
    }
    alarm(0);
    // Three valid names played twice give six live sounds, and only the three names that loaded
    // are cached.
    EXPECT_EQ(manager->sounds.size(), 6u);
    EXPECT_EQ(manager->samples.size(), 3u);
}

TEST_F(Manager, MusicNamesAreCheckedToo) {
    const struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"../sounds/beep", "Invalid sound name: ???sounds?beep\n"},
        {"nothing", "Could not load data/music/nothing.ogg\n"},
        {"track", ""},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        manager->play_music(c.name, 1.0f);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        // The requested name is kept even when it is invalid or fails to load.
        EXPECT_EQ(manager->music_name, c.name);
        // Music exists exactly for the case that printed nothing.
        EXPECT_EQ(manager->music != nullptr, *c.message == '\0') << c.name;
    }
    // The last case, "track", is left playing.
    EXPECT_EQ(manager->music->get_status(), 2);
}

TEST_F(Manager, CachesFilesUpToTheSizeLimitAndStreamsLarger) {
    std::string beep = read_file("data/sounds/beep.ogg");
    // Zero bytes after the last page leave the decoded sound as it is.
    write_file("data/sounds/edge.ogg", beep + std::string(0xFFFFF - beep.size(), '\0'));
    // 0xFFFFF + 1 bytes, one more than edge.ogg: edge.ogg is cached as a sample, this one is
    // streamed.
    write_file("data/sounds/over.ogg", beep + std::string(0xFFFFF + 1 - beep.size(), '\0'));

    SoundBase* edge = manager->play_sample("edge", 1.0f);
    SoundBase* again = manager->play_sample("edge", 1.0f);
    ASSERT_NE(dynamic_cast<Sound*>(edge), nullptr);
    ASSERT_NE(dynamic_cast<Sound*>(again), nullptr);
    // Two plays of a cached file are separate Sound objects over one shared sample.
    EXPECT_NE(edge, again);
    EXPECT_EQ(static_cast<Sound*>(edge)->sample, static_cast<Sound*>(again)->sample);
    EXPECT_EQ(manager->samples.count("edge"), 1u);

    SoundBase* over = manager->play_sample("over", 1.0f);
    EXPECT_NE(dynamic_cast<SoundStream*>(over), nullptr);
    EXPECT_EQ(over->get_status(), 2);
    EXPECT_EQ(manager->samples.count("over"), 0u);
    // Two plays of edge and one of over.
    EXPECT_EQ(manager->sounds.size(), 3u);

    // A stopped sound is gone after the next frame.
    manager->stop_samples();
    manager->update(0.0f);
    EXPECT_TRUE(manager->sounds.empty());
    // Stopping frees the sounds but keeps the cache: only edge was ever cached.
    EXPECT_EQ(manager->samples.size(), 1u);
}

TEST_F(Manager, EventSamplesMuteTheMusicUntilTheLastEnds) {
    manager->play_music("track", 0.8f);
    SoundStream* music = manager->music;
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->get_status(), 2);
    EXPECT_FLOAT_EQ(music->get_volume(), 0.8f);

    // The first event sample mutes the music at once.
    SoundBase* first = manager->play_event_sample("beep");
    EXPECT_EQ(manager->event_sound, first);
    EXPECT_FLOAT_EQ(music->get_volume(), 0.0f);
    // The track already playing is never restarted, even while muted.
    manager->play_music("track", 0.3f);
    EXPECT_EQ(manager->music, music);
    EXPECT_FLOAT_EQ(music->get_volume(), 0.0f);

    SoundBase* second = manager->play_event_sample("beep");
    // A second event sample stops the first.
    EXPECT_EQ(first->get_status(), 0);
    // A sound that cannot play takes no part: it neither mutes nor ends.
    EXPECT_EQ(manager->play_event_sample("missing"), &manager->silent);
    EXPECT_EQ(manager->event_sound, second);
    // While the second event still plays, an update leaves the music muted.
    manager->update(0.0f);
    EXPECT_FLOAT_EQ(music->get_volume(), 0.0f);

    // Once the last event sample ends, event_sound is cleared and the music returns to the 0.8 it
    // was started with.
    ASSERT_TRUE(frames_until([&] { return manager->event_sound == nullptr; }));
    EXPECT_FLOAT_EQ(music->get_volume(), 0.8f);
    EXPECT_TRUE(manager->sounds.empty());
    EXPECT_EQ(music->get_status(), 2);

    // A different name replaces the track and takes its own volume.
    manager->play_music("other", 0.5f);
    EXPECT_NE(manager->music, nullptr);
    EXPECT_EQ(manager->music_name, "other");
    EXPECT_FLOAT_EQ(manager->music->get_volume(), 0.5f);
    // Stopping clears the name as well as the stream.
    manager->stop_music();
    EXPECT_EQ(manager->music, nullptr);
    EXPECT_EQ(manager->music_name, "");
    // With no music an event sample changes no volume.
    EXPECT_NE(manager->play_event_sample("beep"), &manager->silent);
}

TEST_F(MusicOff, MusicStaysOffAndEventsStillPlay) {
    // With music off in the config, play_music neither starts a stream nor records the name.
    manager->play_music("track", 1.0f);
    EXPECT_EQ(manager->music, nullptr);
    EXPECT_EQ(manager->music_name, "");
    SoundBase* event = manager->play_event_sample("beep");
    EXPECT_EQ(event->get_status(), 2);
    EXPECT_EQ(manager->event_sound, event);
    manager->stop_music();
    // The event sample ends on its own and update then drops it.
    ASSERT_TRUE(frames_until([&] { return manager->sounds.empty(); }));
}

// A rocket or a train keeps its looping sound and steers it every frame; the
// pointer must stay good whether or not the sound could be played.
TEST_F(Manager, LoopingSoundsHeldForManyFramesStaySafe) {
    // The missing file gives the shared silent sound, which the caller steers like any other.
    SoundBase* missing = manager->play_sample("missing", glm::vec3(0, 0, 0), 0.7f);
    missing->set_loop(true);
    SoundBase* looping = manager->play_sample("beep", glm::vec3(0, 0, 0), 0.7f);
    looping->set_loop(true);
    // 600 frames make 10 s, far past the 0.3 s beep, so only looping keeps it playing.
    for (int frame = 0; frame < 600; frame++) {
        manager->update(1.0f / 60.0f);
        for (SoundBase* sound : {missing, looping}) {
            sound->set_position(float(frame), 0, 0);
            // frame % 10 runs 0 to 9, so pitch steps from 0.5 to 0.95.
            sound->set_pitch(0.5f + float(frame % 10) / 20.0f);
            sound->set_volume(0.5f);
        }
        ASSERT_EQ(missing->get_status(), 0);
        ASSERT_EQ(looping->get_status(), 2);
    }
    looping->stop();
    missing->stop();
    // Both stopped sounds are gone after one update.
    manager->update(0.0f);
    EXPECT_TRUE(manager->sounds.empty());
}

TEST_F(Manager, EffectsAreCapped) {
    // Fifty requests beyond the cap: each from index AUDIO_MAX_EFFECTS on must get the silent
    // sound.
    for (size_t i = 0; i < AUDIO_MAX_EFFECTS + 50; i++) {
        SoundBase* sound = manager->play_sample("beep", 1.0f);
        EXPECT_EQ(sound == &manager->silent, i >= AUDIO_MAX_EFFECTS) << i;
    }
    EXPECT_EQ(manager->sounds.size(), AUDIO_MAX_EFFECTS);
    manager->stop_samples();
    manager->update(0.0f);
    // After stop and update the freed slots take sounds again.
    EXPECT_TRUE(playing(manager->play_sample("beep", 1.0f)));
}

TEST_F(Manager, NoSourceLeftGivesTheSilentSound) {
    ALuint taken[250];
    // These 250 sources are taken straight from OpenAL, so the manager finds few left.
    alGenSources(250, taken);
    ASSERT_EQ(alGetError(), AL_NO_ERROR);
    testing::internal::CaptureStderr();
    size_t played = 0;
    for (int i = 0; i < 10; i++)
        played += playing(manager->play_sample("beep", 1.0f)) ? 1 : 0;
    std::string errors = testing::internal::GetCapturedStderr();
    // The test expects six tries to get a source and each of the other four to log one
    // AL_OUT_OF_MEMORY error.
    EXPECT_EQ(played, 6u);
    EXPECT_EQ(manager->sounds.size(), 6u);
    EXPECT_EQ(count_of(errors, "AL_OUT_OF_MEMORY"), 4u) << errors;
    // Given back before TearDown destroys the manager.
    alDeleteSources(250, taken);
}

TEST_F(Manager, ListenerFacesAlongItsYaw) {
    const struct {
        float yaw;
        float x, y;
    } cases[] = {{0, 0, 1}, {90, 1, 0}, {180, 0, -1}, {-90, -1, 0}};
    for (const auto& c : cases) {
        manager->set_listener(glm::vec3(1, 2, 3), c.yaw);
        ALfloat orientation[6] = {};
        alGetListenerfv(AL_ORIENTATION, orientation);
        EXPECT_NEAR(orientation[0], c.x, 1e-5f) << c.yaw;
        EXPECT_NEAR(orientation[1], c.y, 1e-5f) << c.yaw;
        EXPECT_EQ(orientation[2], 0.0f);
        // The up vector's z component is 1.
        EXPECT_EQ(orientation[5], 1.0f);
        ALfloat position[3] = {};
        alGetListenerfv(AL_POSITION, position);
        // The position's z is kept as given.
        EXPECT_EQ(position[2], 3.0f);
    }
}

// Run by NoDevice.OneMessageThenSilence in a process without a device.
TEST(NoDeviceChild, ManagerPlaysNothing) {
    // Runs only in the child process that sets this variable; in a normal run it is skipped.
    if (std::getenv("ZK_AUDIO_NO_DEVICE") == nullptr)
        GTEST_SKIP() << "run by NoDevice.OneMessageThenSilence";
    fs::path previous = fs::current_path();
    // Falls back to the current directory when no source folder is named.
    fs::current_path(std::getenv("ZK_SOURCE_DIR") != nullptr ? std::getenv("ZK_SOURCE_DIR") : ".");
    AudioManager manager(AudioSettings{});
    manager.play_music("Zandrel Korvash", 1.0f);
    EXPECT_EQ(manager.music, nullptr);
    SoundBase* sounds[] = {manager.play_sample("select", 0.5f),
                           manager.play_sample("rocket", glm::vec3(1, 2, 3), 0.7f),
                           manager.play_event_sample("hello"), manager.get_sample("missing")};
    // Without a device, each call, get_sample included, returns the shared silent sound.
    for (SoundBase* sound : sounds)
        EXPECT_EQ(sound, &manager.silent);
    // Ten seconds of listener moves and steering on the silent sound must go through without
    // error.
    for (int frame = 0; frame < 600; frame++) {
        manager.set_listener(glm::vec3(float(frame), 0, 0), float(frame));
        sounds[1]->set_position(float(frame), 0, 0);
        manager.update(1.0f / 60.0f);
    }
    manager.stop_samples();
    manager.stop_music();
    // Nothing was kept: no live sounds and no cached samples.
    EXPECT_TRUE(manager.sounds.empty());
    EXPECT_TRUE(manager.samples.empty());
    fs::current_path(previous);
}
