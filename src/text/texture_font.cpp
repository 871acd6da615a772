/*
 * Draws text from alpha-texture atlases. FTTextureFont packs each new glyph into its current atlas
 * row by row and opens another atlas when one fills; FTTextureGlyph renders the FreeType bitmap
 * and uploads it at the given offset. Drawing goes through one process-wide GlyphBatch: each glyph
 * appends four vertices, and the batch is drawn as one GL_QUADS call when the atlas changes, when
 * a string walk ends without a hold, or when the last TextBatch ends. Under a TextBatch each
 * string's colour and modelview are captured and the vertices are transformed ahead of time.
 */
#include "text/texture_font.h"

#include <GL/gl.h>

#include <ft2build.h>
#include FT_GLYPH_H
#include FT_STROKER_H

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

// Shared by every texture font, and updated at each atlas bind in this file.
int FTTextureGlyph::activeTextureID = 0;

namespace {

// A check that reports its first 8 failures and then keeps quiet; the work
// goes on either way.
bool counted_check(bool ok, int& failures, int line, const char* text) {
    if (ok)
        return true;
    if (failures < 8) {
        std::fprintf(stderr, "ASSERTION FAILED (%s:%d): %s\n", "src/text/texture_font.cpp", line,
                     text);
        if (failures == 7)
            std::fprintf(stderr, "\\__ last warning for this assertion\n");
    }
    // Counting stops at INT_MAX, so endless failures cannot overflow the counter.
    if (failures < INT_MAX)
        failures++;
    return false;
}

// The lambda gives each use site its own static counter, so every check statement reports its own
// first 8 failures.
#define COUNTED_CHECK(cond)                                                                        \
    [&] {                                                                                          \
        static int failures = 0;                                                                   \
        return counted_check((cond), failures, __LINE__, #cond);                                   \
    }()

// Truncates toward zero, holding values outside int's range at its ends.
int to_int(double value) {
    // The negated test also catches NaN, which fails every comparison: NaN gives 0 and -1e12 gives
    // INT_MIN.
    if (!(value > double(INT_MIN)))
        return value < 0 ? INT_MIN : 0;
    if (value >= double(INT_MAX))
        return INT_MAX;
    return int(value);
}

uint64_t next_pow2(uint64_t v) {
    if (v <= 1)
        return 1;
    // Subtracting 1 first keeps exact powers of two. 64 becomes 63, spreads to 63 and returns 64;
    // 65 becomes 64, spreads to 127 and returns 128.
    v--;
    for (unsigned shift = 1; shift < 64; shift <<= 1)
        v |= v >> shift;
    return v + 1;
}

// The glyph quads waiting to be drawn, one atlas at a time: a string, or
// while a batch is held every string since, costs the driver one draw
// instead of one per glyph. A vertex is x, y, z, s, t and, in a held batch,
// r, g, b, a, with the position already through the string's modelview.
struct GlyphBatch {
    static constexpr int STRIDE = 9;
    std::vector<float> vertices;
    // The atlas that all queued vertices belong to; a glyph from another atlas flushes the queue
    // first.
    unsigned texture = 0;
    // Strings being walked; outside one a glyph draws at once.
    int open = 0;
    // TextBatch objects alive.
    int held = 0;
    // What the string being walked is drawn with in a held batch.
    float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float modelview[16] = {};
};

GlyphBatch& glyph_batch() {
    // Built on first use and shared by every font.
    static GlyphBatch batch;
    return batch;
}

void flush_glyphs() {
    GlyphBatch& batch = glyph_batch();
    if (batch.vertices.empty())
        return;
    // glPopAttrib restores the enable, colour-buffer and current-colour state changed here,
    // including the colour set per held vertex.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT);
    glEnable(GL_TEXTURE_2D);
    // Modulate multiplies each texel's alpha by the current colour, so text without a hold takes
    // the caller's colour at flush time.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, batch.texture);
    FTTextureGlyph::activeTextureID = int(batch.texture);
    // Held vertices have already gone through their own string's modelview. Identity is loaded so
    // the current matrix is not applied on top, and it is popped after the draw.
    if (batch.held) {
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
    }
    glBegin(GL_QUADS);
    for (size_t i = 0; i < batch.vertices.size(); i += GlyphBatch::STRIDE) {
        const float* v = &batch.vertices[i];
        // Only held vertices use their stored colour; otherwise the stored colour fields are
        // ignored.
        if (batch.held)
            glColor4fv(v + 5);
        glTexCoord2fv(v + 3);
        glVertex3fv(v);
    }
    glEnd();
    if (batch.held)
        glPopMatrix();
    glPopAttrib();
    batch.vertices.clear();
}

// A string being walked: its glyphs wait in the batch until it ends, or
// until the batch is let go when it is held.
class StringWalk {
public:
    StringWalk() {
        GlyphBatch& batch = glyph_batch();
        // While the count is above zero, FTTextureGlyph::Render leaves its vertices in the batch
        // instead of drawing at once.
        batch.open++;
        if (batch.held) {
            // In a held batch the string's colour and matrix are read now, because the draw
            // happens later under whatever state is current then.
            glGetFloatv(GL_CURRENT_COLOR, batch.color);
            glGetFloatv(GL_MODELVIEW_MATRIX, batch.modelview);
        }
    }
    ~StringWalk() {
        GlyphBatch& batch = glyph_batch();
        batch.open--;
        // Without a hold, every walk that ends draws the batch, even while an outer walk is still
        // open.
        if (!batch.held)
            flush_glyphs();
    }
    StringWalk(const StringWalk&) = delete;
    StringWalk& operator=(const StringWalk&) = delete;
};

// Unpacking of tightly packed bytes, the caller's settings kept.
class TightUnpack {
public:
    // Pushes the pixel-store state, which the destructor pops. rowLength 0 means each row is
    // exactly the upload width; the glyph path passes the bitmap pitch so padding bytes at row
    // ends are skipped.
    explicit TightUnpack(int rowLength = 0) {
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
        glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        // Alignment 1 lets rows of any byte length load; with 4, a 13-byte row would be read as
        // 16.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
    ~TightUnpack() { glPopClientAttrib(); }
    TightUnpack(const TightUnpack&) = delete;
    TightUnpack& operator=(const TightUnpack&) = delete;
};

// The outside border of an outline glyph, grown by 180/64 pixels.
FT_Error stroke(FT_Glyph& image) {
    // Without a library there is no stroker; the glyph then gets no bitmap and draws nothing.
    const FT_Library* library = FTLibrary::Instance().GetLibrary();
    if (library == nullptr)
        return FT_Err_Invalid_Library_Handle;
    FT_Stroker stroker = nullptr;
    FT_Error error = FT_Stroker_New(*library, &stroker);
    if (error != 0 || stroker == nullptr)
        return error != 0 ? error : FT_Err_Invalid_Handle;
    FT_Stroker_Set(stroker, 180, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
    // Inside 0 selects the outer border, and destroy 1 frees the original image, which the border
    // replaces in place.
    error = FT_Glyph_StrokeBorder(&image, stroker, 0, 1);
    FT_Stroker_Done(stroker);
    return error;
}

} // namespace

FTTextureGlyph::FTTextureGlyph(FT_GlyphSlot slot, int textureId, int xOffset, int yOffset,
                               int width, int height, bool outline)
    : FTGlyph(slot), textureId(unsigned(textureId)) {
    // Without a slot the glyph keeps zero size and draws nothing.
    if (slot == nullptr)
        return;
    FT_Glyph image = nullptr;
    error = FT_Get_Glyph(slot, &image);
    if (error != 0)
        return;
    if (outline)
        error = stroke(image);
    if (error == 0)
        error = FT_Glyph_To_Bitmap(&image, FT_RENDER_MODE_NORMAL, nullptr, 1);
    if (error == 0 && image->format == FT_GLYPH_FORMAT_BITMAP) {
        const FT_Bitmap& bitmap = reinterpret_cast<FT_BitmapGlyph>(image)->bitmap;
        destWidth = int(bitmap.width);
        destHeight = int(bitmap.rows);
        // Only 8-bit coverage rows running down from the top fit an alpha atlas.
        if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.pitch < destWidth ||
            bitmap.buffer == nullptr)
            destWidth = destHeight = 0;

        if (destWidth != 0 && destHeight != 0) {
            // Here the pitch equals the row stride in texels, since each alpha texel is one byte.
            TightUnpack unpack(bitmap.pitch);
            glBindTexture(GL_TEXTURE_2D, this->textureId);
            activeTextureID = textureId;
            GLint w = 0, h = 0;
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
            // Each check runs before `fits` is combined, so every failing condition is reported
            // even after an earlier one fails.
            bool fits = COUNTED_CHECK(xOffset >= 0);
            fits = COUNTED_CHECK(yOffset >= 0) && fits;
            fits = COUNTED_CHECK(destWidth >= 0) && fits;
            fits = COUNTED_CHECK(destHeight >= 0) && fits;
            fits = COUNTED_CHECK(xOffset + destWidth <= w) && fits;
            // An overrun at the bottom is cut to the rows that fit: yOffset 250 with height 10 in
            // a 256-texel atlas uploads 6 rows.
            if (!COUNTED_CHECK(yOffset + destHeight <= h))
                destHeight = h - yOffset;
            // GL refuses an upload that leaves the texture; it is not asked.
            if (fits && destHeight >= 0)
                glTexSubImage2D(GL_TEXTURE_2D, 0, xOffset, yOffset, destWidth, destHeight, GL_ALPHA,
                                GL_UNSIGNED_BYTE, bitmap.buffer);
        }

        // Texture coordinates are fractions of the atlas size: offset 3 in a 256-texel atlas gives
        // 3/256, and a trimmed destHeight narrows the quad to match.
        texCoords[0] = FTPoint(float(xOffset) / float(width), float(yOffset) / float(height));
        texCoords[1] = FTPoint(float(xOffset + destWidth) / float(width),
                               float(yOffset + destHeight) / float(height));
        // The bitmap's left and top relative to the pen; Render places the quad's top-left corner
        // there.
        bearing = FTPoint(reinterpret_cast<FT_BitmapGlyph>(image)->left,
                          reinterpret_cast<FT_BitmapGlyph>(image)->top);
    }
    // Reached on every path after FT_Get_Glyph succeeds, so the image, whether replaced or not, is
    // always freed.
    FT_Done_Glyph(image);
}

const FTPoint& FTTextureGlyph::Render(const FTPoint& pen, int) {
    // A blank (a space) covers no pixel; its vertices would cost all the same.
    if (destWidth == 0 || destHeight == 0)
        return advance;
    GlyphBatch& batch = glyph_batch();
    // A glyph from another atlas cannot share the draw, so what is queued is drawn first.
    if (batch.texture != textureId)
        flush_glyphs();
    batch.texture = textureId;
    // Floored onto whole pixels. With bearing.y as the top row, the quad runs down from y by the
    // bitmap height.
    float x = std::floor(float(pen.x) + float(bearing.x));
    float y = std::floor(float(pen.y) + float(bearing.y));
    float z = float(pen.z);
    float w = float(destWidth), h = float(destHeight);
    const float corners[4][4] = {
        {x, y, float(texCoords[0].x), float(texCoords[0].y)},
        {x, y - h, float(texCoords[0].x), float(texCoords[1].y)},
        {x + w, y - h, float(texCoords[1].x), float(texCoords[1].y)},
        {x + w, y, float(texCoords[1].x), float(texCoords[0].y)},
    };
    // With a hold, each corner goes through the column-major modelview captured by the walk, as
    // rows 0–2 of M times (x, y, z, 1), so it can later be drawn under identity.
    for (const auto& c : corners) {
        float p[3] = {c[0], c[1], z};
        if (batch.held) {
            const float* m = batch.modelview;
            for (int row = 0; row < 3; row++)
                p[row] = m[row] * c[0] + m[4 + row] * c[1] + m[8 + row] * z + m[12 + row];
        }
        batch.vertices.insert(batch.vertices.end(),
                              {p[0], p[1], p[2], c[2], c[3], batch.color[0], batch.color[1],
                               batch.color[2], batch.color[3]});
    }
    // A glyph drawn outside any walk and any hold is drawn at once.
    if (batch.open == 0 && !batch.held)
        flush_glyphs();
    return advance;
}

// The margin is 7 with outline and 3 without. It serves both as the atlas border and as the gap
// after each packed glyph.
FTTextureFont::FTTextureFont(const char* path, bool outline)
    : FTFont(path), margin(outline ? 7 : 3), glyphCount(unsigned(face.GlyphCount())),
      outline(outline) {
    loadFlags = FT_LOAD_FORCE_AUTOHINT;
}

FTTextureFont::~FTTextureFont() {
    if (!textureIds.empty())
        glDeleteTextures(GLsizei(textureIds.size()), textureIds.data());
}

bool FTTextureFont::FaceSize(unsigned size, unsigned resolution) {
    // A new size makes every packed bitmap stale. The atlases are deleted so the next MakeGlyph,
    // finding none, creates a fresh one.
    if (!textureIds.empty()) {
        glDeleteTextures(GLsizei(textureIds.size()), textureIds.data());
        textureIds.clear();
        glyphCount = unsigned(face.GlyphCount());
        FTTextureGlyph::activeTextureID = 0;
    }
    return FTFont::FaceSize(size, resolution);
}

void FTTextureFont::CalculateTextureSize() {
    // The GL limit is queried once per font; 1024 stays only if the query leaves it untouched.
    if (maximumGLTextureSize == 0) {
        GLint size = 1024;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
        maximumGLTextureSize = size > 0 ? unsigned(size) : 0;
        assert(maximumGLTextureSize != 0);
    }
    // In 64 bits and held to the GL limit before rounding up: a large face
    // at a large size must not wrap to a tiny atlas.
    const uint64_t limit = maximumGLTextureSize;
    const uint64_t cellW = uint64_t(std::max(cellWidth, 1));
    const uint64_t cellH = uint64_t(std::max(cellHeight, 1));
    // For 200 glyphs, 16-texel cells and margin 3: wide is 3206, which rounds to 4096. That gives
    // columns (4096-6)/16 = 255, one row, and tall 22, so the atlas is 4096 x 32.
    const uint64_t wide = uint64_t(glyphCount) * cellW + 2 * uint64_t(margin);
    atlasWidth = unsigned(std::min(limit, next_pow2(std::min(wide, limit))));
    int64_t columns = (int64_t(atlasWidth) - 2 * int64_t(margin)) / int64_t(cellW);
    // A cell wider than the atlas still gets one column, so the row count never divides by zero.
    if (columns <= 0)
        columns = 1;
    const uint64_t rows = (uint64_t(glyphCount) + uint64_t(columns) - 1) / uint64_t(columns);
    const uint64_t tall = rows * cellH + 2 * uint64_t(margin);
    atlasHeight = unsigned(std::min(limit, next_pow2(std::min(tall, limit))));
}

unsigned FTTextureFont::CreateTexture() {
    CalculateTextureSize();
    // Zero-filled so that unused texels are fully transparent.
    std::vector<unsigned char> zeros(size_t(atlasWidth) * atlasHeight);
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    FTTextureGlyph::activeTextureID = int(id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    TightUnpack unpack;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, GLsizei(atlasWidth), GLsizei(atlasHeight), 0, GL_ALPHA,
                 GL_UNSIGNED_BYTE, zeros.data());
    return id;
}

FTGlyph* FTTextureFont::MakeGlyph(FT_GlyphSlot slot) {
    // Cells follow the current size rounded to nearest (15.6 gives 16) and are never smaller than
    // 1.
    cellHeight = std::max(to_int(currentSize.Height() + 0.5f), 1);
    cellWidth = std::max(to_int(currentSize.Width() + 0.5f), 1);
    if (textureIds.empty()) {
        textureIds.push_back(CreateTexture());
        // A fresh atlas fills from the margin at its top-left corner.
        xOffset = yOffset = int(margin);
    }
    // A glyph starting past the width minus one cell wraps to the next row. A row past the height
    // minus one cell opens a new atlas.
    if (xOffset > int(atlasWidth) - cellWidth) {
        xOffset = int(margin);
        yOffset += cellHeight;
        if (yOffset > int(atlasHeight) - cellHeight) {
            textureIds.push_back(CreateTexture());
            yOffset = int(margin);
        }
    }
    FTTextureGlyph* glyph = new FTTextureGlyph(slot, int(textureIds.back()), xOffset, yOffset,
                                               int(atlasWidth), int(atlasHeight), outline);
    const BoundingBox& box = glyph->get_box();
    // The next glyph starts after this one's outline box width plus the margin, rounded: width 9.2
    // with margin 3 gives 12.
    xOffset += to_int(box.upper.x - box.lower.x + margin + 0.5);
    return glyph;
}

FTPoint FTTextureFont::Render(const char* text, int len, FTPoint position, FTPoint spacing,
                              int renderMode) {
    // The walk keeps the string's glyphs queued until FTFont::Render returns, so the whole string
    // costs one draw.
    StringWalk walk;
    return FTFont::Render(text, len, position, spacing, renderMode);
}

FTPoint FTTextureFont::Render(const wchar_t* text, int len, FTPoint position, FTPoint spacing,
                              int renderMode) {
    StringWalk walk;
    return FTFont::Render(text, len, position, spacing, renderMode);
}

void FTTextureFont::draw_bytes(const char* begin, const char* end, FTPoint pen) {
    // Without a glyph cache, or with empty text, nothing is drawn and no walk is opened.
    if (glyphCache == nullptr || begin == end)
        return;
    StringWalk walk;
    render_bytes(begin, end, -1, pen, FTPoint(), 0xffff);
}

void FTTextureFont::draw(const std::string& text, float x, float y) {
    draw_bytes(text.data(), text.data() + text.size(), FTPoint(x, y));
}

void FTTextureFont::draw_left_center(const std::string& text, float x, float y) {
    // Half the ascender, truncated toward zero: an ascender of 13 lowers the pen by 6.
    int a = to_int(Ascender() * 0.5);
    draw_bytes(text.data(), text.data() + text.size(), FTPoint(x, y - float(a)));
}

BoundingBox FTTextureFont::draw_center(const std::string& text, float x, float y) {
    BoundingBox box = get_box(text);
    int a = to_int(Ascender() * 0.5);
    int w = to_int(float(box.upper.x - box.lower.x));
    // Half the inked width, truncated twice: a width of 25 gives 12, so the text starts at x - 12.
    int h = to_int(w * 0.5);
    draw_bytes(text.data(), text.data() + text.size(), FTPoint(x - float(h), y - float(a)));
    return box;
}

BoundingBox FTTextureFont::draw_right(const std::string& text, float x, float y) {
    BoundingBox box = get_box(text);
    int w = to_int(float(box.upper.x - box.lower.x));
    draw_bytes(text.data(), text.data() + text.size(), FTPoint(x - float(w), y));
    return box;
}

TextBatch::TextBatch() {
    glyph_batch().held++;
}

TextBatch::~TextBatch() {
    GlyphBatch& batch = glyph_batch();
    // Only the outermost batch draws when it ends; nested ones just count down.
    if (batch.held == 1)
        flush_glyphs();
    batch.held--;
}

void TextBatch::flush() {
    // Draws what is queued now; the hold stays in place for the strings that follow.
    flush_glyphs();
}
