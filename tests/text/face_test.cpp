#include "support/freetype_shim.h"
#include "support/recording_font.h"
#include "text/test_fonts.h"

#include "text/charmap.h"
#include "text/face.h"
#include "text/glyph.h"
#include "text/texture_font.h"

#include <gtest/gtest.h>

#include <cstdlib>

using test_support::dejavu_font;
using test_support::RecordingFont;
using test_support::shipped_font;

namespace {

// The same font opened straight through FreeType, to compare against.
class DirectFace {
public:
    explicit DirectFace(const char* path) {
        if (FT_Init_FreeType(&library) == 0 && FT_New_Face(library, path, 0, &face) == 0)
            FT_Set_Char_Size(face, 0, 16 * 64, 72, 72);
    }
    ~DirectFace() {
        if (face != nullptr)
            FT_Done_Face(face);
        if (library != nullptr)
            FT_Done_FreeType(library);
    }
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

} // namespace

TEST(CharToGlyphIndexMap, StoresCodesAcrossTheUnicodeRangeOnly) {
    FTCharToGlyphIndexMap map;
    struct Case {
        unsigned code;
        bool stored;
    };
    const Case cases[] = {{0, true},      {127, true},      {128, true},       {0x3FFF, true},
                          {0x4000, true}, {0x10FFFF, true}, {0x110000, false}, {0xFFFFFFFF, false}};
    unsigned value = 1;
    for (const Case& c : cases)
        map.insert(c.code, value++);
    value = 1;
    for (const Case& c : cases) {
        EXPECT_EQ(map.find(c.code), c.stored ? value : 0u) << std::hex << c.code;
        value++;
    }
    // Neighbours in a leaf that exists read as absent, not as garbage.
    EXPECT_EQ(map.find(1), 0u);
    EXPECT_EQ(map.find(0x10FFFE), 0u);
    map.clear();
    for (const Case& c : cases)
        EXPECT_EQ(map.find(c.code), 0u);
    map.insert(5, 9);
    EXPECT_EQ(map.find(5), 9u);
}

TEST(FTFace, MissingFileLeavesTheFaceClosedWithAnError) {
    FTFace face("/nonexistent/font.ttf");
    EXPECT_EQ(face.Face(), nullptr);
    EXPECT_NE(face.Error(), 0);
    EXPECT_EQ(face.CharMapCount(), 0u);
    EXPECT_EQ(face.Glyph(1, 0), nullptr);
    EXPECT_EQ(face.KernAdvance(5, 6), FTPoint());
    EXPECT_EQ(face.Size(16, 72).Height(), 0.0f);
    EXPECT_NE(face.Error(), 0);
}

// A face where FreeType could not start must not call FreeType. This runs in
// a fresh process, since the library starts once per process.
TEST(FTFaceDeathTest, LibraryThatFailedToStartOpensNoFace) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            freetype_shim::fail_init = true;
            FTFace face(dejavu_font());
            RecordingFont font(dejavu_font());
            bool sound = face.Face() == nullptr && face.Error() == FT_Err_Invalid_Library_Handle &&
                         FTLibrary::Instance().GetLibrary() == nullptr && !font.IsOpen() &&
                         font.get_advance("text") == 0.0f && font.LineHeight() == 0.0f;
            // An outlined glyph needs the library for its stroker: without
            // it the glyph stays empty, and nothing reaches GL.
            freetype_shim::fail_init = false;
            DirectFace direct(dejavu_font());
            sound = sound && direct.face != nullptr &&
                    FT_Load_Char(direct.face, 'A', FT_LOAD_FORCE_AUTOHINT) == 0;
            if (sound) {
                FTTextureGlyph outlined(direct.face->glyph, 0, 3, 3, 64, 64, true);
                sound =
                    outlined.Error() == FT_Err_Invalid_Library_Handle && outlined.Advance() > 0.0f;
            }
            std::exit(sound ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

namespace {
FTFace* face_left_open = nullptr;
void check_closed_by_shutdown() {
    std::_Exit(face_left_open->Face() == nullptr ? 3 : 4);
}
} // namespace

// A face nobody closed is closed by the library shutdown at exit, before
// FreeType itself; its owner then sees it closed.
TEST(FTFaceDeathTest, ShutdownClosesFacesLeftOpen) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Registered before the library starts, so it runs after the
            // library's shutdown.
            std::atexit(check_closed_by_shutdown);
            face_left_open = new FTFace(dejavu_font());
            if (face_left_open->Face() == nullptr)
                std::_Exit(5);
            std::exit(0);
        },
        testing::ExitedWithCode(3), "");
}

