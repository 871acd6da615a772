/*
 * Owns FreeType's library handle and the faces opened through it, sets face sizes and caches
 * kerning. FTLibrary is a function-local static started by the first Instance() call. Its
 * destructor runs FTCleanup::Shutdown before FT_Done_FreeType, which closes each face still
 * registered and nulls the cell that holds it. Each FTFace keeps its FT_Face in a heap cell,
 * registers that cell's address after a successful open, and unregisters it when destroyed. FTSize
 * skips a repeat of the size it last set, and FTFace rebuilds a 128 by 128 kerning table, in
 * pixels, whenever its size changes.
 */
#include "text/face.h"

namespace {
// Glyph indices whose kerning is computed when the face opens.
constexpr unsigned KERNING_CACHE_SIZE = 128;
} // namespace

FTLibrary& FTLibrary::Instance() {
    // Built on the first call; being a function-local static, it is destroyed at program exit.
    static FTLibrary ftlib;
    return ftlib;
}

FTLibrary::FTLibrary() {
    Initialise();
}

FTLibrary::~FTLibrary() {
    // Shutdown runs first so each open face is closed through its registered cell and the cell is
    // set to null; an FTFace destroyed afterwards sees the null cell and calls no FreeType
    // function on it.
    FTCleanup::Shutdown();
    if (library != nullptr) {
        FT_Done_FreeType(*library);
        delete library;
        library = nullptr;
    }
}

bool FTLibrary::Initialise() {
    if (library != nullptr)
        return true;
    // The handle lives in a heap cell so GetLibrary can hand out its address, with null meaning
    // "not started"; on failure the cell is freed, so a later Initialise may try again.
    library = new FT_Library;
    error = FT_Init_FreeType(library);
    if (error != 0) {
        delete library;
        library = nullptr;
        return false;
    }
    // Creates the face registry before any face can register with it.
    FTCleanup::Instance();
    return true;
}

FTCleanup* FTCleanup::_instance = nullptr;

FTCleanup* FTCleanup::Instance() {
    if (_instance == nullptr)
        _instance = new FTCleanup;
    return _instance;
}

void FTCleanup::RegisterFace(FT_Face** member) {
    faces.insert(member);
}

void FTCleanup::UnregisterFace(FT_Face** member) {
    faces.erase(member);
}

void FTCleanup::Shutdown() {
    if (_instance == nullptr)
        return;
    // Each entry is the address of an FTFace's faceCell member: the face is closed, its cell freed
    // and the member nulled.
    for (FT_Face** member : _instance->faces) {
        if (*member == nullptr)
            continue;
        FT_Done_Face(**member);
        delete *member;
        *member = nullptr;
    }
    delete _instance;
    _instance = nullptr;
}

bool FTSize::CharSize(FT_Face* face, unsigned size, unsigned x, unsigned y) {
    // A call matching the last size that was set returns without calling FreeType.
    if (face == faceCell && size == pointSize && x == xResolution && y == yResolution)
        return error == 0;
    if (face == nullptr || *face == nullptr) {
        error = FT_Err_Invalid_Face_Handle;
        return false;
    }
    // The size is in points and goes in as 26.6 fixed point, so 12 points becomes 768; a width of
    // 0 tells FreeType to use the height, and x and y are resolutions in dpi.
    error = FT_Set_Char_Size(*face, 0, FT_F26Dot6(size) * 64, x, y);
    if (error != 0)
        return false;
    faceCell = face;
    pointSize = size;
    xResolution = x;
    yResolution = y;
    // Keeps the face's active size object, so the metric getters read it directly.
    sizeHandle = (*face)->size;
    return true;
}

float FTSize::Ascender() const {
    // Metrics are 26.6 values, so an ascender of 960 reads as 15 pixels.
    return sizeHandle == nullptr ? 0.0f : float(sizeHandle->metrics.ascender) / 64.0f;
}

float FTSize::Descender() const {
    return sizeHandle == nullptr ? 0.0f : float(sizeHandle->metrics.descender) / 64.0f;
}

float FTSize::Height() const {
    if (sizeHandle == nullptr)
        return 0.0f;
    FT_Face face = sizeHandle->face;
    // Scalable faces scale the global box from font units by pixels per em: a box 2300 units tall
    // at y_ppem 16 with 2048 units per em gives about 17.97 pixels.
    if (FT_IS_SCALABLE(face) && face->units_per_EM != 0)
        return float(face->bbox.yMax - face->bbox.yMin) *
               (float(sizeHandle->metrics.y_ppem) / float(face->units_per_EM));
    // Bitmap faces, or faces reporting 0 units per em, use the line height instead.
    return float(sizeHandle->metrics.height) / 64.0f;
}

float FTSize::Width() const {
    if (sizeHandle == nullptr)
        return 0.0f;
    FT_Face face = sizeHandle->face;
    if (FT_IS_SCALABLE(face) && face->units_per_EM != 0)
        return float(face->bbox.xMax - face->bbox.xMin) *
               (float(sizeHandle->metrics.x_ppem) / float(face->units_per_EM));
    return float(sizeHandle->metrics.max_advance) / 64.0f;
}

FTFace::FTFace(const char* path, bool precomputeKerning) {
    const FT_Library* library = FTLibrary::Instance().GetLibrary();
    if (library == nullptr) {
        error = FT_Err_Invalid_Library_Handle;
        return;
    }
    // The cell is allocated before opening; opened frees it again if FreeType failed.
    faceCell = new FT_Face;
    error = FT_New_Face(*library, path, 0, faceCell);
    opened(precomputeKerning);
}

