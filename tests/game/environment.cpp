// Closes the tests' audio device before the process ends.

#include "game_fixture.h"

namespace {

class CloseAudio : public testing::Environment {
public:
    void TearDown() override { game_test::audio_slot().reset(); }
};

[[maybe_unused]] testing::Environment* const close_audio =
    testing::AddGlobalTestEnvironment(new CloseAudio());

} // namespace
