#pragma once

#include <string>

// One decimal integer from the start of the text: leading white space is
// skipped and anything after the number ignored. `fallback` when there are
// no digits or the number does not fit an int. Both programs read ports
// with it.
int string_to_int(const std::string& text, int fallback);
