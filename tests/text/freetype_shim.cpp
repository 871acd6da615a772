#define FREETYPE_SHIM_DEFINE
#include "support/freetype_shim.h"
