/*
 * Parses with a string stream, so any failed extraction returns the fallback.
 */
#include "protocol/number.h"

#include <sstream>

int string_to_int(const std::string& text, int fallback) {
    std::istringstream stream(text);
    int value = 0;
    if (!(stream >> value))
        return fallback;
    return value;
}