TEST(FTFace, KerningMatchesFreeTypeFromTheCacheAndBeyondIt) {
    DirectFace direct(dejavu_font());
    ASSERT_NE(direct.face, nullptr);
    ASSERT_TRUE(FT_HAS_KERNING(direct.face));
    FTFace face(dejavu_font());
    ASSERT_NE(face.Face(), nullptr);
    ASSERT_TRUE(face.HasKerningTable());
    // The cached pairs follow the size as those FreeType is asked for do.
    face.Size(16, 72);

    auto freetype = [&](unsigned left, unsigned right) {
        FT_Vector kern{0, 0};
        FT_Get_Kerning(direct.face, left, right, FT_KERNING_UNFITTED, &kern);
        return FTPoint(kern.x / 64.0, kern.y / 64.0);
    };
    unsigned a = FT_Get_Char_Index(direct.face, 'A'), v = FT_Get_Char_Index(direct.face, 'V');
    ASSERT_LT(a, 128u);
    ASSERT_LT(v, 128u);
    EXPECT_LT(face.KernAdvance(a, v).x, 0.0);
    int nonzero_beyond = 0;
    for (unsigned left = 1; left < 400; left++) {
        for (unsigned right : {a, v, 127u, 128u, 300u}) {
            ASSERT_EQ(face.KernAdvance(left, right), freetype(left, right))
                << left << ", " << right;
            if (left >= 128 && freetype(left, right).x != 0)
                nonzero_beyond++;
        }
    }
    // The pairs outside the cache must include real kerning to compare.
    EXPECT_GT(nonzero_beyond, 0);

    // A cached or skipped lookup leaves the face's last error alone; one
    // that asks FreeType replaces it.
    EXPECT_EQ(face.Glyph(1000000, 0), nullptr);
    int failed = face.Error();
    ASSERT_NE(failed, 0);
    EXPECT_EQ(face.KernAdvance(0, v), FTPoint());
    EXPECT_EQ(face.KernAdvance(a, 0), FTPoint());
    face.KernAdvance(127, 127);
    EXPECT_EQ(face.Error(), failed);
    int own = -1;
    face.KernAdvance(128, 5, &own);
    EXPECT_EQ(own, 0);
    EXPECT_EQ(face.Error(), 0);
}

TEST(FTFace, FaceWithoutKerningGivesNone) {
    FTFace face(shipped_font().c_str());
    ASSERT_NE(face.Face(), nullptr);
    EXPECT_FALSE(face.HasKerningTable());
    face.Glyph(1000000, 0);
    int failed = face.Error();
    EXPECT_EQ(face.KernAdvance(36, 57), FTPoint());
    EXPECT_EQ(face.KernAdvance(200, 300), FTPoint());
    EXPECT_EQ(face.Error(), failed);
}

TEST(FTSize, SameSizeCallsNothingAndMetricsFollowTheFaceBox) {
    for (const std::string& path : {shipped_font(), std::string(dejavu_font())}) {
        SCOPED_TRACE(path);
        FTFace face(path.c_str());
        ASSERT_NE(face.Face(), nullptr);
        int calls = freetype_shim::set_char_size_calls;
        const FTSize& size = face.Size(16, 72);
        EXPECT_EQ(freetype_shim::set_char_size_calls, calls + 1);
        face.Size(16, 72);
        EXPECT_EQ(freetype_shim::set_char_size_calls, calls + 1);
        EXPECT_EQ(face.Error(), 0);

        FT_Face ft = *face.Face();
        float scale = 16.0f / float(ft->units_per_EM);
        EXPECT_NEAR(size.Height(), (ft->bbox.yMax - ft->bbox.yMin) * scale, 1e-3);
        EXPECT_NEAR(size.Width(), (ft->bbox.xMax - ft->bbox.xMin) * scale, 1e-3);
        EXPECT_EQ(size.Underline(), 0.0f);
        EXPECT_EQ(size.Ascender(), ft->size->metrics.ascender / 64.0f);
        EXPECT_EQ(size.Descender(), ft->size->metrics.descender / 64.0f);
        EXPECT_EQ(size.CharSize(), 16u);

        // Only the vertical resolution changes: FreeType is asked again.
        FTSize other = size;
        EXPECT_TRUE(other.CharSize(face.Face(), 16, 72, 96));
        EXPECT_EQ(freetype_shim::set_char_size_calls, calls + 2);
    }
    // The game font at its size: a 16-pixel line, 12 pixels above the
    // baseline.
    FTFace game(shipped_font().c_str());
    const FTSize& size = game.Size(16, 72);
    EXPECT_EQ(size.Height(), 16.0f);
    EXPECT_EQ(size.Ascender(), 12.0f);
}

