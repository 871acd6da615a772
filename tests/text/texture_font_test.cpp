#include "support/gl_window.h"
#include "support/recording_font.h"
#include "support/test_world.h"
#include "text/test_fonts.h"

#include "text/fonts.h"
#include "text/texture_font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

using test_support::dejavu_font;
using test_support::GLWindow;
using test_support::shipped_font;

namespace {

// Opens the packing state to the tests.
class ProbeFont : public FTTextureFont {
public:
    using FTTextureFont::atlasHeight;
    using FTTextureFont::atlasWidth;
    using FTTextureFont::cellHeight;
    using FTTextureFont::cellWidth;
    using FTTextureFont::FTTextureFont;
    using FTTextureFont::glyphCount;
    using FTTextureFont::margin;
    using FTTextureFont::maximumGLTextureSize;
    using FTTextureFont::textureIds;
    using FTTextureFont::xOffset;
    using FTTextureFont::yOffset;
    FTGlyphContainer* cache() const { return glyphCache; }
};

class ProbeGlyph : public FTTextureGlyph {
public:
    using FTTextureGlyph::destHeight;
    using FTTextureGlyph::destWidth;
    using FTTextureGlyph::FTTextureGlyph;
    using FTTextureGlyph::texCoords;
};

// A texture font whose glyphs record where they are drawn, with an inked
// width the test chooses.
class PenFont : public FTTextureFont {
public:
    explicit PenFont(const char* path) : FTTextureFont(path, false) {}
    std::vector<test_support::Drawn> drawn;
    double inked_width = 0;

protected:
    FTGlyph* MakeGlyph(FT_GlyphSlot slot) override {
        auto* glyph = new test_support::RecordingGlyph(slot, &drawn);
        glyph->set_box(BoundingBox(FTPoint(0, 0), FTPoint(inked_width, 10)));
        return glyph;
    }
};

// The ink of light text on black inside a rectangle of the window.
struct Ink {
    int left = -1, right = -1, bottom = -1, top = -1;
};

Ink find_ink(const GLWindow& window, int x0, int y0, int x1, int y1) {
    std::vector<unsigned char> rgba = window.read_all();
    Ink ink;
    for (int y = y0; y < y1; y++) {
        for (int x = x0; x < x1; x++) {
            if (rgba[(size_t(y) * window.width + x) * 4] < 128)
                continue;
            ink.left = ink.left < 0 ? x : std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
            ink.bottom = ink.bottom < 0 ? y : std::min(ink.bottom, y);
            ink.top = std::max(ink.top, y);
        }
    }
    return ink;
}

// Keeps the GL driver loaded until the process ends. Closing the last
// window unloads it, and what its own globals still point to (shader
// variants made for textured drawing) would then read as leaked.
class TextureFontTest : public testing::Test {
protected:
    void SetUp() override {
        ZK_REQUIRE_GL(window);
        window.setup_2d();
        window.clear();
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColor4f(1, 1, 1, 1);
    }
    void TearDown() override {
        if (HasFailure() && window.ok())
            window.save_png(testing::TempDir() + "/" +
                            testing::UnitTest::GetInstance()->current_test_info()->name() + ".png");
    }

    GLWindow window;
};

} // namespace

TEST(AtlasSize, CoversTheFaceUpToTheGLLimitWithoutWrapping) {
    struct Case {
        unsigned glyphs;
        int cellWidth, cellHeight;
        unsigned margin, limit;
        unsigned width, height;
    };
    const Case cases[] = {
        {200, 10, 12, 3, 2048, 2048, 32},
        {200, 10, 12, 3, 1024, 1024, 32},
        {96, 13, 16, 3, 16384, 2048, 32},
        {96, 13, 16, 7, 16384, 2048, 32},
        // 32-bit arithmetic wrapped these to an atlas a few texels wide.
        {65535, 65537, 16, 3, 16384, 16384, 16384},
        {65536, 65536, 65536, 3, 8192, 8192, 8192},
        // A limit that is no power of two is the size itself.
        {200, 10, 12, 3, 1000, 1000, 64},
    };
    for (const Case& c : cases) {
        ProbeFont font(shipped_font().c_str(), false);
        font.glyphCount = c.glyphs;
        font.cellWidth = c.cellWidth;
        font.cellHeight = c.cellHeight;
        font.margin = c.margin;
        font.maximumGLTextureSize = c.limit;
        font.CalculateTextureSize();
        EXPECT_EQ(font.atlasWidth, c.width) << c.glyphs << " x " << c.cellWidth;
        EXPECT_EQ(font.atlasHeight, c.height) << c.glyphs << " x " << c.cellWidth;
    }
}

