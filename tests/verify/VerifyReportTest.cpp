/*
 * Tests the verification report: `render` builds the Markdown text and is compared byte for byte
 * with fixture files, while `latencyText` and `cellText` are checked case by case. `publish` is
 * run inside a temporary home. It writes `docs/VERIFICATION.md` and prints the failed rows between
 * two rules, then a count. If the file cannot be written, it says so on the error stream. The same
 * sample rows feed the fixture comparison and the publish tests, so the fixture and the printed
 * counts must change together.
 */
#include "verify/VerifyReport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support/TempHome.h"

namespace nuvex {
namespace {

using test::readFile;

// Expected outputs live in the source tree, found through the build-time `NUVEX_TEST_SOURCE_DIR`
// macro, so any change to the table format means updating these fixture files.
std::filesystem::path fixture(const char* name) {
    return std::filesystem::path(NUVEX_TEST_SOURCE_DIR) / "tests" / "fixtures" / "verify" / name;
}

// Rows of every kind the tables must handle: unsorted within a section, a bar and control
// characters in details, a key in a detail, latencies that round, and no "Actions" rows at all.
std::vector<VerifyResult> sampleRows() {
    // Five rows pass and three fail, the failures in the order claude-z, article, claude-x; the
    // publish tests below count and list them from this order.
    return {
        {"Models", "OpenAI", "gpt-b", "summarize", true, 1.04, "deltas=3"},
        {"Extraction", "\u2014", "docs", "extract", true, 2.0, "quality=reader, words=812, ~1203tok, headings=4"},
        {"Models", "Anthropic", "claude-z", "summarize", false, 0.25, "HTTP 500 | upstream\nfailed\tbadly"},
        {"Models", "Anthropic", "claude-x", "summarize", true, 12.96, "deltas=1"},
        {"Extraction", "\u2014", "article", "extract", false, std::nullopt, "Could not connect: Connection refused"},
        {"Privacy", "\u2014", "no-send-without-action", "privacy", true, std::nullopt, "AIService idle until run()"},
        {"Models", "Anthropic", "claude-x", "summarize", false, 0.05, "key sk-secret-0123456789 rejected"},
        {"Privacy", "\u2014", "cancel-on-navigation", "cancel", true, std::nullopt, "stream cancelled"},
    };
}

TEST(VerifyReportTest, RendersTheRowsExactlyAsTheFixture) {
    // Only this key is redacted; the last Models row carries it in its detail.
    const KeyRedactor redactor({"sk-secret-0123456789"});
    EXPECT_EQ(VerifyReport::render(sampleRows(), {}, redactor), readFile(fixture("report-rows.md")));
}

TEST(VerifyReportTest, WithoutRowsIsTheHeaderBlockEndingInOneLineFeed) {
    // With no redactor passed, nothing is hidden, and an empty row list leaves just the header
    // block.
    const auto text = VerifyReport::render({}, {});
    EXPECT_EQ(text, readFile(fixture("report-empty.md")));
    EXPECT_TRUE(text.ends_with("never logged.\n"));
}

TEST(VerifyReportTest, ATestRunSaysSoInTheIntroduction) {
    // Each note in the second argument becomes a quoted "Test run" line, placed after a blank line
    // that follows the header's last sentence.
    const auto text = VerifyReport::render({}, {"KELVO_NUVEX_API_BASE is in effect: requests go to a loopback server."});
    EXPECT_NE(text.find("never logged.\n\n> **Test run:** KELVO_NUVEX_API_BASE is in effect: requests go to a "
                        "loopback server.\n"),
              std::string::npos)
        << text;
}

TEST(VerifyReportTest, LatencyTextIsOneDecimalOrADash) {
    struct Case {
        std::optional<double> seconds;
        const char* text;
    };
    // Rounding is to one decimal: 12.96 gives 13.0s and 0.05 gives 0.1s, while a missing latency
    // prints an em dash.
    for (const auto& c : std::vector<Case>{{1.04, "1.0s"}, {0.0, "0.0s"}, {12.96, "13.0s"}, {0.05, "0.1s"},
                                           {std::nullopt, "\u2014"}})
        EXPECT_EQ(VerifyReport::latencyText(c.seconds), c.text);
}

// A report is read in a terminal too: a cell stays on one line, shows its control characters and the
// bytes outside UTF-8 as the console does, and hides keys; other text stays as it is.
TEST(VerifyReportTest, ACellStaysOnOneLineAndShowsNoControlCharacterNorKey) {
    const KeyRedactor redactor({"sk-secret-0123456789"});
    // Newline, carriage return, tab and U+0085 each become one space, and DEL becomes its visible
    // symbol U+2421.
    EXPECT_EQ(VerifyReport::cellText("a\nb\r\tc\x7f" "d\u0085e", redactor), "a b  c\u2421d e");
    EXPECT_EQ(VerifyReport::cellText("caf\u00e9 \u2014 \U0001F600", redactor), "caf\u00e9 \u2014 \U0001F600");
    // ESC and BEL become their visible symbols, the lone 0x9B byte is not valid UTF-8 and becomes
    // U+FFFD, and the key becomes [redacted].
    EXPECT_EQ(VerifyReport::cellText("\x1b]52;c;eA==\x07 \x9b" "2J sk-secret-0123456789", redactor),
              "\u241b]52;c;eA==\u2407 \ufffd2J [redacted]");
}

class VerifyReportPublishTest : public test::TempHomeTest {
protected:
    // Declared before `console`, so both streams exist when the console is built with references
    // to them.
    std::ostringstream out, err;
    VerifyConsole console{out, err, KeyRedactor({"sk-secret-0123456789"})};
};

TEST_F(VerifyReportPublishTest, WritesTheFileAndPrintsTheFailedRowsBetweenTwoRules) {
    std::filesystem::create_directories(home() / "docs");
    VerifyReport::publish(sampleRows(), {}, home(), console);

    // The written file matches the same fixture as `render`, because the console's redactor hides
    // the same key.
    EXPECT_EQ(readFile(home() / "docs" / "VERIFICATION.md"), readFile(fixture("report-rows.md")));
    std::string rule;
    for (int i = 0; i < 64; ++i) rule += "\u2014";
    // Failed rows keep their input order, their details lose line breaks and tabs, and the key is
    // redacted; the summary counts 8 = 5 + 3.
    EXPECT_EQ(out.str(), "\n" + rule +
                             "\n"
                             "\u274c [Models] Anthropic claude-z [summarize] \u2014 HTTP 500 | upstream failed badly\n"
                             "\u274c [Extraction] \u2014 article [extract] \u2014 Could not connect: Connection refused\n"
                             "\u274c [Models] Anthropic claude-x [summarize] \u2014 key [redacted] rejected\n" +
                             rule +
                             "\n"
                             "8 checks \u00b7 5 passed \u00b7 3 failed\n"
                             "Full table: docs/VERIFICATION.md\n");
    EXPECT_EQ(err.str(), "");
}

TEST_F(VerifyReportPublishTest, AllPassedPrintsTheRulesWithNothingBetween) {
    std::filesystem::create_directories(home() / "docs");
    VerifyReport::publish({{"Privacy", "\u2014", "x", "privacy", true, std::nullopt, ""}}, {}, home(), console);
    std::string rule;
    for (int i = 0; i < 64; ++i) rule += "\u2014";
    // With no failures the two rules are adjacent, and "checks" stays plural even for a count of
    // one.
    EXPECT_EQ(out.str(), "\n" + rule + "\n" + rule + "\n1 checks \u00b7 1 passed \u00b7 0 failed\nFull table: docs/VERIFICATION.md\n");
}

TEST_F(VerifyReportPublishTest, AReportThatCannotBeWrittenSaysSoInsteadOfPointingAtIt) {
    // No "docs" folder: the report is not written and the folder is not made.
    VerifyReport::publish(sampleRows(), {}, home(), console);
    EXPECT_FALSE(std::filesystem::exists(home() / "docs"));
    EXPECT_EQ(out.str().find("Full table"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("8 checks \u00b7 5 passed \u00b7 3 failed\n"), std::string::npos);
    // The failure goes to the error stream with the system's reason, and the summary still prints
    // on the output stream.
    EXPECT_EQ(err.str(), "Could not write docs/VERIFICATION.md: No such file or directory\n");
}

}  // namespace
}  // namespace nuvex
