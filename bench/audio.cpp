// Audio costs on OpenAL Soft's null device, which plays in real time: a
// stream's start, the streaming thread's share of a core, and decoding.
#include "audio/audio.h"
#include "audio/audio_manager.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const std::string title_music = "data/music/Zandrel Korvash.ogg";

void enter_tree() {
    static bool entered = false;
    if (!entered && chdir(ZK_SOURCE_DIR) != 0)
        std::abort();
    entered = true;
    setenv("ALSOFT_DRIVERS", "null", 0);
}

double thread_seconds(std::thread& thread) {
    clockid_t clock;
    timespec now;
    if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 ||
        clock_gettime(clock, &now) != 0)
        std::abort();
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

} // namespace

// The whole title track into one array, as a Sample does.
static void BM_DecodeTitleMusicWhole(benchmark::State& state) {
    enter_tree();
    double seconds = 0;
    for (auto _ : state) {
        Sample sample(title_music);
        if (sample.buffer == nullptr)
            std::abort();
        seconds = sample.duration;
        benchmark::DoNotOptimize(sample.buffer->count);
    }
    state.counters["audio_s"] = seconds;
    // Wall time per second of audio.
    state.counters["per_audio_s"] = benchmark::Counter(
        seconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DecodeTitleMusicWhole)->Unit(benchmark::kMillisecond);

// play() of an idle stream: three seconds decoded and queued, the source
// started. With the file's opening too, as play_music pays it.
static void stream_play(benchmark::State& state, bool open_file) {
    enter_tree();
    open_audio();
    std::unique_ptr<SoundStream> stream(new SoundStream(title_music));
    for (auto _ : state) {
        if (open_file)
            stream.reset(new SoundStream(title_music));
        stream->play();
        state.PauseTiming();
        if (stream->get_status() != 2)
            std::abort();
        stream->stop();
        state.ResumeTiming();
    }
    stream.reset();
    close_audio();
}
static void BM_StreamPlay(benchmark::State& state) {
    stream_play(state, false);
}
static void BM_StreamOpenAndPlay(benchmark::State& state) {
    stream_play(state, true);
}
BENCHMARK(BM_StreamPlay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamOpenAndPlay)->Unit(benchmark::kMillisecond);

// The streaming thread's CPU over a few seconds of play: the music through
// the manager with 8 looping effects (whole-file sounds, which the thread
// never touches), or with 8 looping streams (effect files over 1 MB).
static void BM_StreamingThreadCpu(benchmark::State& state) {
    enter_tree();
    const bool streamed = state.range(0) != 0;
    AudioManager manager(AudioSettings{});
    manager.play_music("Zandrel Korvash", 1.0f);
    std::vector<std::unique_ptr<SoundStream>> streams;
    const char* effects[] = {"rocket", "train"};
    for (int i = 0; i < 8; i++) {
        std::string name = effects[i % 2];
        if (streamed) {
            streams.emplace_back(new SoundStream("data/sounds/" + name + ".ogg"));
            streams.back()->set_loop(true);
            streams.back()->play();
        } else {
            manager.play_sample(name, glm::vec3(float(i), 0, 0), 0.7f)->set_loop(true);
        }
    }
    std::thread& thread = *global_device->thread;
    for (auto _ : state) {
        double cpu = thread_seconds(thread);
        auto wall = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(6));
        cpu = thread_seconds(thread) - cpu;
        double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
        state.counters["thread_cpu_%"] = 100.0 * cpu / elapsed;
    }
    streams.clear();
}
BENCHMARK(BM_StreamingThreadCpu)
    ->ArgName("streams")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
