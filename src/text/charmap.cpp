/*
 * Maps character codes to glyph-list positions through a three-level table, and wraps the
 * character map selected on a FreeType face. The table splits a code into three 7-bit slices and
 * allocates a middle block and a leaf only when insert first needs them. FTCharmap falls back to
 * the face's first charmap when none is active. It caches the glyph indices of codes 0-127, and it
 * refills that cache and empties the glyph-list table whenever CharMap switches encoding.
 */
#include "text/charmap.h"

#include "text/face.h"

unsigned FTCharToGlyphIndexMap::find(unsigned code) const {
    if (code > MAX_CODE || !indices)
        return 0;
    // For example, 0x20AC goes to top slot 0, middle slot 65 and leaf slot 44; MAX_CODE shifted by
    // 14 is 67, so the top index stays below 128.
    const std::unique_ptr<Middle>& middle = (*indices)[code >> 14];
    if (!middle)
        return 0;
    const std::unique_ptr<Leaf>& leaf = (*middle)[(code >> 7) & 127];
    if (!leaf)
        return 0;
    int32_t value = (*leaf)[code & 127];
    // A leaf slot never written holds -1 and reads as 0, the same as a missing leaf.
    return value == -1 ? 0 : unsigned(value);
}

void FTCharToGlyphIndexMap::insert(unsigned code, unsigned value) {
    if (code > MAX_CODE)
        return;
    if (!indices)
        indices = std::make_unique<Top>();
    std::unique_ptr<Middle>& middle = (*indices)[code >> 14];
    if (!middle)
        middle = std::make_unique<Middle>();
    std::unique_ptr<Leaf>& leaf = (*middle)[(code >> 7) & 127];
    if (!leaf) {
        leaf = std::make_unique<Leaf>();
        leaf->fill(-1);
    }
    (*leaf)[code & 127] = int32_t(value);
}

void FTCharToGlyphIndexMap::clear() {
    indices.reset();
}

FTCharmap::FTCharmap(FTFace* owner) {
    if (owner->Face() == nullptr) {
        error = FT_Err_Invalid_Face_Handle;
        return;
    }
    face = *owner->Face();
    // With no active charmap, the face's first one is set; its error is kept, but construction
    // goes on.
    if (face->charmap == nullptr) {
        if (face->num_charmaps == 0) {
            error = FT_Err_Invalid_CharMap_Format;
            return;
        }
        error = FT_Set_Charmap(face, face->charmaps[0]);
    }
    if (face->charmap != nullptr)
        encoding = face->charmap->encoding;
    fill_cache();
}

void FTCharmap::fill_cache() {
    for (unsigned c = 0; c < 128; c++)
        indexCache[c] = FT_Get_Char_Index(face, c);
}

bool FTCharmap::CharMap(FT_Encoding wanted) {
    // Asking for the current encoding touches neither FreeType, the cache nor the stored
    // positions.
    if (wanted == encoding) {
        error = 0;
        return true;
    }
    if (face == nullptr) {
        error = FT_Err_Invalid_Face_Handle;
        return false;
    }
    error = FT_Select_Charmap(face, wanted);
    if (error != 0)
        return false;
    encoding = wanted;
    // Positions were recorded under the old encoding's codes, so they go along with the cached
    // indices.
    glyphListIndices.clear();
    fill_cache();
    return true;
}

unsigned FTCharmap::FontIndex(unsigned charCode) const {
    if (charCode < 128)
        return indexCache[charCode];
    if (face == nullptr)
        return 0;
    return FT_Get_Char_Index(face, charCode);
}
