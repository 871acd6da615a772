#pragma once

// Counts, and on request fails, some FreeType calls of a test or benchmark
// program. The definitions take the place of FreeType's own for every call
// made from the executable and forward to the library's; exactly one source
// file of the program defines FREETYPE_SHIM_DEFINE before including this.

#include <dlfcn.h>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace freetype_shim {

inline int load_glyph_calls = 0;
inline int set_char_size_calls = 0;
inline int select_charmap_calls = 0;
// FT_Load_Glyph of this glyph index fails while it is not negative.
inline long fail_glyph_index = -1;
// FT_Init_FreeType fails while this is set.
inline bool fail_init = false;

template <class F> F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace freetype_shim

#ifdef FREETYPE_SHIM_DEFINE
extern "C" FT_Error FT_Load_Glyph(FT_Face face, FT_UInt glyph_index, FT_Int32 load_flags) {
    static auto next =
        freetype_shim::real<FT_Error (*)(FT_Face, FT_UInt, FT_Int32)>("FT_Load_Glyph");
    freetype_shim::load_glyph_calls++;
    if (long(glyph_index) == freetype_shim::fail_glyph_index)
        return FT_Err_Invalid_Glyph_Index;
    return next(face, glyph_index, load_flags);
}

extern "C" FT_Error FT_Set_Char_Size(FT_Face face, FT_F26Dot6 char_width, FT_F26Dot6 char_height,
                                     FT_UInt horz_resolution, FT_UInt vert_resolution) {
    static auto next =
        freetype_shim::real<FT_Error (*)(FT_Face, FT_F26Dot6, FT_F26Dot6, FT_UInt, FT_UInt)>(
            "FT_Set_Char_Size");
    freetype_shim::set_char_size_calls++;
    return next(face, char_width, char_height, horz_resolution, vert_resolution);
}

extern "C" FT_Error FT_Select_Charmap(FT_Face face, FT_Encoding encoding) {
    static auto next = freetype_shim::real<FT_Error (*)(FT_Face, FT_Encoding)>("FT_Select_Charmap");
    freetype_shim::select_charmap_calls++;
    return next(face, encoding);
}

extern "C" FT_Error FT_Init_FreeType(FT_Library* library) {
    static auto next = freetype_shim::real<FT_Error (*)(FT_Library*)>("FT_Init_FreeType");
    if (freetype_shim::fail_init)
        return FT_Err_Out_Of_Memory;
    return next(library);
}
#endif
