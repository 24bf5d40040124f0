#include "util/TerminalText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/Utf8.h"

namespace nuvex {
namespace {

using Lines = TerminalText::Lines;

struct Case {
    const char* name;
    std::string text;
    std::string block;    // shown with Lines::keep
    std::string oneLine;  // shown with Lines::join
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"plain text", "caf\u00e9 \u2014 \u2713 \U0001F600 [redacted]", "caf\u00e9 \u2014 \u2713 \U0001F600 [redacted]",
         "caf\u00e9 \u2014 \u2713 \U0001F600 [redacted]"},
        {"erase the screen, then write the clipboard ended by BEL", "a\x1b[2Jb\x1b]52;c;cGF3bmVk\x07" "c",
         "a\u241b[2Jb\u241b]52;c;cGF3bmVk\u2407c", "a\u241b[2Jb\u241b]52;c;cGF3bmVk\u2407c"},
        {"C1 characters, CSI and NEL among them", "x\u009b" "31my\u0085z\u0080", "x\ufffd31my\ufffdz\ufffd",
         "x\ufffd31my z\ufffd"},
        {"bytes outside UTF-8: a lone 0x9B, a cut sequence, an overlong one, a surrogate",
         "x\x9b[2Jy\xc2z\xc0\xaf\xed\xa0\x80\xe2\x82", "x\ufffd[2Jy\ufffdz\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd",
         "x\ufffd[2Jy\ufffdz\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd"},
        {"carriage returns, alone and before a line feed", "one\r\ntwo\rthree\n\nfour\r", "one\ntwo\u240dthree\n\nfour\u240d",
         "one two three  four "},
        {"tab, vertical tab, form feed, backspace, DEL and NUL", std::string("a\tb\vc\fd\be\x7f") + '\0' + "f",
         "a\tb\u240bc\u240cd\u2408e\u2421\u2400f", "a b c d\u2408e\u2421\u2400f"},
        {"Unicode line and paragraph separators", "a\u2028b\u2029c", "a\u2028b\u2029c", "a b c"},
        {"every C0 character", [] {
             std::string all;
             for (char c = 0; c < 0x20; ++c) all += c;
             return all;
         }(),
         "\u2400\u2401\u2402\u2403\u2404\u2405\u2406\u2407\u2408\t\n\u240b\u240c\u240d\u240e\u240f"
         "\u2410\u2411\u2412\u2413\u2414\u2415\u2416\u2417\u2418\u2419\u241a\u241b\u241c\u241d\u241e\u241f",
         "\u2400\u2401\u2402\u2403\u2404\u2405\u2406\u2407\u2408     \u240e\u240f"
         "\u2410\u2411\u2412\u2413\u2414\u2415\u2416\u2417\u2418\u2419\u241a\u241b\u241c\u241d\u241e\u241f"},
    };
    return all;
}

// The control characters a terminal obeys, in what was shown: any C0 but the line feed and the tab
// of a block, DEL, C1, and bytes outside UTF-8.
bool obeyable(const std::string& shown) {
    if (!utf8::isValid(shown)) return true;
    for (std::size_t i = 0; i < shown.size(); i += utf8::sequenceLength(shown, i)) {
        const char32_t c = utf8::decodeAt(shown, i);
        if ((c < 0x20 && c != U'\n' && c != U'\t') || (c >= 0x7F && c <= 0x9F)) return true;
    }
    return false;
}

TEST(TerminalTextTest, ControlCharactersAreShownAndEveryOtherCharacterKept) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TerminalText::shown(c.text, Lines::keep), c.block);
        EXPECT_EQ(TerminalText::shown(c.text, Lines::join), c.oneLine);
        EXPECT_FALSE(obeyable(c.block));
        EXPECT_FALSE(obeyable(c.oneLine));
        EXPECT_EQ(c.oneLine.find_first_of("\n\t"), std::string::npos);
        // What is shown is shown again unchanged.
        EXPECT_EQ(TerminalText::shown(c.block, Lines::keep), c.block);
        EXPECT_EQ(TerminalText::shown(c.oneLine, Lines::join), c.oneLine);
    }
}

// A streamed text comes in pieces cut anywhere: inside an escape sequence, between CR and LF,
// inside a UTF-8 sequence. Whatever the two cuts, the pieces show exactly what the whole text
// shows, and each piece shown ends on a whole character.
TEST(TerminalTextTest, PiecesCutAnywhereShowWhatTheWholeTextShows) {
    for (const auto& c : cases()) {
        for (Lines lines : {Lines::keep, Lines::join}) {
            const std::string& expected = lines == Lines::keep ? c.block : c.oneLine;
            for (std::size_t i = 0; i <= c.text.size(); ++i) {
                for (std::size_t j = i; j <= c.text.size(); ++j) {
                    TerminalText::Stream stream(lines);
                    std::string shown;
                    for (auto piece : {c.text.substr(0, i), c.text.substr(i, j - i), c.text.substr(j)}) {
                        const std::string part = stream.push(piece);
                        ASSERT_TRUE(utf8::isValid(part)) << c.name << " cut at " << i << ", " << j;
                        shown += part;
                    }
                    shown += stream.finish();
                    ASSERT_EQ(shown, expected) << c.name << (lines == Lines::keep ? " (block)" : " (one line)")
                                               << " cut at " << i << ", " << j;
                }
            }
            // One byte at a time.
            TerminalText::Stream stream(lines);
            std::string shown;
            for (char byte : c.text) shown += stream.push(std::string_view(&byte, 1));
            EXPECT_EQ(shown + stream.finish(), expected) << c.name << " byte by byte";
        }
    }
}

}  // namespace
}  // namespace nuvex