TEST(FTCharmap, SwitchingMapsRefillsTheCacheAndRemakesGlyphs) {
    DirectFace direct(dejavu_font());
    ASSERT_NE(direct.face, nullptr);
    FTFace face(dejavu_font());
    ASSERT_NE(face.Face(), nullptr);
    FTCharmap map(&face);
    EXPECT_EQ(map.Encoding(), FT_ENCODING_UNICODE);
    EXPECT_EQ(map.Error(), 0);
    EXPECT_EQ(map.FontIndex('A'), FT_Get_Char_Index(direct.face, 'A'));
    EXPECT_EQ(map.FontIndex(0x20AC), FT_Get_Char_Index(direct.face, 0x20AC));

    int calls = freetype_shim::select_charmap_calls;
    EXPECT_TRUE(map.CharMap(FT_ENCODING_UNICODE));
    EXPECT_EQ(freetype_shim::select_charmap_calls, calls);

    map.InsertIndex('A', 7);
    ASSERT_TRUE(map.CharMap(FT_ENCODING_APPLE_ROMAN));
    EXPECT_EQ(map.GlyphListIndex('A'), 0u);
    ASSERT_EQ(FT_Select_Charmap(direct.face, FT_ENCODING_APPLE_ROMAN), 0);
    for (unsigned c = 0; c < 128; c++)
        EXPECT_EQ(map.FontIndex(c), FT_Get_Char_Index(direct.face, c)) << c;

    EXPECT_FALSE(map.CharMap(FT_ENCODING_SJIS));
    EXPECT_NE(map.Error(), 0);
    EXPECT_EQ(map.Encoding(), FT_ENCODING_APPLE_ROMAN);

    // Through a font: a glyph made under the old map is made again.
    RecordingFont font(dejavu_font());
    font.get_advance("A");
    EXPECT_EQ(font.made, 1u);
    ASSERT_TRUE(font.CharMap(FT_ENCODING_APPLE_ROMAN));
    font.get_advance("A");
    EXPECT_EQ(font.made, 2u);
    EXPECT_EQ(font.cache()->GlyphListSize(), 3u);
    EXPECT_EQ(font.CharMapCount(), unsigned(direct.face->num_charmaps));
    EXPECT_EQ(font.CharMapList()[2], FT_ENCODING_APPLE_ROMAN);
}

namespace {
class FixedGlyph : public FTGlyph {
public:
    FixedGlyph() : FTGlyph(nullptr) { advance = FTPoint(5, 0); }
    const FTPoint& Render(const FTPoint&, int) override {
        rendered++;
        return advance;
    }
    int rendered = 0;
};
} // namespace

TEST(FTGlyphContainer, PositionsStartAfterTheEmptyEntry) {
    FTFace face(dejavu_font());
    ASSERT_NE(face.Face(), nullptr);
    face.Size(16, 72);
    FTGlyphContainer glyphs(&face);
    EXPECT_EQ(glyphs.GlyphListSize(), 1u);
    EXPECT_EQ(glyphs.Glyph('A'), nullptr);
    EXPECT_EQ(glyphs.Advance('A', 'V'), 0.0f);
    EXPECT_EQ(glyphs.get_box('A').upper, FTPoint());

    // A character without a glyph moves the pen by the kerning alone.
    unsigned a = glyphs.FontIndex('A'), v = glyphs.FontIndex('V');
    FTPoint kern = face.KernAdvance(a, v);
    ASSERT_NE(kern.x, 0.0);
    EXPECT_EQ(glyphs.Render('A', 'V', FTPoint(), 0), kern);

    auto* glyph = new FixedGlyph;
    glyphs.Add(glyph, 'A');
    EXPECT_EQ(glyphs.GlyphListSize(), 2u);
    EXPECT_EQ(glyphs.Glyph('A'), glyph);
    EXPECT_FLOAT_EQ(glyphs.Advance('A', 'V'), 5.0f + float(kern.x));
    EXPECT_EQ(glyphs.Render('A', 'V', FTPoint(), 0), FTPoint(5 + kern.x, 0));
    EXPECT_EQ(glyph->rendered, 1);

    // A code beyond Unicode is never indexed.
    glyphs.Add(new FixedGlyph, 0x110000);
    EXPECT_EQ(glyphs.Glyph(0x110000), nullptr);
}

// One failed glyph load hides no later glyph: drawing asks its own kerning
// step, not the face's last error.
TEST(FTGlyphContainer, FailedGlyphLoadDoesNotHideLaterText) {
    RecordingFont font(shipped_font().c_str());
    ASSERT_TRUE(font.IsOpen());
    float expected = font.get_advance("AB");
    font.Render("AB");
    ASSERT_EQ(font.drawn.size(), 2u);

    freetype_shim::fail_glyph_index = long(font.cache()->FontIndex('C'));
    font.drawn.clear();
    FTPoint end = font.Render("ACB");
    freetype_shim::fail_glyph_index = -1;
    EXPECT_NE(font.Error(), 0);
    ASSERT_EQ(font.drawn.size(), 2u);
    EXPECT_EQ(float(end.x), expected);
    EXPECT_EQ(font.drawn[1].pen.x, font.drawn[0].advance);
}