TEST_F(TextureFontTest, FirstGlyphStartsAtTheMargin) {
    for (bool outline : {false, true}) {
        ProbeFont font(shipped_font().c_str(), outline);
        ASSERT_TRUE(font.FaceSize(16, 72));
        EXPECT_EQ(font.AtlasCount(), 0u);
        ASSERT_TRUE(font.CheckGlyph('W'));
        ASSERT_EQ(font.AtlasCount(), 1u);
        int m = outline ? 7 : 3;
        const BoundingBox& box = font.cache()->get_box('W');
        EXPECT_EQ(font.yOffset, m);
        EXPECT_EQ(font.xOffset, m + int(box.upper.x - box.lower.x + m + 0.5));
        EXPECT_EQ(font.cellHeight, 16);
        GLint max = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
        EXPECT_EQ(font.maximumGLTextureSize, unsigned(max));

        // The bitmap landed at (m, m): ink there, none in the margin.
        std::vector<unsigned char> alpha(size_t(font.atlasWidth) * font.atlasHeight);
        glBindTexture(GL_TEXTURE_2D, font.textureIds[0]);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_ALPHA, GL_UNSIGNED_BYTE, alpha.data());
        int inked = 0, in_margin = 0;
        for (unsigned y = 0; y < font.atlasHeight; y++) {
            for (unsigned x = 0; x < font.atlasWidth; x++) {
                if (alpha[y * font.atlasWidth + x] == 0)
                    continue;
                inked++;
                if (x < unsigned(m) || y < unsigned(m))
                    in_margin++;
            }
        }
        EXPECT_GT(inked, 20) << "outline " << outline;
        EXPECT_EQ(in_margin, 0) << "outline " << outline;
        // An outlined glyph is its silhouette grown by almost 3 pixels.
        if (outline) {
            EXPECT_GT(inked, 150);
        }
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TextureFontTest, RowsAndAtlasesRollOverAtTheirExactEnds) {
    // A large face, so that its atlas has rows to roll over.
    ProbeFont font(dejavu_font(), false);
    ASSERT_TRUE(font.FaceSize(16, 72));
    ASSERT_TRUE(font.CheckGlyph('A'));
    const int width = int(font.atlasWidth), height = int(font.atlasHeight);
    const int cw = font.cellWidth, ch = font.cellHeight;

    // Exactly at the row's end: stays in the row.
    font.xOffset = width - cw;
    ASSERT_TRUE(font.CheckGlyph('B'));
    EXPECT_EQ(font.yOffset, 3);
    // One unit more: a new row.
    font.xOffset = width - cw + 1;
    ASSERT_TRUE(font.CheckGlyph('C'));
    EXPECT_EQ(font.yOffset, 3 + ch);
    EXPECT_LT(font.xOffset, cw + 3 * 2);

    // A new row ending exactly at the atlas's bottom stays in the atlas.
    font.xOffset = width;
    font.yOffset = height - 2 * ch;
    ASSERT_TRUE(font.CheckGlyph('D'));
    EXPECT_EQ(font.yOffset, height - ch);
    EXPECT_EQ(font.AtlasCount(), 1u);
    // One unit further: a new atlas of the same size, cursor at the margin.
    font.xOffset = width;
    font.yOffset = height - 2 * ch + 1;
    ASSERT_TRUE(font.CheckGlyph('E'));
    EXPECT_EQ(font.AtlasCount(), 2u);
    EXPECT_EQ(font.yOffset, 3);
    EXPECT_EQ(int(font.atlasWidth), width);
    EXPECT_EQ(int(font.atlasHeight), height);

    // A size change drops every atlas; the next glyph opens a fresh one.
    std::vector<unsigned> old = {font.textureIds[0], font.textureIds[1]};
    ASSERT_TRUE(font.FaceSize(16, 72));
    EXPECT_EQ(font.AtlasCount(), 0u);
    for (unsigned id : old)
        EXPECT_FALSE(glIsTexture(id));
    ASSERT_TRUE(font.CheckGlyph('E'));
    EXPECT_EQ(font.AtlasCount(), 1u);
    EXPECT_EQ(font.yOffset, 3);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TextureFontTest, UnmappedCodePointsTakeNoAtlasSpace) {
    ProbeFont font(shipped_font().c_str(), false);
    ASSERT_TRUE(font.FaceSize(16, 72));
    font.draw("warm", 10, 10);
    unsigned glyphs = font.cache()->GlyphListSize();
    std::string chat;
    for (unsigned code = 0x3000; code < 0x3800; code++)
        chat += test_support::utf8(code);
    font.draw(chat, 0, 100);
    int x = font.xOffset;
    font.draw(chat, 0, 200);
    EXPECT_EQ(font.AtlasCount(), 1u);
    EXPECT_EQ(font.cache()->GlyphListSize(), glyphs + 1);
    EXPECT_EQ(font.xOffset, x);
}

