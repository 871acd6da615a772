#pragma once

#include "text/font_types.h"

#include <ft2build.h>
#include FT_FREETYPE_H

class FTCharmap;
class FTFace;

// A glyph as a font keeps it: its advance and outline box in pixels, and
// whatever it needs to draw itself.
class FTGlyph {
public:
    // Advance and box from the slot; all zero without one.
    explicit FTGlyph(FT_GlyphSlot slot);
    virtual ~FTGlyph() = default;

    // Draws the glyph with its origin at the pen; returns its advance.
    virtual const FTPoint& Render(const FTPoint& pen, int renderMode) = 0;
    virtual float Advance() const { return float(advance.x); }
    virtual const BoundingBox& get_box() const { return box; }
    virtual int Error() const { return error; }

protected:
    FTPoint advance;
    BoundingBox box;
    int error = 0;
};

// A font's glyphs by character code, owned here, with the per-character
// steps that add kerning to a glyph's advance.
class FTGlyphContainer {
public:
    explicit FTGlyphContainer(FTFace* face);
    ~FTGlyphContainer();
    FTGlyphContainer(const FTGlyphContainer&) = delete;
    FTGlyphContainer& operator=(const FTGlyphContainer&) = delete;

    bool CharMap(FT_Encoding encoding);
    unsigned FontIndex(unsigned charCode) const;
    void Add(FTGlyph* glyph, unsigned charCode);
    // Every code the face lacks shows the face's .notdef glyph. It is added
    // once with AddNotdef; ShareNotdef then points a further such code at it
    // (false until it exists), so text full of unmapped codes costs no new
    // glyph and no atlas space.
    void AddNotdef(FTGlyph* glyph, unsigned charCode);
    bool ShareNotdef(unsigned charCode);

    const FTGlyph* Glyph(unsigned charCode) const;
    BoundingBox get_box(unsigned charCode) const;
    float Advance(unsigned charCode, unsigned nextCharCode);
    FTPoint Render(unsigned charCode, unsigned nextCharCode, FTPoint pen, int renderMode);
    int Error() const { return error; }
    // Entries in the glyph list, the empty one at position 0 included.
    unsigned GlyphListSize() const { return glyphs.size(); }

private:
    FTGlyph* find(unsigned charCode) const;

    FTFace* face;
    FTCharmap* characterMap = nullptr;
    FTVector<FTGlyph*> glyphs;
    unsigned notdefPosition = 0;
    int error = 0;
};
