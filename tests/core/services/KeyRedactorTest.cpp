#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "services/KeyRedactor.h"

namespace nuvex {
namespace {

// Streams `pieces` through a fresh stream redactor: what it shows, piece by piece, then at the end.
std::vector<std::string> streamed(const KeyRedactor& redactor, const std::vector<std::string_view>& pieces) {
    KeyRedactor::Stream stream(redactor);
    std::vector<std::string> shown;
    for (auto piece : pieces) shown.push_back(stream.push(piece));
    shown.push_back(stream.finish());
    return shown;
}

bool holdsAKey(const std::string& text, const std::vector<std::string>& keys) {
    for (const auto& key : keys)
        if (text.find(key) != std::string::npos) return true;
    return false;
}

// Whatever the pieces a text arrives in, the stream shows what the whole text redacted at once
// reads, and no piece it shows holds a key. Every split into two and three pieces is tried.
TEST(KeyRedactorStreamTest, EverySplitShowsTheWholeTextRedactedAndNoPieceHoldsAKey) {
    struct Case {
        std::string name;
        std::vector<std::string> keys;
        std::string text;
        std::string redacted;
    };
    const std::vector<Case> cases = {
        {"one key",
         {"sk-proj-4f9c2e"},
         "Your key is sk-proj-4f9c2e, keep it.",
         "Your key is [redacted], keep it."},
        {"a beginning that is not the key, then the key",
         {"sk-proj-4f9c2e"},
         "sk-proj-4f9x and sk-proj-4f9c2e",
         "sk-proj-4f9x and [redacted]"},
        {"the key twice, back to back", {"sk-ab12cd"}, "sk-ab12cdsk-ab12cd.", "[redacted][redacted]."},
        {"a key inside a longer one",
         {"sk-ab12", "sk-ab12cd34"},
         "sk-ab12cd34 then sk-ab12 then sk-ab1",
         "[redacted] then [redacted] then sk-ab1"},
        {"two providers' keys",
         {"sk-openai-77aa", "sk-ant-88bb"},
         "a sk-ant-88bb b sk-openai-77aa c",
         "a [redacted] b [redacted] c"},
        {"no key held", {}, "sk-anything at all", "sk-anything at all"},
        {"a key whose start repeats inside it", {"abcabd-key"}, "abcabcabd-key!", "abc[redacted]!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const KeyRedactor redactor(c.keys);
        ASSERT_EQ(redactor.redact(c.text), c.redacted);
        const std::string_view text = c.text;
        for (std::size_t i = 0; i <= text.size(); ++i) {
            for (std::size_t j = i; j <= text.size(); ++j) {
                const auto shown =
                    streamed(redactor, {text.substr(0, i), text.substr(i, j - i), text.substr(j)});
                std::string whole;
                for (const auto& piece : shown) {
                    EXPECT_FALSE(holdsAKey(piece, c.keys)) << "split at " << i << ", " << j << ": " << piece;
                    whole += piece;
                }
                EXPECT_EQ(whole, c.redacted) << "split at " << i << ", " << j;
            }
        }
    }
}

// Text that cannot begin a key is shown at once; only a possible beginning of a key waits.
TEST(KeyRedactorStreamTest, OnlyAPossibleBeginningOfAKeyWaits) {
    const KeyRedactor redactor({"sk-proj-4f9c2e"});
    KeyRedactor::Stream stream(redactor);
    EXPECT_EQ(stream.push("Hello, "), "Hello, ");
    EXPECT_EQ(stream.push("the key is sk-pr"), "the key is ");
    EXPECT_EQ(stream.push("oj-4f9c"), "");
    EXPECT_EQ(stream.push("2e"), "[redacted]");
    EXPECT_EQ(stream.push(" and done."), " and done.");
    EXPECT_EQ(stream.push(" sk"), " ");
    EXPECT_EQ(stream.finish(), "sk");
    EXPECT_EQ(stream.finish(), "");
}

}  // namespace
}  // namespace nuvex