// A failing check speaks 8 times, warns that it will speak no more, and then
// keeps quiet; each check counts on its own.
TEST_F(TextureFontTest, CountedChecksReportEightTimesThenStop) {
    FTFace face(shipped_font().c_str());
    ASSERT_NE(face.Face(), nullptr);
    face.Size(16, 72);
    FT_GlyphSlot slot = face.Glyph(FT_Get_Char_Index(*face.Face(), 'W'), FT_LOAD_FORCE_AUTOHINT);
    ASSERT_NE(slot, nullptr);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    std::vector<unsigned char> zeros(64 * 64);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, 64, 64, 0, GL_ALPHA, GL_UNSIGNED_BYTE, zeros.data());

    testing::internal::CaptureStderr();
    for (int i = 0; i < 9; i++)
        ProbeGlyph(slot, int(texture), -5, 3, 64, 64, false);
    std::string lines = testing::internal::GetCapturedStderr();
    std::istringstream in(lines);
    std::vector<std::string> got;
    for (std::string line; std::getline(in, line);)
        got.push_back(line);
    ASSERT_EQ(got.size(), 9u) << lines;
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(got[i].rfind("ASSERTION FAILED (src/text/texture_font.cpp:", 0), 0u) << got[i];
        EXPECT_NE(got[i].find("): xOffset >= 0"), std::string::npos) << got[i];
    }
    EXPECT_EQ(got[8], "\\__ last warning for this assertion");

    // A bitmap running off the atlas's bottom is reported and clipped.
    testing::internal::CaptureStderr();
    ProbeGlyph clipped(slot, int(texture), 3, 60, 64, 64, false);
    lines = testing::internal::GetCapturedStderr();
    EXPECT_NE(lines.find("): yOffset + destHeight <= h\n"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("xOffset >= 0"), std::string::npos) << lines;
    EXPECT_EQ(clipped.destHeight, 4);
    EXPECT_FLOAT_EQ(float(clipped.texCoords[1].y), 1.0f);
    glDeleteTextures(1, &texture);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TextureFontTest, AlignedDrawingStartsThePenWhereTheRulesSay) {
    PenFont font(dejavu_font());
    ASSERT_TRUE(font.FaceSize(13, 72));
    ASSERT_EQ(font.Ascender(), 13.0f);
    struct Case {
        double inked;
        int right_of_x;
    };
    for (Case c : {Case{7, -3}, Case{8, -4}}) {
        font.inked_width = c.inked;
        ASSERT_TRUE(font.FaceSize(13, 72)); // remake the glyph with this width
        font.drawn.clear();
        BoundingBox box = font.draw_center("a", 100, 50);
        ASSERT_EQ(font.drawn.size(), 1u);
        EXPECT_EQ(font.drawn[0].pen, FTPoint(100 + c.right_of_x, 50 - 6)) << c.inked;
        EXPECT_EQ(box.upper.x, c.inked);
        EXPECT_EQ(box.lower.x, 0.0);
    }
    font.drawn.clear();
    BoundingBox box = font.draw_right("aa", 100, 50);
    double advance = font.get_advance("a");
    int w = int(advance + 8);
    ASSERT_EQ(font.drawn.size(), 2u);
    EXPECT_EQ(font.drawn[0].pen, FTPoint(100 - w, 50));
    EXPECT_EQ(box.upper.x, advance + 8);
    font.drawn.clear();
    font.draw_left_center("a", 100, 50);
    font.draw("a", 100, 50);
    ASSERT_EQ(font.drawn.size(), 2u);
    EXPECT_EQ(font.drawn[0].pen, FTPoint(100, 44));
    EXPECT_EQ(font.drawn[1].pen, FTPoint(100, 50));
    // Empty text draws nothing and measures the zero box.
    font.drawn.clear();
    box = font.draw_center("", 100, 50);
    font.draw_right("", 100, 50);
    font.draw("", 100, 50);
    EXPECT_TRUE(font.drawn.empty());
    EXPECT_EQ(box.upper, FTPoint());
}

