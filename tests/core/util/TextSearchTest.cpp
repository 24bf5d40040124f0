/*
 * Checks textsearch::contains with queries first passed through textsearch::normalizedQuery. Case
 * is ignored on both sides, including letters outside ASCII whose lower case is ASCII and a
 * capital whose lower case is two code points. An accented query never matches its plain ASCII
 * spelling.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/TextSearch.h"

namespace nuvex {
namespace {

// The stores' search ignores case as Unicode's root lower-casing does, whatever the text: plain
// ASCII, letters elsewhere whose lower case is ASCII, or a text of megabytes.
TEST(TextSearch, FindsTheQueryInAnyCaseOfTheText) {
    // 2u << 20 adds 2 MiB of 'q' after the address prefix, so some cases search to the end of a
    // large text and others search all of it without a match.
    const std::string longAddress = "https://long.example/?q=" + std::string(2u << 20, 'q');
    struct Case {
        const char* name;
        std::string text;
        std::string query;  // as typed
        bool found;
    };
    const std::vector<Case> cases{
        {"same case", "Maps of the world", "maps", true},
        {"upper-case query", "maps of the world", "WORLD", true},
        {"mixed case both ways", "HeLLo WoRLD", "lo wo", true},
        {"absent", "Maps of the world", "atlas", false},
        {"query longer than the text", "map", "maps", false},
        {"a partial match then a whole one", "mamamaps", "maps", true},
        {"at the very end", "abcdef", "EF", true},
        {"digits and punctuation", "https://a.example/?x=1&y=2", "&Y=2", true},
        {"a Kelvin sign lower-cases to k", "5 \u212Aelvin", "kelvin", true},
        {"a dotted capital I lower-cases to i and a dot", "\u0130stanbul", "i\u0307stanbul", true},
        {"accented letters", "Gr\u00DC\u00DFe", "gr\u00FC\u00DF", true},
        {"an accented query in plain text", "Gruesse", "gr\u00FC", false},
        {"a query at the end of megabytes", longAddress + "Otters", "otters", true},
        {"nothing in megabytes", longAddress, "otters", false},
        {"megabytes with one letter elsewhere", longAddress + "\u00E9t\u00E9", "\u00C9T\u00C9", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // normalizedQuery is applied to the typed query before each contains call, while the text
        // is passed as it stands.
        EXPECT_EQ(textsearch::contains(c.text, textsearch::normalizedQuery(c.query)), c.found);
    }
}

}  // namespace
}  // namespace nuvex
