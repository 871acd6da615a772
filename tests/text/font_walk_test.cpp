/*
 * Checks how text is walked into glyphs: where each glyph's pen lands, how advances, kerning and
 * caller spacing add up, and how boxes merge. The tests read back the pens logged in
 * RecordingFont's drawn and the count in its made field, and compare them with advances, kerning
 * and boxes read from the glyph cache and face. Cases cover empty text, characters with no glyph,
 * cut or length-limited multi-byte text, a shared .notdef glyph and a font file that did not open.
 */
#include "support/recording_font.h"
#include "text/test_fonts.h"

#include <gtest/gtest.h>

#include <string>

using test_support::dejavu_font;
using test_support::RecordingFont;
using test_support::shipped_font;
using test_support::utf8;

namespace {

// Boxes match only when both corners are exactly equal, with no tolerance.
bool same_box(const BoundingBox& a, const BoundingBox& b) {
    return a.lower == b.lower && a.upper == b.upper;
}

} // namespace

TEST(FontWalk, EmptyTextDrawsAndMeasuresNothing) {
    RecordingFont font(dejavu_font());
    ASSERT_TRUE(font.IsOpen());
    EXPECT_TRUE(same_box(font.get_box(std::string()), BoundingBox()));
    EXPECT_TRUE(same_box(font.get_box(""), BoundingBox()));
    EXPECT_TRUE(same_box(font.get_box(static_cast<const char*>(nullptr)), BoundingBox()));
    EXPECT_TRUE(same_box(font.get_box(L""), BoundingBox()));
    EXPECT_EQ(font.get_advance(std::string()), 0.0f);
    EXPECT_EQ(font.get_advance(L""), 0.0f);
    EXPECT_EQ(font.Render("", -1, FTPoint(3, 4)), FTPoint(3, 4));
    EXPECT_TRUE(font.drawn.empty());
    EXPECT_EQ(font.made, 0u);
}

TEST(FontWalk, GlyphsFollowEachOtherWithKerningAndSpacing) {
    RecordingFont font(dejavu_font());
    FTGlyphContainer* glyphs = font.cache();
    ASSERT_NE(glyphs, nullptr);
    ASSERT_TRUE(font.CheckGlyph('A') && font.CheckGlyph('V'));
    double a = glyphs->Glyph('A')->Advance(), v = glyphs->Glyph('V')->Advance();
    double kern = font.font_face().KernAdvance(glyphs->FontIndex('A'), glyphs->FontIndex('V')).x;
    // The pair must kern inward, or the kerning checks below could pass with kerning ignored.
    ASSERT_LT(kern, 0.0);

    FTPoint end = font.Render("AV", -1, FTPoint(10, 20));
    ASSERT_EQ(font.drawn.size(), 2u);
    EXPECT_EQ(font.drawn[0].pen, FTPoint(10, 20));
    // The second pen is the first plus A's advance plus the kerning; with a of 12 and kern of -1
    // it would sit at x 21.
    EXPECT_EQ(font.drawn[1].pen, FTPoint(10 + a + kern, 20));
    EXPECT_EQ(end, FTPoint(10 + a + kern + v, 20));
    EXPECT_FLOAT_EQ(font.get_advance("AV"), float(a + kern + v));

    // Spacing goes between characters, never after the last.
    font.drawn.clear();
    end = font.Render("AV", -1, FTPoint(), FTPoint(2, 1));
    // Spacing (2, 1) is added once, between A and V, so the pen also rises by 1.
    EXPECT_EQ(font.drawn[1].pen, FTPoint(a + kern + 2, 1));
    EXPECT_EQ(end, FTPoint(a + kern + 2 + v, 1));
    // Three characters have two gaps, so spacing 2 adds 4.
    EXPECT_FLOAT_EQ(font.get_advance("AVA", -1, FTPoint(2, 0)), font.get_advance("AVA") + 4.0f);

    BoundingBox box = font.get_box("AV", -1, FTPoint(5, 0), FTPoint(2, 1));
    BoundingBox expected = glyphs->get_box('A') + FTPoint(5, 0);
    // The string's box is the union of each glyph's box moved to its pen, spacing included.
    expected |= glyphs->get_box('V') + FTPoint(5 + a + kern + 2, 1);
    EXPECT_TRUE(same_box(box, expected));
    EXPECT_TRUE(same_box(font.get_box(std::string("AV")), font.get_box(L"AV")));
}

