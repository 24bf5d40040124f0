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
         {"sk-proj-4f9c2e7a1b"},
         "Your key is sk-proj-4f9c2e7a1b, keep it.",
         "Your key is [redacted], keep it."},
        {"a beginning that is not the key, then the key",
         {"sk-proj-4f9c2e7a1b"},
         "sk-proj-4f9x and sk-proj-4f9c2e7a1b",
         "sk-proj-4f9x and [redacted]"},
        {"the key twice, back to back",
         {"sk-ab12cd34ef56gh"},
         "sk-ab12cd34ef56ghsk-ab12cd34ef56gh.",
         "[redacted][redacted]."},
        {"a key inside a longer one",
         {"sk-ab12cd34ef56gh", "sk-ab12cd34ef56gh78ij"},
         "sk-ab12cd34ef56gh78ij then sk-ab12cd34ef56gh then sk-ab12cd34ef56g",
         "[redacted] then [redacted] then sk-ab12cd34ef56g"},
        {"two providers' keys",
         {"sk-openai-77aa99cc", "sk-ant-88bb00dd11"},
         "a sk-ant-88bb00dd11 b sk-openai-77aa99cc c",
         "a [redacted] b [redacted] c"},
        {"no key held", {}, "sk-anything at all", "sk-anything at all"},
        {"a key whose start repeats inside it", {"abcabd-key-0123456"}, "abcabcabd-key-0123456!", "abc[redacted]!"},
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
    const KeyRedactor redactor({"sk-proj-4f9c2e7a1b"});
    KeyRedactor::Stream stream(redactor);
    EXPECT_EQ(stream.push("Hello, "), "Hello, ");
    EXPECT_EQ(stream.push("the key is sk-pr"), "the key is ");
    EXPECT_EQ(stream.push("oj-4f9c"), "");
    EXPECT_EQ(stream.push("2e7a1b"), "[redacted]");
    EXPECT_EQ(stream.push(" and done."), " and done.");
    EXPECT_EQ(stream.push(" sk"), " ");
    EXPECT_EQ(stream.finish(), "sk");
    EXPECT_EQ(stream.finish(), "");
}

// A value too short to be any provider's key (a variable cut short, a placeholder a vault may hold
// from before such values were refused) hides nothing, whole or streamed; a real key beside it
// still does.
TEST(KeyRedactorTest, AValueTooShortForAKeyHidesNothing) {
    const std::string text = "The fake provider answer: sk-0123456789abc, then e and sk-0123456789ab.";
    const std::string redacted = "The fake provider answer: [redacted], then e and sk-0123456789ab.";
    const KeyRedactor redactor({"e", "sk", "Th", "sk-0123456789ab", "sk-0123456789abc"});
    EXPECT_EQ(redactor.redact(text), redacted);
    EXPECT_EQ(streamed(redactor, {text.substr(0, 30), text.substr(30)}),
              (std::vector<std::string>{"The fake provider answer: ", "[redacted], then e and sk-0123456789ab.", ""}));
    // Sixteen characters make a key, counted by character: eight two-byte letters do not.
    EXPECT_EQ(KeyRedactor({"\u043a\u043b\u044e\u0447\u043a\u043b\u044e\u0447"}).redact("\u043a\u043b\u044e\u0447\u043a\u043b\u044e\u0447"),
              "\u043a\u043b\u044e\u0447\u043a\u043b\u044e\u0447");
}

}  // namespace
}  // namespace nuvex
