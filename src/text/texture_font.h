#pragma once

#include "text/font.h"

#include <string>

// One glyph's 8-bit coverage bitmap in an alpha-texture atlas, drawn as one
// textured quad. Making or drawing one needs a current GL context.
class FTTextureGlyph : public FTGlyph {
public:
    // Renders the slot's glyph (its stroked outline when `outline` is set)
    // and copies it into the atlas `textureId` of `width` x `height` texels
    // at (`xOffset`, `yOffset`).
    FTTextureGlyph(FT_GlyphSlot slot, int textureId, int xOffset, int yOffset, int width,
                   int height, bool outline);

    const FTPoint& Render(const FTPoint& pen, int renderMode) override;

    // The atlas last bound by glyph drawing, 0 for none.
    static int activeTextureID;

protected:
    int destWidth = 0, destHeight = 0;
    FTPoint bearing;
    FTPoint texCoords[2];
    unsigned textureId = 0;
};

// A font whose glyphs live in alpha-texture atlases, packed row by row. Text
// takes the current GL colour and relies on the caller's blending.
class FTTextureFont : public FTFont {
public:
    FTTextureFont(const char* path, bool outline);
    ~FTTextureFont() override;

    using FTFont::FaceSize;
    bool FaceSize(unsigned size, unsigned resolution = 72) override;

    FTPoint Render(const char* text, int len = -1, FTPoint position = FTPoint(),
                   FTPoint spacing = FTPoint(), int renderMode = 0xffff) override;
    FTPoint Render(const wchar_t* text, int len = -1, FTPoint position = FTPoint(),
                   FTPoint spacing = FTPoint(), int renderMode = 0xffff) override;

    // The pen starts on the baseline at (x, y).
    void draw(const std::string& text, float x, float y);
    // Starts at x with the baseline half the ascender below y.
    void draw_left_center(const std::string& text, float x, float y);
    // Centred on x by the inked width, vertically as draw_left_center; the
    // result is the string's box measured from the origin.
    BoundingBox draw_center(const std::string& text, float x, float y);
    // Ends at x by the inked width, baseline at y; the box as draw_center.
    BoundingBox draw_right(const std::string& text, float x, float y);

    void CalculateTextureSize();
    unsigned CreateTexture();
    unsigned AtlasCount() const { return textureIds.size(); }

protected:
    FTGlyph* MakeGlyph(FT_GlyphSlot slot) override;

    // Draws the UTF-8 bytes [begin, end) with the pen at `pen`.
    void draw_bytes(const char* begin, const char* end, FTPoint pen);

    unsigned maximumGLTextureSize = 0;
    unsigned atlasWidth = 0, atlasHeight = 0;
    FTVector<unsigned> textureIds;
    int cellHeight = 0, cellWidth = 0;
    unsigned margin;
    unsigned glyphCount;
    int xOffset = 0, yOffset = 0;
    bool outline;
};

// While one lives, the strings any texture font draws wait and are drawn
// together when the last one ends, at flush(), or when a glyph of another
// atlas comes: each in the colour and modelview current when it was asked
// for. The projection must stay meanwhile, and whatever else is drawn
// before the text goes lands under it; flush first where something must
// cover it.
class TextBatch {
public:
    TextBatch();
    ~TextBatch();
    TextBatch(const TextBatch&) = delete;
    TextBatch& operator=(const TextBatch&) = delete;

    void flush();
};