TEST(FontWalk, CharactersWithoutGlyphMoveNothing) {
    RecordingFont font(shipped_font().c_str());
    ASSERT_TRUE(font.IsOpen());
    // These bytes decode to 0x110000, past the last Unicode code point, which has no glyph.
    const std::string beyond = "\xF4\x90\x80\x80";
    EXPECT_EQ(font.get_advance(beyond), 0.0f);
    EXPECT_EQ(font.get_advance("a" + beyond + "b"), font.get_advance("ab"));
    const wchar_t wide[] = {0x110000, 0};
    EXPECT_EQ(font.get_advance(wide), 0.0f);
    // Only 'a' and 'b' raised made; the out-of-range code points built nothing.
    EXPECT_EQ(font.made, 2u);

    // An apostrophe's box sits above the baseline; led by a character
    // without a glyph the string's box still holds the origin.
    BoundingBox alone = font.get_box("'");
    ASSERT_GT(alone.lower.y, 0.0);
    BoundingBox led = font.get_box(beyond + "'");
    // The glyphless lead still puts its pen, the origin, into the box, pulling lower down to (0,
    // 0).
    EXPECT_EQ(led.lower, FTPoint());
    // It advances nothing, so the apostrophe lands where it would alone.
    EXPECT_EQ(led.upper, alone.upper);
}

TEST(FontWalk, MultiByteTextEndsWithTheString) {
    RecordingFont font(dejavu_font());
    const wchar_t wide[] = {L'h', 0xE9, 0};
    float he = font.get_advance(wide);
    EXPECT_EQ(font.get_advance("h\xC3\xA9"), he);
    EXPECT_EQ(font.get_advance(std::string("h\xC3\xA9")), he);
    // A character cut by the end of the string is dropped, and so is
    // everything that a NUL ends early.
    EXPECT_EQ(font.get_advance(std::string("h\xC3")), font.get_advance("h"));
    // A three-byte sequence missing its last byte before the NUL is also dropped.
    EXPECT_EQ(font.get_advance("h\xE2\x82"), font.get_advance("h"));
    // A length counts characters.
    EXPECT_EQ(font.get_advance("h\xC3\xA9zz", 2), he);
    font.Render("abc", 2);
    EXPECT_EQ(font.drawn.size(), 2u);
    // The std::string forms take every byte, NULs included, and stop at the
    // string's size.
    std::string held("ab\0c", 4);
    font.drawn.clear();
    // Through c_str the NUL ends the text after 'ab'.
    font.Render(held.c_str());
    EXPECT_EQ(font.drawn.size(), 2u);
    // The std::string form walks all four bytes, so the NUL adds width of its own and the text
    // measures wider than "abc".
    EXPECT_GT(font.get_advance(held), font.get_advance("abc"));
}

// Chat may carry any number of code points the font lacks; they all share
// the one .notdef glyph instead of each growing the cache.
TEST(FontWalk, UnmappedCodePointsShareOneNotdefGlyph) {
    RecordingFont font(shipped_font().c_str());
    ASSERT_TRUE(font.IsOpen());
    font.get_advance("abc");
    unsigned made = font.made, listed = font.cache()->GlyphListSize();

    std::string chat;
    for (unsigned code = 0x4E00; code < 0x4E00 + 3000; code++)
        chat += utf8(code);
    float width = font.get_advance(chat);
    // All 3000 code points add one glyph between them.
    EXPECT_EQ(font.made, made + 1);
    EXPECT_EQ(font.cache()->GlyphListSize(), listed + 1);
    const FTGlyph* notdef = font.cache()->Glyph(0x4E00);
    ASSERT_NE(notdef, nullptr);
    EXPECT_GT(notdef->Advance(), 0.0f);
    // Each unmapped character advances by exactly the .notdef glyph's advance.
    EXPECT_FLOAT_EQ(width, 3000 * notdef->Advance());
    EXPECT_EQ(font.cache()->Glyph(0x4E00 + 2999), notdef);

    // Mapped characters keep glyphs of their own.
    font.get_advance("xyz");
    // x, y and z make three more glyphs on top of the one .notdef.
    EXPECT_EQ(font.made, made + 4);
    EXPECT_NE(font.cache()->Glyph('x'), notdef);
}

TEST(FontWalk, FontThatDidNotLoadDrawsAndMeasuresNothing) {
    RecordingFont font("/nonexistent/font.ttf");
    EXPECT_FALSE(font.IsOpen());
    // With no face there is no glyph cache, and every call below must cope.
    EXPECT_EQ(font.cache(), nullptr);
    EXPECT_FALSE(font.CheckGlyph('a'));
    EXPECT_FALSE(font.FaceSize(16, 72));
    EXPECT_EQ(font.LineHeight(), 0.0f);
    EXPECT_EQ(font.Ascender(), 0.0f);
    EXPECT_EQ(font.get_advance("text"), 0.0f);
    EXPECT_TRUE(same_box(font.get_box(std::string("text")), BoundingBox()));
    EXPECT_EQ(font.Render("text", -1, FTPoint(1, 2)), FTPoint(1, 2));
    EXPECT_FALSE(font.CharMap(FT_ENCODING_UNICODE));
    EXPECT_EQ(font.CharMapCount(), 0u);
    EXPECT_EQ(font.made, 0u);
}
