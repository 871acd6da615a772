#include "support/recording_font.h"
#include "text/utf8.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using test_support::RecordingFont;

// Names and chat from other players reach the font as arbitrary bytes: the
// decoder must stay inside them, and measuring and the walk must hold up
// whatever they decode to, in the game's font and in a large one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static RecordingFont game(ZK_SOURCE_DIR "/data/fonts/04B03.ttf");
    static RecordingFont large("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");

    // The input buffer is exactly `size` bytes long, so the sanitizer sees
    // any read past the end.
    FTUnicodeStringItr itr(bytes, bytes + size);
    size_t characters = 0;
    unsigned code = 0;
    while (itr.next(code))
        characters++;
    if (characters > size)
        std::abort();

    std::string text(reinterpret_cast<const char*>(bytes), size);
    std::vector<wchar_t> wide(size / sizeof(wchar_t) + 1, 0);
    std::memcpy(wide.data(), bytes, size / sizeof(wchar_t) * sizeof(wchar_t));
    int len = size > 0 ? int(bytes[0] % 8) - 1 : -1;

    for (RecordingFont* font : {&game, &large}) {
        if (!font->IsOpen())
            continue;
        font->drawn.clear();
        BoundingBox box = font->get_box(text);
        float advance = font->get_advance(text);
        if (!(box.lower.x <= box.upper.x && box.lower.y <= box.upper.y) || advance != advance)
            std::abort();
        font->Render(text.c_str(), len, FTPoint(3, 4), FTPoint(1, 0));
        if (font->drawn.size() > characters)
            std::abort();
        font->get_box(text.c_str(), len, FTPoint(), FTPoint(0, 1));
        font->get_advance(wide.data(), len);
        font->get_box(wide.data());
        font->Render(wide.data());
    }
    return 0;
}
