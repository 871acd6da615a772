#pragma once

#include "text/texture_font.h"

#include <string>

// The game's one font, made by initialize_fonts and kept until exit. When
// its file could not be loaded it still exists, but draws nothing and
// measures 0.
extern FTTextureFont* fixedsys_font;

// "data/fonts/" + name + ".ttf" from the working directory, at `size`
// points and 72 dpi. Never null; a font that could not be loaded is
// reported once on standard error.
FTTextureFont* load_font(const std::string& name, int size);

// Loads fixedsys_font; the GL context must be current.
void initialize_fonts();
