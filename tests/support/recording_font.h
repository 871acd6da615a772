#pragma once

// A font that needs no GL: its glyphs take their advance and box from
// FreeType as every glyph does, and "draw" by recording the pen they were
// given. Tests and the fuzzer walk strings through it. Header-only.

#include "text/font.h"

#include <vector>

namespace test_support {

struct Drawn {
    FTPoint pen;
    double advance;
};

class RecordingGlyph : public FTGlyph {
public:
    RecordingGlyph(FT_GlyphSlot slot, std::vector<Drawn>* drawn) : FTGlyph(slot), drawn(drawn) {}
    const FTPoint& Render(const FTPoint& pen, int) override {
        drawn->push_back(Drawn{pen, advance.x});
        return advance;
    }
    // Tests that need a particular inked width set the box by hand.
    void set_box(const BoundingBox& b) { box = b; }

private:
    std::vector<Drawn>* drawn;
};

class RecordingFont : public FTFont {
public:
    explicit RecordingFont(const char* path, unsigned size = 16) : FTFont(path) {
        FaceSize(size, 72);
    }

    FTGlyphContainer* cache() const { return glyphCache; }
    FTFace& font_face() { return face; }

    std::vector<Drawn> drawn;
    unsigned made = 0;

protected:
    FTGlyph* MakeGlyph(FT_GlyphSlot slot) override {
        made++;
        return new RecordingGlyph(slot, &drawn);
    }
};

} // namespace test_support
