#include "protocol/report.h"

#include "protocol/wire_rules.h"

#include <cstdio>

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
