#include "protocol/report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(PeerText, ExcerptsAreShortCleanAndSayWhenCut) {
    const std::string e_acute = "\xC3\xA9";
    std::string accents;
    for (int i = 0; i < 20; i++)
        accents += e_acute;
    struct Case {
        std::string in, out;
    } cases[] = {
        {"bob", "bob"},
        {std::string(REPORT_EXCERPT_BYTES, 'a'), std::string(REPORT_EXCERPT_BYTES, 'a')},
        {std::string(100, 'a'), std::string(REPORT_EXCERPT_BYTES, 'a') + "..."},
        {"a" + accents, "a" + accents.substr(0, 30) + "..."},
        // A terminal escape loses its control byte, and says so.
        {"\x1b[2Jx", "[2Jx..."},
        // So does an 8-bit one, raw or as UTF-8; bytes that are no UTF-8
        // (lone, overlong, a surrogate) show as '?'.
        {"\x9b"
         "2Jx",
         "?2Jx"},
        {"\xC2\x9B"
         "2Jx",
         "2Jx..."},
        {"ma\xFFp\xC0\xAF\xED\xA0\x80.", "ma?p?????."},
        {"cut \xE2\x82", "cut ??"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(report_excerpt(c.in), c.out) << c.in;
}

// The first of a kind at once, the rest counted into one summary per
// interval; a quiet interval makes the next one immediate again.
TEST(RepeatReport, PrintsTheFirstAndSumsUpTheRest) {
    struct Step {
        float dt;    // time passing before the step
        int occur;   // then this many occur
        int printed; // of which printed at once
        int summary; // and the count due for a summary
    } steps[] = {
        {0.0f, 1, 1, 0},
        {0.0f, 49, 0, 0},
        {REPEAT_REPORT_TIME - 0.5f, 0, 0, 0},
        {1.0f, 30, 0, 49},
        {REPEAT_REPORT_TIME, 0, 0, 30},
        {REPEAT_REPORT_TIME, 0, 0, 0},
        {1.0f, 3, 1, 0},
        {REPEAT_REPORT_TIME + 1.0f, 0, 0, 2},
    };
    RepeatReport report;
    int i = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(i++);
        // Time passes before the step's occurrences.
        EXPECT_EQ(report.advance(step.dt), step.summary);
        int printed = 0;
        for (int n = 0; n < step.occur; n++)
            printed += report.occur() ? 1 : 0;
        EXPECT_EQ(printed, step.printed);
    }
    // What is still counted when the connection ends.
    report.occur();
    EXPECT_EQ(report.take(), 1);
    EXPECT_EQ(report.take(), 0);
}

TEST(KindReports, EachKindIsPrintedOnceThenCounted) {
    KindReports reports;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 1000; i++) {
        reports.report("Unknown entity type", std::to_string(5 + i % 7));
        if (i % 2 == 0)
            reports.report("Invalid sound name", "x" + std::to_string(i));
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Unknown entity type: 5\nInvalid sound name: x0\n");

    testing::internal::CaptureStdout();
    reports.advance(REPEAT_REPORT_TIME / 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "not yet due";
    testing::internal::CaptureStdout();
    reports.advance(REPEAT_REPORT_TIME / 2);
    reports.report("Unknown entity type", "9");
    reports.advance(REPEAT_REPORT_TIME / 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid sound name (499 more messages)\n"
                                                      "Unknown entity type (999 more messages)\n");

    // At the end what is counted comes out at once; the sound names owe
    // nothing.
    testing::internal::CaptureStdout();
    reports.flush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unknown entity type (1 more message)\n");
}
