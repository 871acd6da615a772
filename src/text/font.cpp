/*
 * Measures and draws text by walking its characters with a one-character look-ahead, so each
 * glyph's advance can take kerning with the character after it. FTFont owns its face and a glyph
 * container, which FaceSize throws away and makes anew for each size. Every walk calls CheckGlyph,
 * which loads and caches a character's glyph the first time that character is met. The walk then
 * asks the container for the glyph's box, advance or rendering. A code that FreeType maps to glyph
 * 0 can share the missing glyph already held by the container.
 */
#include "text/font.h"

#include "text/charmap.h"
#include "text/utf8.h"

#include <cstring>
#include <cwchar>

namespace {

// Calls step(c, next) for every character with a look-ahead of one; the
// character after the last is 0.
template <class Itr, class Step> void walk(Itr itr, Step step) {
    // next() fills its argument and reports whether a character came; priming c first lets every
    // step see its successor, so "ab" gives step('a','b') and then step('b',0).
    unsigned c = 0;
    if (!itr.next(c))
        return;
    for (;;) {
        unsigned next = 0;
        bool more = itr.next(next);
        step(c, more ? next : 0);
        if (!more)
            return;
        c = next;
    }
}

FTUnicodeStringItr bytes_of(const char* text, int len) {
    // The end is the NUL, and len is handed to the iterator unchanged.
    return FTUnicodeStringItr(text, text + std::strlen(text), len);
}

FTWideStringItr elements_of(const wchar_t* text, int len) {
    return FTWideStringItr(text, text + std::wcslen(text), len);
}

} // namespace

FTFont::FTFont(const char* path) : face(path) {
    // Only a face that opened gets a container; with none, CheckGlyph fails and nothing is
    // measured or drawn.
    if (face.Face() != nullptr)
        glyphCache = new FTGlyphContainer(&face);
}

FTFont::~FTFont() {
    delete glyphCache;
}

bool FTFont::CharMap(FT_Encoding encoding) {
    return glyphCache != nullptr && glyphCache->CharMap(encoding);
}

bool FTFont::FaceSize(unsigned size, unsigned resolution) {
    // Glyphs made at the old size are dropped; if the new size fails, the container stays null
    // until a later size takes.
    delete glyphCache;
    glyphCache = nullptr;
    currentSize = face.Size(size, resolution);
    if (face.Error() != 0)
        return false;
    glyphCache = new FTGlyphContainer(&face);
    return true;
}

bool FTFont::CheckGlyph(unsigned charCode) {
    // Codes beyond Unicode are refused, since the glyph-list table does not store them.
    if (charCode > FTCharToGlyphIndexMap::MAX_CODE || glyphCache == nullptr)
        return false;
    if (glyphCache->Glyph(charCode) != nullptr)
        return true;
    unsigned index = glyphCache->FontIndex(charCode);
    // Index 0 is the face's missing glyph; when ShareNotdef reports true, this code is served by
    // the container's existing one and nothing is loaded.
    if (index == 0 && glyphCache->ShareNotdef(charCode))
        return true;
    FT_GlyphSlot slot = face.Glyph(index, loadFlags);
    if (slot == nullptr)
        return false;
    FTGlyph* glyph = MakeGlyph(slot);
    if (glyph == nullptr)
        return false;
    // The first missing glyph is stored through AddNotdef, so later codes without a glyph can
    // share it.
    if (index == 0)
        glyphCache->AddNotdef(glyph, charCode);
    else
        glyphCache->Add(glyph, charCode);
    return true;
}

