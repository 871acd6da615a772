#include "protocol/report.h"

#include <algorithm>
#include <cstdio>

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

std::string report_excerpt(const std::string& text) {
    std::string shown = clean_text(text, REPORT_EXCERPT_BYTES);
    if (shown.size() < text.size())
        shown += "...";
    return shown;
}

bool RepeatReport::occur() {
    if (wait <= 0.0f) {
        wait = REPEAT_REPORT_TIME;
        return true;
    }
    count++;
    return false;
}

int RepeatReport::advance(float dt) {
    if (wait <= 0.0f)
        return 0;
    wait -= dt;
    if (wait > 0.0f || count == 0)
        return 0;
    wait = REPEAT_REPORT_TIME;
    return take();
}

int RepeatReport::take() {
    int taken = count;
    count = 0;
    return taken;
}

void KindReports::report(const std::string& label, const std::string& detail) {
    if (!kinds[label].occur())
        return;
    std::printf("%s: %s\n", label.c_str(), detail.c_str());
    std::fflush(stdout);
}

void KindReports::advance(float dt) {
    for (auto& kind : kinds)
        print_summary(kind.first, kind.second.advance(dt));
}

void KindReports::flush() {
    for (auto& kind : kinds)
        print_summary(kind.first, kind.second.take());
}

void KindReports::print_summary(const std::string& label, int count) {
    if (count == 0)
        return;
    std::printf("%s (%d more %s)\n", label.c_str(), count, count == 1 ? "message" : "messages");
    std::fflush(stdout);
}
