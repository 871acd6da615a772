// What the client does with whatever its server sends: each input is a run
// of messages, each one a length byte and that many bytes, decoded and
// dispatched into a fresh game with players, entities and blocks; a length
// byte of 255 steps the game one frame instead.
#include "decoder_check.h"
#include "game/headless_game.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

game_test::HeadlessEnvironment* environment = nullptr;
AudioManager* audio = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silence_stdout();
    setenv("ALSOFT_DRIVERS", "null", 1);
    // The working directory stays: the corpus paths are relative to it.
    environment = new game_test::HeadlessEnvironment("", false);
    audio = new AudioManager(AudioSettings{environment->config->music});
    // The device closes before OpenAL tears itself down at exit.
    std::atexit([] {
        delete audio;
        audio = nullptr;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    game_test::HeadlessGame game(audio, environment->config.get());
    // Without the map, which inputs can still load: loading it for every
    // input would leave the fuzzer little time for anything else.
    game.populate(false);
    size_t at = 0;
    while (at < size) {
        size_t n = data[at++];
        if (n == 255) {
            game.frames(1);
            continue;
        }
        n = std::min(n, size - at);
        game.receive_bytes(std::vector<char>(data + at, data + at + n));
        at += n;
    }
    game.frames(2);
    // Stopped sounds go now rather than piling up across inputs.
    audio->update(0.0f);
    return 0;
}
