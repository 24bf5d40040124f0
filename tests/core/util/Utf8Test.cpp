/*
 * Checks the utf8 helpers: counting and slicing by code point, byte-bounded prefixes that end on
 * whole sequences, and validation and sanitizing where each bad byte counts as one character and
 * becomes U+FFFD. It also checks encoding code points and decoding them back, and folding each
 * line break into one space.
 */
#include <gtest/gtest.h>

#include "util/Utf8.h"

namespace nuvex::utf8 {
namespace {

// "aé€😀": 1 + 2 + 3 + 4 bytes.
const std::string kMixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";

TEST(Utf8, CountsAndCutsByCodePoint) {
    EXPECT_EQ(codePointCount(kMixed), 4u);
    EXPECT_EQ(codePointCount(""), 0u);
    EXPECT_EQ(prefix(kMixed, 2), "a\xC3\xA9");
    EXPECT_EQ(prefix(kMixed, 10), kMixed);
    EXPECT_EQ(substring(kMixed, 2, 1), "\xE2\x82\xAC");
    EXPECT_EQ(substring(kMixed, 3), "\xF0\x9F\x98\x80");
    EXPECT_EQ(substring(kMixed, 9), "");
}

TEST(Utf8, PrefixWithinBytesNeverSplitsASequence) {
    // Pairs of byte budget and kept size over kMixed, whose sequences end at bytes 1, 3, 6 and 10:
    // a budget of 5 keeps 3 bytes, because the euro sign would need bytes 4 to 6.
    const std::pair<std::size_t, std::size_t> cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3},
                                                         {5, 3}, {6, 6}, {9, 6}, {10, 10}, {99, 10}};
    for (auto [maxBytes, expected] : cases) {
        auto cut = prefixWithinBytes(kMixed, maxBytes);
        EXPECT_EQ(cut.size(), expected) << maxBytes;
        EXPECT_TRUE(isValid(cut));
    }
}

TEST(Utf8, InvalidBytesCountAsOneCharacterAndSanitizeToReplacement) {
    const std::string bad = "a\xFF\xC3";  // stray byte, truncated sequence
    EXPECT_FALSE(isValid(bad));
    // The stray 0xFF and the cut-off C3 each count as one character, so "a" plus two gives 3.
    EXPECT_EQ(codePointCount(bad), 3u);
    EXPECT_EQ(sanitize(bad), "a\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_FALSE(isValid("\xED\xA0\x80"));  // an encoded surrogate
    EXPECT_FALSE(isValid("\xC0\xAF"));      // an overlong form
    EXPECT_TRUE(isValid(kMixed));
}

TEST(Utf8, AppendAndDecodeRoundTrip) {
    std::string out;
    for (char32_t cp : {U'a', U'\u00E9', U'\u20AC', U'\U0001F600'}) append(out, cp);
    EXPECT_EQ(out, kMixed);
    // Offset 6 is where the 4-byte sequence starts, after 1 + 2 + 3 bytes.
    EXPECT_EQ(decodeAt(kMixed, 6), U'\U0001F600');
    EXPECT_EQ(decodeAt("\xFF", 0), U'\uFFFD');
}

// A CR LF pair becomes one space, while two separate breaks in a row give two spaces; a tab is not
// a line break.
TEST(Utf8, SingleLineTurnsEveryLineBreakIntoOneSpace) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"no breaks " + kMixed, "no breaks " + kMixed},
        {"a\nb\rc\r\nd", "a b c d"},
        {"a\n\nb\r\r\nc", "a  b  c"},
        {"a\vb\fc", "a b c"},
        {"a\u0085b\u2028c\u2029d", "a b c d"},
        {"tab\tstays", "tab\tstays"},
        {"bad\xFF\nbyte", "bad\xFF byte"},  // an invalid byte is kept as it is
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(singleLine(in), out);
    }
}

}  // namespace
}  // namespace nuvex::utf8