TEST_F(TextureFontTest, RightAlignedAndCentredTextLandsOnScreen) {
    ProbeFont font(shipped_font().c_str(), false);
    ASSERT_TRUE(font.FaceSize(16, 72));
    BoundingBox box = font.draw_right("HUD", 400, 300);
    ASSERT_EQ(box.lower.x, 0.0);
    Ink ink = find_ink(window, 200, 280, 600, 330);
    EXPECT_NEAR(ink.right, 399, 1);
    EXPECT_NEAR(ink.left, 400 - int(box.upper.x), 1);
    EXPECT_NEAR(ink.bottom, 300, 1);

    window.clear();
    box = font.draw_center("HUD", 400, 300);
    ink = find_ink(window, 200, 280, 600, 330);
    EXPECT_NEAR(ink.left + ink.right + 1, 800, 2);
    // The baseline sits half the ascender below y.
    EXPECT_NEAR(ink.bottom, 300 - 6, 1);
    EXPECT_NEAR(ink.top + 1 - ink.bottom, box.upper.y - box.lower.y, 1);
}

TEST_F(TextureFontTest, DrawingPutsBackTheGLStateItChanges) {
    ProbeFont font(shipped_font().c_str(), false);
    ASSERT_TRUE(font.FaceSize(16, 72));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    for (bool textured : {false, true}) {
        if (textured)
            glEnable(GL_TEXTURE_2D);
        else
            glDisable(GL_TEXTURE_2D);
        // New glyphs each time, so their upload happens inside the draw;
        // every way of drawing frames the walk alike.
        if (textured) {
            font.draw("abc", 10, 10);
            EXPECT_EQ(font.Render(L"pqr", -1, FTPoint(10, 30)),
                      FTPoint(10 + font.get_advance("pqr"), 30));
        } else {
            EXPECT_EQ(font.Render("xyz", -1, FTPoint(10, 30)),
                      FTPoint(10 + font.get_advance("xyz"), 30));
        }
        EXPECT_EQ(bool(glIsEnabled(GL_TEXTURE_2D)), textured);
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        GLint alignment = 0, bound = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        EXPECT_EQ(alignment, 4);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(unsigned(bound), font.textureIds.back());
    }
    glDisable(GL_TEXTURE_2D);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Strings held in a batch land as each would alone: in the colour and
// under the modelview each was asked for, across atlases; the text waits
// until the batch lets go, flush() lets go early so that what is drawn next
// covers it, and the caller's colour and matrix stay.
TEST_F(TextureFontTest, BatchedTextMatchesTextDrawnAlone) {
    ProbeFont font(shipped_font().c_str(), false);
    ASSERT_TRUE(font.FaceSize(16, 72));
    ProbeFont big(shipped_font().c_str(), false);
    ASSERT_TRUE(big.FaceSize(32, 72));
    auto scene = [&] {
        glColor4f(1, 0.5f, 0.25f, 1);
        font.draw("Greenites 12", 20, 500);
        glPushMatrix();
        glTranslatef(300, -200, 0);
        glColor4f(0.25f, 1, 1, 0.5f);
        font.draw_center("Bluekins", 100, 500);
        big.draw("Korvash", 0, 400);
        glPopMatrix();
        glColor4f(1, 1, 1, 1);
        font.draw_right("0123456789", 780, 100);
    };
    scene();
    std::vector<unsigned char> alone = window.read_all();
    window.clear();

    glColor4f(0.1f, 0.2f, 0.3f, 0.4f);
    {
        TextBatch batch;
        scene();
        // The last atlas's text still waits.
        EXPECT_EQ(window.count_near(600, 90, 200, 30, 0, 0, 0, 0), 200 * 30);
        glColor4f(0.1f, 0.2f, 0.3f, 0.4f);
    }
    std::vector<unsigned char> batched = window.read_all();
    int differing = 0, inked = 0;
    for (size_t i = 0; i < alone.size(); i += 4) {
        for (int c = 0; c < 3; c++)
            differing += std::abs(int(alone[i + c]) - int(batched[i + c])) > 2;
        inked += alone[i] > 0 || alone[i + 1] > 0 || alone[i + 2] > 0;
    }
    EXPECT_GT(inked, 1000);
    EXPECT_EQ(differing, 0);
    GLfloat color[4], modelview[16];
    glGetFloatv(GL_CURRENT_COLOR, color);
    EXPECT_NEAR(color[2], 0.3f, 1e-6);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    EXPECT_EQ(modelview[12], 0.0f);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));

    // A panel drawn after flush() covers the text; one drawn before does not.
    window.clear();
    {
        TextBatch batch;
        glColor4f(1, 1, 1, 1);
        font.draw("HUD", 100, 100);
        batch.flush();
        EXPECT_GT(window.count_near(90, 90, 60, 30, 255, 255, 255), 20);
        glColor4f(0, 0, 1, 1);
        glRectf(90, 90, 150, 120);
        glColor4f(1, 1, 1, 1);
        font.draw("HUD", 300, 100);
        glColor4f(1, 0, 0, 1);
        glRectf(290, 90, 350, 120);
    }
    EXPECT_EQ(window.count_near(90, 90, 60, 30, 255, 255, 255), 0);
    EXPECT_GT(window.count_near(290, 90, 60, 30, 255, 255, 255), 20);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A font file that cannot be read: one line, then text that draws nothing
