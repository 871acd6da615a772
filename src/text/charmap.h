#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <cstdint>
#include <memory>

class FTFace;

// Character code to glyph-list position over the whole Unicode range, in
// three levels of 128 entries allocated only where codes are stored, so a
// lookup is three array reads and a script's text needs a few leaves.
class FTCharToGlyphIndexMap {
public:
    static constexpr unsigned MAX_CODE = 0x10FFFF;

    virtual ~FTCharToGlyphIndexMap() { clear(); }

    // The stored value, or 0 when the code has none.
    unsigned find(unsigned code) const;
    // Codes above MAX_CODE are not stored.
    void insert(unsigned code, unsigned value);
    void clear();

private:
    using Leaf = std::array<int32_t, 128>;
    using Middle = std::array<std::unique_ptr<Leaf>, 128>;
    using Top = std::array<std::unique_ptr<Middle>, 128>;

    std::unique_ptr<Top> indices;
};

// The face's selected character map: codes to FreeType glyph indices (codes
// below 128 cached) and codes to positions in a glyph list.
class FTCharmap {
public:
    explicit FTCharmap(FTFace* face);
    virtual ~FTCharmap() = default;

    FT_Encoding Encoding() const { return encoding; }
    bool CharMap(FT_Encoding encoding);
    unsigned FontIndex(unsigned charCode) const;
    // 0 when the code has no glyph in the list.
    unsigned GlyphListIndex(unsigned charCode) const { return glyphListIndices.find(charCode); }
    void InsertIndex(unsigned charCode, unsigned containerIndex) {
        glyphListIndices.insert(charCode, containerIndex);
    }
    int Error() const { return error; }

private:
    void fill_cache();

    FT_Encoding encoding = FT_ENCODING_NONE;
    FT_Face face = nullptr;
    FTCharToGlyphIndexMap glyphListIndices;
    unsigned indexCache[128] = {};
    int error = 0;
};
