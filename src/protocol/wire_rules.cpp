#include "protocol/wire_rules.h"

#include <algorithm>

bool is_sound_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
           c == '_' || c == '-';
}

bool is_valid_sound_name(const std::string& name) {
    if (name.empty() || name.size() > SOUND_NAME_MAX)
        return false;
    return std::all_of(name.begin(), name.end(), is_sound_name_char);
}

static bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::string cut_text(const std::string& text, size_t max_bytes) {
    if (text.size() <= max_bytes)
        return text;
    // Back up over at most three continuation bytes to the start of the
    // sequence the cut falls in; anything longer is not UTF-8 anyway.
    size_t cut = max_bytes;
    for (int i = 0; i < 3 && cut > 0 && is_continuation(text[cut]); i++)
        cut--;
    if (is_continuation(text[cut]))
        cut = max_bytes;
    return text.substr(0, cut);
}

std::string clean_text(const std::string& text, size_t max_bytes) {
    std::string out;
    out.reserve(std::min(text.size(), max_bytes + 1));
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            continue;
        out += c;
        // One byte past the limit is all the cut looks at.
        if (out.size() > max_bytes)
            break;
    }
    return cut_text(out, max_bytes);
}
