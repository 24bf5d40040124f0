#include <gtest/gtest.h>

#include <string>

#include "util/Json.h"
#include "util/StoreBounds.h"

namespace nuvex {
namespace {

// The stores' arithmetic holds only if a text never takes more of the file than textBytes says.
TEST(StoreBounds, TextBytesIsWhatTheFileTakesAndNeverLess) {
    struct Case {
        const char* name;
        std::string text;
        bool exact;  // false: the writer may take less
    };
    const Case cases[] = {
        {"plain", "https://example.org/a?b=c", true},
        {"quotes and backslashes", "say \"hi\" \\ there", true},
        {"common control characters", "a\nb\tc\rd\be\ff", true},
        {"other control characters", std::string("\x01\x1f\x7f", 3) + std::string(1, '\0'), true},
        {"multi-byte characters",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x80\x94 \xE6\x97\xA5 \xF0\x9F\x98\x80",
         true},
        {"bytes that are not UTF-8",
         "a\xFF\xFE"
         "b\xC3",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t written = json::dump(json::Json(c.text)).size() - 2;  // without the quotes
        if (c.exact)
            EXPECT_EQ(storebounds::textBytes(c.text), written);
        else
            EXPECT_GE(storebounds::textBytes(c.text), written);
    }
}

TEST(StoreBounds, CutKeepsTheLongestStartThatFitsAndNeverSplitsACharacter) {
    struct Case {
        std::string text;
        std::size_t maxBytes;
        std::string kept;
    };
    const Case cases[] = {
        {"short", 100, "short"},
        {"exactly", 7, "exactly"},
        {"a\xC3\xA9", 2, "a"},                            // é takes two bytes
        {"\xE6\x97\xA5\xE6\x9C\xAC", 4, "\xE6\x97\xA5"},  // 日本
        {"\x01\x01", 11, "\x01"},                         // six bytes each in the file
        {"\"\"\"", 5, "\"\""},                            // two bytes each
        {"\xFF\xFF", 4, "\xFF"},                          // three bytes each, as U+FFFD
        {"abc", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " within " + std::to_string(c.maxBytes));
        EXPECT_EQ(storebounds::cut(c.text, c.maxBytes), c.kept);
    }
}

}  // namespace
}  // namespace nuvex
