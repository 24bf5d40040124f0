/*
 * Checks that SSELineSplitter and SSEParser together give the same events however the bytes of a
 * stream are split into chunks. The splitter cuts the chunks into lines and passes each one to a
 * callback. The parser takes those lines one at a time and returns an event only when an empty
 * line ends it. The parameterised cases cover field syntax, line endings, name trimming, UTF-8
 * repair and an unterminated last event. One separate test checks the splitter's line cap.
 */
#include <gtest/gtest.h>

#include "services/SSELineSplitter.h"
#include "services/SSEParser.h"

namespace nuvex {
namespace {

// Feeds a whole byte stream through the splitter and parser as the transport does at the end of a
// reply: the unfinished last line, then an empty line.
std::vector<SSEEvent> parseAll(const std::vector<std::string_view>& chunks) {
    SSELineSplitter splitter;
    SSEParser parser;
    std::vector<SSEEvent> events;
    auto gather = [&](std::string_view line) {
        // consume() returns an event only on the line that completes it, so most lines add
        // nothing.
        if (auto e = parser.consume(line)) events.push_back(*e);
    };
    for (auto chunk : chunks) EXPECT_EQ(splitter.feed(chunk, gather), SSELineSplitter::Feed::ok);
    // finish() hands over a last line that has no terminator; the empty line after it completes
    // any pending event, which is what lets "data: x" with no line feed still give an event.
    splitter.finish(gather);
    gather("");
    return events;
}

// Brace initialisation puts the name first and the data second, so ev("", "ping") is a named event
// whose data is empty.
SSEEvent ev(std::string data, std::optional<std::string> name = std::nullopt) { return {std::move(name), std::move(data)}; }

struct ParserCase {
    const char* name;
    std::string stream;
    std::vector<SSEEvent> expected;
};

class SSEParserCases : public ::testing::TestWithParam<ParserCase> {};

TEST_P(SSEParserCases, GivesTheSameEventsWhereverTheBytesAreSplit) {
    const auto& c = GetParam();
    EXPECT_EQ(parseAll({c.stream}), c.expected) << "whole";
    // The cut runs from 0 to the size inclusive, so an empty first chunk and an empty last chunk
    // are tried too; "data:hello\n\n" has 12 bytes and is split 13 ways.
    for (std::size_t cut = 0; cut <= c.stream.size(); ++cut) {
        std::string_view s = c.stream;
        EXPECT_EQ(parseAll({s.substr(0, cut), s.substr(cut)}), c.expected) << "split at " << cut;
    }
    std::vector<std::string_view> bytes;
    // One-byte chunks separate every CR from its LF and every byte of a multibyte UTF-8 character,
    // which are the hardest splits for the splitter.
    for (std::size_t i = 0; i < c.stream.size(); ++i) bytes.push_back(std::string_view(c.stream).substr(i, 1));
    EXPECT_EQ(parseAll(bytes), c.expected) << "byte by byte";
}

// In these cases only the first space after the colon is dropped, a data line with an empty value
// gives no event, field names are matched case-sensitively, and a lone CR stays inside the line.
INSTANTIATE_TEST_SUITE_P(
    Lines, SSEParserCases,
    ::testing::Values(
        ParserCase{"data_with_space", "data: hello\n\n", {ev("hello")}},
        ParserCase{"data_without_space", "data:hello\n\n", {ev("hello")}},
        ParserCase{"two_spaces_keep_one", "data:  hello\n\n", {ev(" hello")}},
        ParserCase{"named_empty_event", "event: ping\n\n", {ev("", "ping")}},
        ParserCase{"empty_data_gives_nothing", "data:\n\n", {}},
        ParserCase{"comment_changes_nothing", ": keep-alive\ndata: a\n: more\n\n", {ev("a")}},
        ParserCase{"two_data_lines_join", "data: a\ndata: b\n\n", {ev("a\nb")}},
        ParserCase{"crlf_like_lf", "event: x\r\ndata: a\r\n\r\ndata: b\r\n\r\n", {ev("a", "x"), ev("b")}},
        ParserCase{"lone_cr_stays_in_line", "data: a\rb\n\n", {ev("a\rb")}},
        ParserCase{"mixed_endings", "data: a\r\n\ndata: b\n\r\n", {ev("a"), ev("b")}},
        ParserCase{"last_event_without_blank_line", "data: x", {ev("x")}},
        ParserCase{"last_event_without_line_feed", "data: x\n", {ev("x")}},
        ParserCase{"event_name_after_data", "data: d\nevent: late\n\n", {ev("d", "late")}},
        ParserCase{"later_name_replaces_earlier", "event: a\nevent: b\ndata: d\n\n", {ev("d", "b")}},
        ParserCase{"name_trimmed_of_unicode_spaces", "event:\t\xC2\xA0ping \xE3\x80\x80\ndata: d\n\n", {ev("d", "ping")}},
        ParserCase{"id_retry_and_bare_lines_ignored", "id: 7\nretry: 10\nnonsense\ndata: d\n\n", {ev("d")}},
        ParserCase{"case_sensitive_fields", "Data: x\nEVENT: y\n\n", {}},
        ParserCase{"invalid_utf8_replaced", "data: a\xFF" "b\n\n", {ev("a\xEF\xBF\xBD" "b")}},
        ParserCase{"multibyte_text_kept", "data: \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80\n\n", {ev("\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80")}},
        ParserCase{"blank_lines_between_events", "\n\ndata: a\n\n\n\ndata: b\n\n", {ev("a"), ev("b")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SSELineSplitter, RefusesALineLongerThanItsCap) {
    // A cap of 8 bytes per line.
    SSELineSplitter splitter(8);
    std::vector<std::string> lines;
    auto sink = [&](std::string_view l) { lines.emplace_back(l); };
    // A line of exactly the cap is accepted, so the limit is inclusive.
    EXPECT_EQ(splitter.feed("12345678\n", sink), SSELineSplitter::Feed::ok);
    EXPECT_EQ(splitter.feed("12345", sink), SSELineSplitter::Feed::ok);
    // The length is counted across feeds: 5 buffered bytes plus 4 more make 9, one over the cap,
    // with no line feed yet.
    EXPECT_EQ(splitter.feed("6789", sink), SSELineSplitter::Feed::lineTooLong);
    // Only the finished first line reached the sink; the refused partial line is never passed on.
    EXPECT_EQ(lines, std::vector<std::string>{"12345678"});
}

}  // namespace
}  // namespace nuvex
