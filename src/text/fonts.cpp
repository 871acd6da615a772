/*
 * Loads the game's one texture font from the data directory; a failed load is reported on standard
 * error, but the font object is still returned.
 */
#include "text/fonts.h"

#include <cstdio>

FTTextureFont* fixedsys_font = nullptr;

FTTextureFont* load_font(const std::string& name, int size) {
    std::string path = "data/fonts/" + name + ".ttf";
    FTTextureFont* font = new FTTextureFont(path.c_str(), false);
    if (!font->FaceSize(unsigned(size), 72) || !font->IsOpen())
        std::fprintf(stderr, "Could not load font %s\n", path.c_str());
    return font;
}

void initialize_fonts() {
    fixedsys_font = load_font("04B03", 16);
}
