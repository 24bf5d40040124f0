#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/Utf8.h"
#include "views/TextTrim.h"

namespace nuvex {
namespace {

std::string repeated(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// What a label is given of a stored text: the text itself up to the bound, else its start and an
// ellipsis, cut between characters as a reader sees them.
TEST(TextTrim, AStoredTextIsShownByItsStartCutBetweenCharacters) {
    const std::string ellipsis = "\u2026";
    const std::string eAcute = "e\u0301";                                         // two code points, one character
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";      // five code points, one emoji
    const std::string flag = "\U0001F1EB\U0001F1F7";                              // two code points, one flag
    struct Case {
        const char* name;
        std::string text;
        std::size_t bound;
        std::string shown;
    };
    const std::vector<Case> cases{
        {"a short text stays whole", "Maps <b>of</b> the world", 300, "Maps <b>of</b> the world"},
        {"a text at the bound stays whole", std::string(10, 'a'), 10, std::string(10, 'a')},
        {"one character more is cut", std::string(11, 'a'), 10, std::string(10, 'a') + ellipsis},
        {"characters are counted, not bytes", repeated("\u00E9", 11), 10, repeated("\u00E9", 10) + ellipsis},
        {"four-byte characters are never split", repeated("\U0001F9A6", 12), 10,
         repeated("\U0001F9A6", 10) + ellipsis},
        {"a letter keeps its combining mark", "abcdefghi" + eAcute + "xyz", 10, "abcdefghi" + ellipsis},
        {"an emoji sequence is not split", "abcdefg" + family + "z", 10, "abcdefg" + ellipsis},
        {"a flag is not split", "abcdefghi" + flag + "z", 10, "abcdefghi" + ellipsis},
        {"blanks before the ellipsis go", "abcdefgh  xyz", 10, "abcdefgh" + ellipsis},
        {"a cluster too long to keep whole is cut inside", "a" + repeated("\u0301", 100), 10,
         "a" + repeated("\u0301", 9) + ellipsis},
        {"invalid bytes come back as U+FFFD", "ab\xff" "cd", 10, "ab\uFFFDcd"},
        {"invalid bytes past the bound too", std::string(12, '\xff'), 10, repeated("\uFFFD", 10) + ellipsis},
        {"an empty text stays empty", "", 10, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shownStart(c.text, c.bound), c.shown);
    }

    // A stored address at the bookmarks' bound gives its first kShownChars characters.
    const std::string address = "https://long.example/?q=" + std::string((2u << 20) - 24, 'q');
    const std::string shown = shownStart(address);
    EXPECT_EQ(utf8::codePointCount(shown), kShownChars + 1);
    EXPECT_EQ(shown, address.substr(0, kShownChars) + ellipsis);
}

}  // namespace
}  // namespace nuvex
