#include <gtest/gtest.h>

#include "browser/OmniIntent.h"

namespace nuvex {
namespace {

struct IntentCase {
    const char* typed;
    OmniIntent expected;
};

class OmniIntentResolve : public ::testing::TestWithParam<IntentCase> {};

TEST_P(OmniIntentResolve, ClassifiesTypedText) {
    const auto& c = GetParam();
    OmniIntent got = OmniIntent::resolve(c.typed);
    EXPECT_EQ(got.kind(), c.expected.kind()) << c.typed;
    EXPECT_EQ(got.payload(), c.expected.payload()) << c.typed;
}

INSTANTIATE_TEST_SUITE_P(
    Table, OmniIntentResolve,
    ::testing::Values(
        // Host-like text opens over https, blanks trimmed, case, port, path and query kept.
        IntentCase{"  example.com \n", OmniIntent::navigate("https://example.com")},
        IntentCase{"Example.COM:8080/Path?q=A", OmniIntent::navigate("https://Example.COM:8080/Path?q=A")},
        // Local servers rarely speak TLS: localhost and IP address literals open over http.
        IntentCase{"localhost", OmniIntent::navigate("http://localhost")},
        IntentCase{"localhost:3000/app", OmniIntent::navigate("http://localhost:3000/app")},
        IntentCase{"LOCALHOST", OmniIntent::search("LOCALHOST")},
        IntentCase{"127.0.0.1:8080/page", OmniIntent::navigate("http://127.0.0.1:8080/page")},
        IntentCase{"192.168.0.1", OmniIntent::navigate("http://192.168.0.1")},
        IntentCase{"10.0.0.255:8080/x?q=1", OmniIntent::navigate("http://10.0.0.255:8080/x?q=1")},
        IntentCase{"[::1]", OmniIntent::navigate("http://[::1]")},
        IntentCase{"[::1]:8080/page", OmniIntent::navigate("http://[::1]:8080/page")},
        IntentCase{"[fe80::1:2]:3000", OmniIntent::navigate("http://[fe80::1:2]:3000")},
        IntentCase{"[2001:db8::7]/docs", OmniIntent::navigate("http://[2001:db8::7]/docs")},
        IntentCase{"[not-an-address]:80", OmniIntent::search("[not-an-address]:80")},
        IntentCase{"[::1", OmniIntent::search("[::1")},
        // Dotted numbers that are no address literal.
        IntentCase{"256.1.1.1", OmniIntent::search("256.1.1.1")},
        IntentCase{"1.2.3", OmniIntent::search("1.2.3")},
        IntentCase{"1..2.3.4", OmniIntent::navigate("https://1..2.3.4")},
        // A name that only starts like an address is a name.
        IntentCase{"127.0.0.1.example.com", OmniIntent::navigate("https://127.0.0.1.example.com")},
        IntentCase{"localhost.example.com/x", OmniIntent::navigate("https://localhost.example.com/x")},
        // Digits of other scripts are not an address (Arabic-Indic and full-width).
        IntentCase{"\u0661.\u0662.\u0663.\u0664", OmniIntent::search("\u0661.\u0662.\u0663.\u0664")},
        IntentCase{"\uFF11.\uFF12.\uFF13.\uFF14", OmniIntent::search("\uFF11.\uFF12.\uFF13.\uFF14")},
        // The last label decides.
        IntentCase{"a.bc", OmniIntent::navigate("https://a.bc")},
        IntentCase{"shop.\u043C\u0430\u0433", OmniIntent::navigate("https://shop.\u043C\u0430\u0433")},
        IntentCase{"a.b", OmniIntent::search("a.b")}, IntentCase{"name.123", OmniIntent::search("name.123")},
        IntentCase{".com", OmniIntent::search(".com")}, IntentCase{"word", OmniIntent::search("word")},
        // A blank anywhere inside makes it a search.
        IntentCase{"example.com is great", OmniIntent::search("example.com is great")},
        // Direct schemes open as typed; others do not.
        IntentCase{"HTTP://Example.com/A", OmniIntent::navigate("HTTP://Example.com/A")},
        IntentCase{"about:blank", OmniIntent::navigate("about:blank")},
        IntentCase{"file:///tmp/notes.txt", OmniIntent::navigate("file:///tmp/notes.txt")},
        IntentCase{"data:text/html,hi", OmniIntent::navigate("data:text/html,hi")},
        IntentCase{"ftp://example.com/file", OmniIntent::search("ftp://example.com/file")},
        IntentCase{"javascript:alert(1)", OmniIntent::search("javascript:alert(1)")},
        IntentCase{"mailto:someone@example.com", OmniIntent::search("mailto:someone@example.com")},
        // Nothing typed.
        IntentCase{"", OmniIntent::search("")}, IntentCase{" \t\n ", OmniIntent::search("")}));

struct SearchCase {
    const char* text;
    const char* query;
};

class OmniIntentSearchURL : public ::testing::TestWithParam<SearchCase> {};

// Everything but the unreserved characters is encoded, so the site receives the words as typed:
// "C++" must not turn into "C  " and "a&b=c" must not become a second parameter.
TEST_P(OmniIntentSearchURL, EncodesAllButUnreserved) {
    SearchSite site("https://search.test/");
    auto address = OmniIntent::search(GetParam().text).url(site);
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(*address, std::string("https://search.test/?q=") + GetParam().query);
}

INSTANTIATE_TEST_SUITE_P(Table, OmniIntentSearchURL,
                         ::testing::Values(SearchCase{"", ""}, SearchCase{"a b", "a%20b"},
                                           SearchCase{"C++", "C%2B%2B"}, SearchCase{"a&b=c", "a%26b%3Dc"},
                                           SearchCase{"what? /now #1", "what%3F%20%2Fnow%20%231"},
                                           SearchCase{"caf\u00E9", "caf%C3%A9"},
                                           SearchCase{"A-z_0.9~", "A-z_0.9~"}));

TEST(OmniIntent, StandardSiteIsTheHomePage) {
    EXPECT_EQ(SearchSite::standard().homeURL(), "https://duckduckgo.com/");
    EXPECT_EQ(OmniIntent::resolve("hello world").url(), "https://duckduckgo.com/?q=hello%20world");
    EXPECT_EQ(OmniIntent::resolve("example.org").url(), "https://example.org");
}

}  // namespace
}  // namespace nuvex
