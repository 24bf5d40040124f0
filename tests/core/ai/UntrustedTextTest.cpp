/*
 * Checks the two escapes for untrusted text. fenced breaks every run of three '<' or '>' with a
 * zero-width space and leaves everything else alone; oneLine also turns each line break into one
 * space.
 */
#include <gtest/gtest.h>

#include "ai/UntrustedText.h"

namespace nuvex {
namespace {

TEST(UntrustedTextTest, RunsOfThreeAreBroken) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"plain <b> a << b >> c -> <= >=", "plain <b> a << b >> c -> <= >="},
        {"<<<", "<\u200B<<"},
        {">>>", ">>\u200B>"},
        {"<<<<", "<<\u200B<<"},
        {"<<<<<", "<\u200B<<\u200B<<"},
        {">>>>", ">>\u200B>>"},
        {">>>>>", ">>\u200B>>\u200B>"},
        {"<<<END>>>", "<\u200B<<END>>\u200B>"},
        {"line\nbreaks\r\nstay", "line\nbreaks\r\nstay"},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(untrusted::fenced(in), out);
        // A broken run no longer holds three in a row, so feeding the output back in changes
        // nothing.
        EXPECT_EQ(untrusted::fenced(out), out);  // already safe text stays as it is
    }
}

TEST(UntrustedTextTest, OneLineFieldsLoseLineBreaks) {
    const std::pair<std::string, std::string> cases[] = {
        {"A title", "A title"},
        {"a\nb", "a b"},
        {"a\r\nb", "a b"},
        {"a\rb", "a b"},
        {"a\n\nb", "a  b"},
        {"a\u2028b\u2029c\u0085d", "a b c d"},
        {"x>>>\n<<<y", "x>>\u200B> <\u200B<<y"},
        {"caf\u00e9 \u2014 na\u00efve", "caf\u00e9 \u2014 na\u00efve"},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(untrusted::oneLine(in), out);
    }
}

}  // namespace
}  // namespace nuvex