FTFace::FTFace(const unsigned char* data, unsigned size, bool precomputeKerning) {
    const FT_Library* library = FTLibrary::Instance().GetLibrary();
    if (library == nullptr) {
        error = FT_Err_Invalid_Library_Handle;
        return;
    }
    faceCell = new FT_Face;
    error = FT_New_Memory_Face(*library, data, FT_Long(size), 0, faceCell);
    opened(precomputeKerning);
}

void FTFace::opened(bool precomputeKerning) {
    if (error != 0) {
        delete faceCell;
        faceCell = nullptr;
        return;
    }
    // Only a face that opened is registered, so Shutdown never meets a cell for a failed open.
    FTCleanup::Instance()->RegisterFace(&faceCell);
    glyphCount = int((*faceCell)->num_glyphs);
    hasKerning = FT_HAS_KERNING(*faceCell);
    // The table is built here before any size is set; Size rebuilds it once a size takes.
    kerningWanted = hasKerning && precomputeKerning;
    if (kerningWanted)
        BuildKerningCache();
}

FTFace::~FTFace() {
    if (faceCell != nullptr) {
        FTCleanup::Instance()->UnregisterFace(&faceCell);
        FT_Done_Face(*faceCell);
        delete faceCell;
        faceCell = nullptr;
    }
}

const FTSize& FTFace::Size(unsigned size, unsigned resolution) {
    currentSize.CharSize(faceCell, size, resolution, resolution);
    error = currentSize.Error();
    // The table holds pixels at the size it was built for; left as it was
    // made when the face opened, with no size yet, it would read 0 for every
    // pair while pairs outside it kern properly.
    if (error == 0 && kerningWanted && (size != kerningSize || resolution != kerningResolution)) {
        kerningSize = size;
        kerningResolution = resolution;
        BuildKerningCache();
        // A failed rebuild leaves an empty table, and KernAdvance then asks FreeType for every
        // pair; the size itself took, so Size reports success.
        error = 0;
    }
    return currentSize;
}

unsigned FTFace::CharMapCount() const {
    return faceCell == nullptr ? 0 : unsigned((*faceCell)->num_charmaps);
}

FT_Encoding* FTFace::CharMapList() {
    // The list is built on the first call and kept; a face with no charmaps yields null.
    if (encodingList.empty() && faceCell != nullptr) {
        FT_Face face = *faceCell;
        for (int i = 0; i < face->num_charmaps; i++)
            encodingList.push_back(face->charmaps[i]->encoding);
    }
    return encodingList.empty() ? nullptr : encodingList.data();
}

void FTFace::BuildKerningCache() {
    if (faceCell == nullptr)
        return;
    // Two doubles per pair, x then y, with right as the outer index: left 3, right 1 sits at
    // 2*(1*128+3) = 262.
    kerningTable.assign(KERNING_CACHE_SIZE * KERNING_CACHE_SIZE * 2, 0.0);
    FT_Vector kern;
    for (unsigned right = 0; right < KERNING_CACHE_SIZE; right++) {
        for (unsigned left = 0; left < KERNING_CACHE_SIZE; left++) {
            error = FT_Get_Kerning(*faceCell, left, right, FT_KERNING_UNFITTED, &kern);
            if (error != 0) {
                // Swapping with an empty vector frees the memory; error keeps the failure.
                std::vector<double>().swap(kerningTable);
                return;
            }
            unsigned at = 2 * (right * KERNING_CACHE_SIZE + left);
            kerningTable[at] = double(kern.x) / 64.0;
            kerningTable[at + 1] = double(kern.y) / 64.0;
        }
    }
}

FTPoint FTFace::KernAdvance(unsigned left, unsigned right, int* lookupError) {
    if (lookupError != nullptr)
        *lookupError = 0;
    // Glyph index 0 never kerns, nor does a face without kerning.
    if (!hasKerning || left == 0 || right == 0 || faceCell == nullptr)
        return FTPoint();
    // The table serves pairs with both indices below 128; any other pair goes to FreeType, which
    // sets the face's error.
    if (!kerningTable.empty() && left < KERNING_CACHE_SIZE && right < KERNING_CACHE_SIZE) {
        unsigned at = 2 * (right * KERNING_CACHE_SIZE + left);
        return FTPoint(kerningTable[at], kerningTable[at + 1]);
    }
    FT_Vector kern;
    // FT_KERNING_UNFITTED gives scaled 26.6 values that are not grid-fitted.
    error = FT_Get_Kerning(*faceCell, left, right, FT_KERNING_UNFITTED, &kern);
    if (lookupError != nullptr)
        *lookupError = error;
    if (error != 0)
        return FTPoint();
    return FTPoint(double(kern.x) / 64.0, double(kern.y) / 64.0);
}

FT_GlyphSlot FTFace::Glyph(unsigned index, int loadFlags) {
    if (faceCell == nullptr) {
        error = FT_Err_Invalid_Face_Handle;
        return nullptr;
    }
    error = FT_Load_Glyph(*faceCell, index, loadFlags);
    // The slot belongs to the face and is overwritten by the next glyph load.
    return error == 0 ? (*faceCell)->glyph : nullptr;
}
