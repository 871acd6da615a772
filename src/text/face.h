#pragma once

#include "text/font_types.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <set>
#include <vector>

// The process's one FreeType library, started by the first face and shut
// down at exit, after it has closed every face still open.
class FTLibrary {
public:
    static FTLibrary& Instance();
    ~FTLibrary();
    FTLibrary(const FTLibrary&) = delete;
    FTLibrary& operator=(const FTLibrary&) = delete;

    // Starts FreeType unless it already runs; false when it cannot.
    bool Initialise();
    // Null when FreeType failed to start.
    const FT_Library* GetLibrary() const { return library; }
    int Error() const { return error; }

private:
    FTLibrary();

    FT_Library* library = nullptr;
    int error = 0;
};

// The faces still open, so the library shutdown can close them first. Each
// entry is the address of a face's handle cell member, which the shutdown
// sets to null so its owner sees the face as closed.
class FTCleanup {
public:
    static FTCleanup* Instance();
    void RegisterFace(FT_Face** member);
    void UnregisterFace(FT_Face** member);

private:
    friend class FTLibrary;
    static FTCleanup* _instance;
    // Closes every registered face and frees the registry.
    static void Shutdown();

    std::set<FT_Face**> faces;
};

// A character size set on a face and the metrics it gives, in pixels.
class FTSize {
public:
    virtual ~FTSize() = default;

    // Sets the size unless it is the one already set; true when it holds.
    bool CharSize(FT_Face* face, unsigned pointSize, unsigned xResolution, unsigned yResolution);
    unsigned CharSize() const { return pointSize; }

    float Ascender() const;
    float Descender() const;
    // The face's largest glyph cell at this size (its global box, scaled).
    float Height() const;
    float Width() const;
    float Underline() const { return 0.0f; }
    int Error() const { return error; }

private:
    FT_Face* faceCell = nullptr;
    FT_Size sizeHandle = nullptr;
    unsigned pointSize = 0, xResolution = 0, yResolution = 0;
    int error = 0;
};

// One opened font file.
class FTFace {
public:
    FTFace(const char* path, bool precomputeKerning = true);
    // The data must outlive the face.
    FTFace(const unsigned char* data, unsigned size, bool precomputeKerning = true);
    virtual ~FTFace();
    FTFace(const FTFace&) = delete;
    FTFace& operator=(const FTFace&) = delete;

    const FTSize& Size(unsigned size, unsigned resolution);
    unsigned CharMapCount() const;
    FT_Encoding* CharMapList();
    // Kerning between two glyph indices, in pixels. `lookupError`, when
    // given, receives the error of this lookup alone (0 when it needed no
    // FreeType call), whatever the face's last error was.
    FTPoint KernAdvance(unsigned leftIndex, unsigned rightIndex, int* lookupError = nullptr);
    // The face's glyph slot holding the loaded glyph, or null.
    FT_GlyphSlot Glyph(unsigned index, int loadFlags);
    void BuildKerningCache();

    // Null when the face did not open or has been closed.
    FT_Face* Face() const { return faceCell; }
    int GlyphCount() const { return glyphCount; }
    bool HasKerningTable() const { return !kerningTable.empty(); }
    int Error() const { return error; }

private:
    void opened(bool precomputeKerning);

    FT_Face* faceCell = nullptr;
    FTSize currentSize;
    int glyphCount = 0;
    std::vector<FT_Encoding> encodingList;
    bool hasKerning = false;
    bool kerningWanted = false;
    unsigned kerningSize = 0, kerningResolution = 0;
    std::vector<double> kerningTable;
    int error = 0;
};
