/*
 * Turns FreeType glyph slots into advances and boxes in pixels, and keeps a font's glyphs in a
 * list reached through a character map. Add appends a glyph and records its list position for the
 * code. find maps a code back to that position, and position 0 holds no glyph. Advance and Render
 * add the face's kerning between a code and the next one to the glyph's own advance.
 */
#include "text/glyph.h"

#include "text/charmap.h"
#include "text/face.h"

#include FT_OUTLINE_H

FTGlyph::FTGlyph(FT_GlyphSlot slot) {
    if (slot == nullptr)
        return;
    // FreeType gives 26.6 fixed point, so dividing by 64 yields pixels: an advance of 640 becomes
    // 10.0.
    advance = FTPoint(double(slot->advance.x) / 64.0, double(slot->advance.y) / 64.0);
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE)
        return;
    FT_BBox cbox;
    FT_Outline_Get_CBox(&slot->outline, &cbox);
    box = BoundingBox(FTPoint(double(cbox.xMin) / 64.0, double(cbox.yMin) / 64.0),
                      FTPoint(double(cbox.xMax) / 64.0, double(cbox.yMax) / 64.0));
}

FTGlyphContainer::FTGlyphContainer(FTFace* face) : face(face) {
    // Position 0 stays empty, so a list index of 0 finds no glyph. Because of it AddNotdef never
    // records 0, which lets notdefPosition 0 mean that no .notdef exists yet.
    glyphs.push_back(nullptr);
    characterMap = new FTCharmap(face);
}

FTGlyphContainer::~FTGlyphContainer() {
    for (unsigned i = 0; i < glyphs.size(); i++)
        delete glyphs[i];
    glyphs.clear();
    delete characterMap;
}

bool FTGlyphContainer::CharMap(FT_Encoding encoding) {
    bool result = characterMap->CharMap(encoding);
    error = characterMap->Error();
    return result;
}

unsigned FTGlyphContainer::FontIndex(unsigned charCode) const {
    return characterMap->FontIndex(charCode);
}

void FTGlyphContainer::Add(FTGlyph* glyph, unsigned charCode) {
    // The recorded position is the size before the push, which is exactly where the glyph lands.
    characterMap->InsertIndex(charCode, glyphs.size());
    glyphs.push_back(glyph);
}

void FTGlyphContainer::AddNotdef(FTGlyph* glyph, unsigned charCode) {
    notdefPosition = glyphs.size();
    Add(glyph, charCode);
}

bool FTGlyphContainer::ShareNotdef(unsigned charCode) {
    if (notdefPosition == 0)
        return false;
    characterMap->InsertIndex(charCode, notdefPosition);
    return true;
}

FTGlyph* FTGlyphContainer::find(unsigned charCode) const {
    unsigned i = characterMap->GlyphListIndex(charCode);
    // An index past the list's end gives null instead of reading out of range.
    return i < glyphs.size() ? glyphs[i] : nullptr;
}

const FTGlyph* FTGlyphContainer::Glyph(unsigned charCode) const {
    return find(charCode);
}

BoundingBox FTGlyphContainer::get_box(unsigned charCode) const {
    const FTGlyph* glyph = find(charCode);
    return glyph == nullptr ? BoundingBox() : glyph->get_box();
}

float FTGlyphContainer::Advance(unsigned charCode, unsigned nextCharCode) {
    const FTGlyph* glyph = find(charCode);
    if (glyph == nullptr)
        return 0.0f;
    unsigned left = FontIndex(charCode), right = FontIndex(nextCharCode);
    return glyph->Advance() + float(face->KernAdvance(left, right).x);
}

FTPoint FTGlyphContainer::Render(unsigned charCode, unsigned nextCharCode, FTPoint pen,
                                 int renderMode) {
    unsigned left = FontIndex(charCode), right = FontIndex(nextCharCode);
    // Only this step's own kerning failure stops the glyph: an error left in
    // the face by some earlier glyph must not hide every later one.
    int kerningError = 0;
    FTPoint kerning = face->KernAdvance(left, right, &kerningError);
    if (kerningError != 0)
        return kerning;
    FTGlyph* glyph = find(charCode);
    if (glyph != nullptr)
        kerning += glyph->Render(pen, renderMode);
    return kerning;
}
