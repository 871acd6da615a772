#pragma once

#include "text/face.h"
#include "text/font_types.h"
#include "text/glyph.h"

#include <string>

// A font: a face at one size with its glyphs made on demand, and the walk
// that measures and draws UTF-8 strings. How a glyph looks and draws is the
// subclass's (MakeGlyph).
//
// The `const char*` and `const wchar_t*` forms read up to the terminating
// NUL, and at most `len` characters when `len` is not negative; the
// std::string forms read the whole string and nothing past it.
class FTFont {
public:
    explicit FTFont(const char* path);
    virtual ~FTFont();
    FTFont(const FTFont&) = delete;
    FTFont& operator=(const FTFont&) = delete;

    virtual void GlyphLoadFlags(int flags) { loadFlags = flags; }
    virtual bool CharMap(FT_Encoding encoding);
    virtual unsigned CharMapCount() const { return face.CharMapCount(); }
    virtual FT_Encoding* CharMapList() { return face.CharMapList(); }
    virtual float Ascender() const { return currentSize.Ascender(); }
    virtual float Descender() const { return currentSize.Descender(); }
    // 0 while the font has no size (a font file that did not load).
    virtual float LineHeight() const { return currentSize.Height(); }
    virtual bool FaceSize(unsigned size, unsigned resolution = 72);
    virtual unsigned FaceSize() const { return currentSize.CharSize(); }

    virtual BoundingBox get_box(const std::string& text);
    virtual BoundingBox get_box(const char* text, int len = -1, FTPoint position = FTPoint(),
                                FTPoint spacing = FTPoint());
    virtual BoundingBox get_box(const wchar_t* text, int len = -1, FTPoint position = FTPoint(),
                                FTPoint spacing = FTPoint());
    virtual FTPoint Render(const char* text, int len = -1, FTPoint position = FTPoint(),
                           FTPoint spacing = FTPoint(), int renderMode = 0xffff);
    virtual FTPoint Render(const wchar_t* text, int len = -1, FTPoint position = FTPoint(),
                           FTPoint spacing = FTPoint(), int renderMode = 0xffff);

    // Makes sure the character's glyph is cached; false when it has none.
    bool CheckGlyph(unsigned charCode);
    float get_advance(const std::string& text);
    float get_advance(const char* text, int len = -1, FTPoint spacing = FTPoint());
    float get_advance(const wchar_t* text, int len = -1, FTPoint spacing = FTPoint());

    // Whether the font file opened; a font that did not draws and measures
    // nothing.
    bool IsOpen() const { return face.Face() != nullptr; }
    int Error() const { return face.Error(); }

protected:
    virtual FTGlyph* MakeGlyph(FT_GlyphSlot slot) = 0;

    // The render loop over UTF-8 bytes in [begin, end), without GL state.
    FTPoint render_bytes(const char* begin, const char* end, int len, FTPoint position,
                         FTPoint spacing, int renderMode);
    FTPoint render_wide(const wchar_t* text, int len, FTPoint position, FTPoint spacing,
                        int renderMode);

    FTFace face;
    FTSize currentSize;
    int loadFlags = FT_LOAD_DEFAULT;
    FTGlyphContainer* glyphCache = nullptr;
};