// and measures 0.
TEST_F(TextureFontTest, MissingGameFontIsReportedOnceAndDrawsNothing) {
    test_support::TempDir empty;
    std::filesystem::path back = std::filesystem::current_path();
    ASSERT_EQ(chdir(empty.path.c_str()), 0);
    testing::internal::CaptureStderr();
    initialize_fonts();
    std::string said = testing::internal::GetCapturedStderr();
    std::filesystem::current_path(back);
    EXPECT_EQ(said, "Could not load font data/fonts/04B03.ttf\n");
    ASSERT_NE(fixedsys_font, nullptr);
    fixedsys_font->draw("hello", 100, 100);
    fixedsys_font->draw_left_center("hello", 100, 100);
    EXPECT_EQ(fixedsys_font->draw_center("hello", 100, 100).upper, FTPoint());
    EXPECT_EQ(fixedsys_font->draw_right("hello", 100, 100).upper, FTPoint());
    EXPECT_EQ(fixedsys_font->get_advance("hello"), 0.0f);
    EXPECT_EQ(fixedsys_font->get_box("hello").upper, FTPoint());
    EXPECT_EQ(fixedsys_font->LineHeight(), 0.0f);
    EXPECT_EQ(window.count_near(0, 0, 800, 600, 0, 0, 0, 0), 800 * 600);
    delete fixedsys_font;
    fixedsys_font = nullptr;
}

// The game font drawing a fixed string, against a picture taken on the CI
// image. Set ZK_WRITE_GOLDEN=1 to take it anew after a deliberate change.
TEST_F(TextureFontTest, GameFontMatchesTheGoldenPicture) {
    const char* source = std::getenv("ZK_SOURCE_DIR");
    std::string root = source != nullptr ? source : ".";
    std::filesystem::path back = std::filesystem::current_path();
    std::filesystem::current_path(root);
    initialize_fonts();
    std::filesystem::current_path(back);
    ASSERT_NE(fixedsys_font, nullptr);
    ASSERT_EQ(fixedsys_font->LineHeight(), 16.0f);

    glColor4f(1, 0.8f, 0.2f, 1);
    fixedsys_font->draw("Zandrel Korvash 0123456789", 8, 40);
    glColor4f(0.5f, 1, 1, 0.75f);
    fixedsys_font->draw_left_center("the quick brown fox: {[(?!)]} #42", 8, 16);
    const int w = 320, h = 56;
    std::vector<unsigned char> rgba(size_t(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    delete fixedsys_font;
    fixedsys_font = nullptr;

    const std::string golden = root + "/tests/text/golden/game_font.png";
    stbi_flip_vertically_on_write(1);
    if (std::getenv("ZK_WRITE_GOLDEN") != nullptr) {
        stbi_write_png(golden.c_str(), w, h, 4, rgba.data(), w * 4);
        GTEST_SKIP() << "wrote " << golden;
    }
    int gw = 0, gh = 0, channels = 0;
    stbi_set_flip_vertically_on_load(1);
    unsigned char* expected = stbi_load(golden.c_str(), &gw, &gh, &channels, 4);
    ASSERT_NE(expected, nullptr) << golden;
    ASSERT_EQ(gw, w);
    ASSERT_EQ(gh, h);
    int differing = 0, inked = 0;
    for (size_t i = 0; i < rgba.size(); i += 4) {
        int worst = 0;
        for (int c = 0; c < 3; c++)
            worst = std::max(worst, std::abs(int(rgba[i + c]) - int(expected[i + c])));
        if (worst > 48)
            differing++;
        if (expected[i] > 100)
            inked++;
    }
    stbi_image_free(expected);
    EXPECT_GT(inked, 500);
    EXPECT_LE(differing, w * h / 200) << "pixels that differ from " << golden;
    if (HasFailure()) {
        std::string actual = testing::TempDir() + "/game_font_actual.png";
        stbi_write_png(actual.c_str(), w, h, 4, rgba.data(), w * 4);
        std::fprintf(stderr, "Saved what was drawn to %s\n", actual.c_str());
    }
}
