#pragma once

// The console lines about bad input from the other end. A peer can send the
// same bad thing again and again, so each kind is printed once and then
// only counted.

#include <cstddef>
#include <map>
#include <string>

// The most of a peer's text that a console line shows.
constexpr size_t REPORT_EXCERPT_BYTES = 32;
// A peer's text as a console line may show it: cleaned and cut to
// REPORT_EXCERPT_BYTES, with "..." when anything was left out.
std::string report_excerpt(const std::string& text);

// Seconds between the summaries of one kind of bad input from one peer.
constexpr float REPEAT_REPORT_TIME = 10.0f;

// One kind of bad input from one peer: the first is printed at once, those
// that follow within REPEAT_REPORT_TIME are only counted, and their count is
// due for one summary line when that time is up. A whole interval with none
// makes the next one print at once again.
class RepeatReport {
public:
    // True when this one is to be printed now; otherwise it was counted.
    bool occur();
    // Time passing: the count due for a summary line, 0 when none is.
    int advance(float dt);
    // The count not yet reported (at the end of a connection).
    int take();

private:
    int count = 0;
    // Seconds until the next summary; 0: the next one is printed at once.
    float wait = 0.0f;
};

// A RepeatReport per kind, each kind named by a fixed label, that prints
// its own lines: label + ": " + detail at once, then
// label + " (N more messages)".
class KindReports {
public:
    void report(const std::string& label, const std::string& detail);
    void advance(float dt);
    // Prints every count not yet reported.
    void flush();

private:
    static void print_summary(const std::string& label, int count);

    std::map<std::string, RepeatReport> kinds;
};
