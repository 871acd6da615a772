// Measuring and drawing text with the game font on the GL of whatever
// display there is (Mesa's llvmpipe under tools/with-display, which this
// program starts by itself when there is no display).

#define FREETYPE_SHIM_DEFINE
#include "gl_bench.h"
#include "support/freetype_shim.h"
#include "support/gl_window.h"
#include "text/test_fonts.h"

#include "text/fonts.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

test_support::GLWindow* window = nullptr;

// The game font, with its glyph count open to the measurements.
class GameFont : public FTTextureFont {
public:
    GameFont() : FTTextureFont(ZK_SOURCE_DIR "/data/fonts/04B03.ttf", false) { FaceSize(16, 72); }
    unsigned glyphs() const { return glyphCache != nullptr ? glyphCache->GlyphListSize() : 0; }
};

const std::string line64 = "Player_7 captured the intel! Bluekins 3 : 2 Greenites (12:45) ok";
const std::string line32 = "Zandrel Korvash 0123456789 ~!@#$";

long resident_kib() {
    long pages = 0, resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm != nullptr) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long heap_kib() {
    return long(mallinfo2().uordblks / 1024);
}

// A 64-character line measured again and again once its glyphs exist.
template <class Measure> void measure_line(benchmark::State& state, Measure measure) {
    GameFont font;
    measure(font);
    int loads = freetype_shim::load_glyph_calls;
    for (auto _ : state)
        benchmark::DoNotOptimize(measure(font));
    state.counters["ft_loads_after_warmup"] = freetype_shim::load_glyph_calls - loads;
}

void BM_GetAdvance64(benchmark::State& state) {
    measure_line(state, [](GameFont& font) { return font.get_advance(line64); });
}
BENCHMARK(BM_GetAdvance64);

void BM_GetBox64(benchmark::State& state) {
    measure_line(state, [](GameFont& font) { return font.get_box(line64); });
}
BENCHMARK(BM_GetBox64);

// 2-D blended drawing in white, with the font's glyphs of `line32` loaded.
void begin_drawing(GameFont& font) {
    window->setup_2d();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 1);
    font.draw(line32, 0, 0);
    glFinish();
}

// 1,000 strings of 32 characters, as a busy HUD frame might draw.
void BM_Draw1000x32(benchmark::State& state) {
    GameFont font;
    begin_drawing(font);
    int loads = freetype_shim::load_glyph_calls;
    double cpu = 0.0;
    for (auto _ : state) {
        double start = bench_support::thread_cpu_ms();
        for (int i = 0; i < 1000; i++)
            font.draw(line32, float(i % 4) * 200, float(i % 37) * 16);
        cpu += bench_support::thread_cpu_ms() - start;
        glFinish();
    }
    state.counters["main_cpu_ms"] = cpu / double(state.iterations());
    state.counters["ft_loads_after_warmup"] = freetype_shim::load_glyph_calls - loads;
    state.counters["per_draw_us"] =
        benchmark::Counter(double(state.iterations()) * 1000,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::OneK::kIs1000);
}
BENCHMARK(BM_Draw1000x32)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same strings held in one batch, as the chat and the name tags are.
void BM_Draw1000x32Batched(benchmark::State& state) {
    GameFont font;
    begin_drawing(font);
    double cpu = 0.0;
    for (auto _ : state) {
        double start = bench_support::thread_cpu_ms();
        {
            TextBatch batch;
            for (int i = 0; i < 1000; i++)
                font.draw(line32, float(i % 4) * 200, float(i % 37) * 16);
        }
        cpu += bench_support::thread_cpu_ms() - start;
        glFinish();
    }
    state.counters["main_cpu_ms"] = cpu / double(state.iterations());
}
BENCHMARK(BM_Draw1000x32Batched)->Unit(benchmark::kMillisecond)->UseRealTime();

// Chat carrying 100,000 distinct code points that the font lacks, in lines
// of 1,000, measured and drawn.
void BM_UnmappedCodePoints100k(benchmark::State& state) {
    GameFont font;
    font.draw("warm", 0, 0);
    std::vector<std::string> lines(100);
    for (unsigned i = 0; i < 100000; i++)
        lines[i / 1000] += test_support::utf8(0x1000 + i);
    for (auto _ : state) {
        state.counters["glyphs_before"] = font.glyphs();
        state.counters["atlases_before"] = font.AtlasCount();
        state.counters["rss_kib_before"] = double(resident_kib());
        state.counters["heap_kib_before"] = double(heap_kib());
        // The font's own memory first: measuring makes every glyph there is.
        for (const std::string& line : lines)
            benchmark::DoNotOptimize(font.get_advance(line));
        state.counters["heap_kib_measured"] = double(heap_kib());
        for (const std::string& line : lines)
            font.draw(line, 0, 300);
        glFinish();
        state.counters["glyphs_after"] = font.glyphs();
        state.counters["atlases_after"] = font.AtlasCount();
        state.counters["rss_kib_after"] = double(resident_kib());
        state.counters["heap_kib_after"] = double(heap_kib());
    }
}
BENCHMARK(BM_UnmappedCodePoints100k)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return bench_support::run_in_window(argc, argv, ZK_SOURCE_DIR, window);
}