namespace {

template <class Itr>
BoundingBox box_of(FTFont& font, FTGlyphContainer* glyphs, Itr itr, FTPoint position,
                   FTPoint spacing) {
    BoundingBox result;
    bool first = true;
    // Spacing goes before every glyph but the first, so three glyphs get two gaps; after each
    // glyph the pen moves by that glyph's advance, which takes the next character for kerning.
    walk(itr, [&](unsigned c, unsigned next) {
        if (font.CheckGlyph(c)) {
            if (first) {
                result = glyphs->get_box(c) + position;
            } else {
                position += spacing;
                result |= glyphs->get_box(c) + position;
            }
            position.x += glyphs->Advance(c, next);
        }
        first = false;
    });
    return result;
}

template <class Itr>
float advance_of(FTFont& font, FTGlyphContainer* glyphs, Itr itr, FTPoint spacing) {
    float advance = 0.0f;
    walk(itr, [&](unsigned c, unsigned next) {
        // With advances 7 and 8 and a spacing of 2, "ab" gives 17; no spacing follows the last
        // character, because its next is 0.
        if (font.CheckGlyph(c))
            advance += glyphs->Advance(c, next);
        if (next != 0)
            advance += float(spacing.x);
    });
    return advance;
}

template <class Itr>
FTPoint render_of(FTFont& font, FTGlyphContainer* glyphs, Itr itr, FTPoint position,
                  FTPoint spacing, int renderMode) {
    walk(itr, [&](unsigned c, unsigned next) {
        // Render returns how far the pen moved for that glyph; spacing is added between characters
        // even when one of them has no glyph.
        if (font.CheckGlyph(c))
            position += glyphs->Render(c, next, position, renderMode);
        if (next != 0)
            position += spacing;
    });
    return position;
}

} // namespace

BoundingBox FTFont::get_box(const std::string& text) {
    const char* begin = text.data();
    return box_of(*this, glyphCache, FTUnicodeStringItr(begin, begin + text.size()), FTPoint(),
                  FTPoint());
}

BoundingBox FTFont::get_box(const char* text, int len, FTPoint position, FTPoint spacing) {
    // Null or empty text gives a default box, and the position is not applied.
    if (text == nullptr || *text == 0)
        return BoundingBox();
    return box_of(*this, glyphCache, bytes_of(text, len), position, spacing);
}

BoundingBox FTFont::get_box(const wchar_t* text, int len, FTPoint position, FTPoint spacing) {
    if (text == nullptr || *text == 0)
        return BoundingBox();
    return box_of(*this, glyphCache, elements_of(text, len), position, spacing);
}

float FTFont::get_advance(const std::string& text) {
    const char* begin = text.data();
    return advance_of(*this, glyphCache, FTUnicodeStringItr(begin, begin + text.size()), FTPoint());
}

float FTFont::get_advance(const char* text, int len, FTPoint spacing) {
    // Empty text walks nothing and also gives 0.
    if (text == nullptr)
        return 0.0f;
    return advance_of(*this, glyphCache, bytes_of(text, len), spacing);
}

float FTFont::get_advance(const wchar_t* text, int len, FTPoint spacing) {
    if (text == nullptr)
        return 0.0f;
    return advance_of(*this, glyphCache, elements_of(text, len), spacing);
}

FTPoint FTFont::Render(const char* text, int len, FTPoint position, FTPoint spacing,
                       int renderMode) {
    if (text == nullptr)
        return position;
    return render_bytes(text, text + std::strlen(text), len, position, spacing, renderMode);
}

FTPoint FTFont::Render(const wchar_t* text, int len, FTPoint position, FTPoint spacing,
                       int renderMode) {
    // render_wide does the null check.
    return render_wide(text, len, position, spacing, renderMode);
}

FTPoint FTFont::render_bytes(const char* begin, const char* end, int len, FTPoint position,
                             FTPoint spacing, int renderMode) {
    // The caller supplies the end, so the bytes need no terminating NUL.
    return render_of(*this, glyphCache, FTUnicodeStringItr(begin, end, len), position, spacing,
                     renderMode);
}

FTPoint FTFont::render_wide(const wchar_t* text, int len, FTPoint position, FTPoint spacing,
                            int renderMode) {
    if (text == nullptr)
        return position;
    return render_of(*this, glyphCache, elements_of(text, len), position, spacing, renderMode);
}
