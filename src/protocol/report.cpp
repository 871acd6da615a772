#include "protocol/report.h"

#include "protocol/wire_rules.h"

#include <cstdint>
#include <cstdio>

// The length of the well-formed UTF-8 sequence at `at`, 0 when there is
// none there.
static size_t utf8_sequence(const std::string& text, size_t at) {
    auto byte = [&](size_t i) { return i < text.size() ? unsigned(uint8_t(text[i])) : 0u; };
    unsigned lead = byte(at);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    unsigned low = 0x80, high = 0xBF; // of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : low;   // not overlong
        high = lead == 0xED ? 0x9F : high; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high; // up to U+10FFFF
    } else {
        return 0;
    }
    for (size_t i = 1; i < length; i++) {
        unsigned c = byte(at + i);
        if (c < (i == 1 ? low : 0x80u) || c > (i == 1 ? high : 0xBFu))
            return 0;
    }
    return length;
}

std::string report_excerpt(const std::string& text) {
    // Bytes that are no UTF-8 show as '?', and the C1 controls go with the
    // others: a terminal may take a lone 0x9B, or its UTF-8 form, for the
    // start of an escape sequence.
    std::string printable;
    printable.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t length = utf8_sequence(text, i);
        if (length == 0) {
            printable += '?';
            i++;
            continue;
        }
        bool c1 = length == 2 && uint8_t(text[i]) == 0xC2 && uint8_t(text[i + 1]) < 0xA0;
        if (!c1)
            printable.append(text, i, length);
        i += length;
    }
    std::string shown = clean_text(printable, REPORT_EXCERPT_BYTES);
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
