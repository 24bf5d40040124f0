/*
 * Tests the ProviderID enumeration against a table of expected raw values, display names and
 * default base addresses, and tests the two fixed Profile values. The table must list providers in
 * the same order as kAllProviders, and the built-in list is that order without the final custom
 * entry. Raw-value parsing and JSON decoding accept only exact, case-sensitive strings. The
 * profile tests check the fixed ids and names, that defaultProfile returns one shared instance,
 * and that equality and hashing use the id, the name and the private flag.
 */
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include "models/Profile.h"
#include "models/ProviderID.h"
#include "util/Json.h"

namespace nuvex {
namespace {

// One expected row per provider; baseURL is null for the provider with no default address, and
// path is what follows the host in that address.
struct ProviderCase {
    ProviderID provider;
    const char* raw;
    const char* name;
    const char* baseURL;  // nullptr: none
    const char* path;     // the part after the host; "" for none
};

// Rows must follow the order of kAllProviders, because the test compares them index by index.
const ProviderCase kProviders[] = {
    {ProviderID::openai, "openai", "OpenAI", "https://api.openai.com/v1", "/v1"},
    {ProviderID::anthropic, "anthropic", "Anthropic", "https://api.anthropic.com/v1", "/v1"},
    {ProviderID::xai, "xai", "xAI", "https://api.x.ai/v1", "/v1"},
    {ProviderID::mistral, "mistral", "Mistral", "https://api.mistral.ai/v1", "/v1"},
    {ProviderID::gemini, "gemini", "Google Gemini", "https://generativelanguage.googleapis.com/v1beta/openai",
     "/v1beta/openai"},
    {ProviderID::qwen, "qwen", "Alibaba Qwen", "https://dashscope-intl.aliyuncs.com/compatible-mode/v1",
     "/compatible-mode/v1"},
    {ProviderID::deepseek, "deepseek", "DeepSeek", "https://api.deepseek.com", ""},
    {ProviderID::kimi, "kimi", "Kimi", "https://api.moonshot.ai/v1", "/v1"},
    {ProviderID::perplexity, "perplexity", "Perplexity", "https://api.perplexity.ai", ""},
    {ProviderID::together, "together", "Together AI", "https://api.together.xyz/v1", "/v1"},
    {ProviderID::deepinfra, "deepinfra", "DeepInfra", "https://api.deepinfra.com/v1/openai", "/v1/openai"},
    {ProviderID::cerebras, "cerebras", "Cerebras", "https://api.cerebras.ai/v1", "/v1"},
    {ProviderID::custom, "custom", "Custom", nullptr, ""},
};

TEST(ProviderID, EveryCaseHasItsRawValueNameAndAddress) {
    // The size check comes first so the index loop cannot run past either array.
    ASSERT_EQ(std::size(kProviders), kAllProviders.size());
    for (std::size_t i = 0; i < kAllProviders.size(); ++i) {
        const auto& c = kProviders[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(kAllProviders[i], c.provider) << "case order";
        EXPECT_EQ(rawValue(c.provider), c.raw);
        EXPECT_EQ(providerFromRawValue(c.raw), c.provider);
        EXPECT_EQ(displayName(c.provider), c.name);
        // The enum must hash to the same value as std::hash of its raw string.
        EXPECT_EQ(std::hash<ProviderID>{}(c.provider), std::hash<std::string_view>{}(c.raw));

        auto url = defaultBaseURL(c.provider);
        // The provider without a default address must return none, and continue skips the shape
        // checks that need a URL.
        if (!c.baseURL) {
            EXPECT_FALSE(url.has_value());
            continue;
        }
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(*url, c.baseURL);
        // Clients append their endpoint after a slash, so the address must be a bare https origin
        // plus exactly the provider's path, never ending in a slash.
        const std::string scheme = "https://";
        // rfind starting at position 0 is a prefix test: it returns 0 only when the URL begins
        // with the https scheme.
        ASSERT_EQ(url->rfind(scheme, 0), 0u);
        // hostEnd is npos when nothing follows the host; the host is then the rest of the string
        // and the path is empty. An address ending in /v1 after the host gives the path /v1.
        auto hostEnd = url->find('/', scheme.size());
        std::string host = url->substr(scheme.size(), hostEnd - scheme.size());
        std::string path = hostEnd == std::string::npos ? "" : url->substr(hostEnd);
        EXPECT_EQ(path, c.path);
        EXPECT_FALSE(host.empty());
        // A colon would mean a port and an at sign would mean credentials.
        EXPECT_EQ(host.find_first_of(":@"), std::string::npos) << "no port or credentials: " << host;
        EXPECT_NE(url->back(), '/');
        // Rejects spaces and any query or fragment marker anywhere in the address.
        EXPECT_EQ(url->find_first_of(" ?#"), std::string::npos);
    }
}

TEST(ProviderID, EndpointOfProvidersWithoutPathSitsDirectlyUnderTheHost) {
    // For the two providers with an empty path, appending the endpoint puts it directly under the
    // host.
    EXPECT_EQ(*defaultBaseURL(ProviderID::deepseek) + "/chat/completions",
              "https://api.deepseek.com/chat/completions");
    EXPECT_EQ(*defaultBaseURL(ProviderID::perplexity) + "/chat/completions",
              "https://api.perplexity.ai/chat/completions");
}

TEST(ProviderID, RawValueMatchIsExactAndCaseSensitive) {
    struct Case {
        const char* text;
        std::optional<ProviderID> expected;
    };
    // Leading or trailing spaces and the empty string fail, so the match is neither trimmed nor
    // case-folded.
    const Case cases[] = {
        {"openai", ProviderID::openai}, {"OpenAI", std::nullopt},  {"OPENAI", std::nullopt},
        {" openai", std::nullopt},      {"openai ", std::nullopt}, {"", std::nullopt},
        {"custom", ProviderID::custom}, {"Custom", std::nullopt},  {"google", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(providerFromRawValue(c.text), c.expected) << '"' << c.text << '"';
}

// The twelve must equal the first twelve entries of kAllProviders, which keeps custom as the last
// entry of that list.
TEST(ProviderID, BuiltInListsTwelveProvidersWithoutCustom) {
    auto builtIn = builtInProviders();
    ASSERT_EQ(builtIn.size(), 12u);
    EXPECT_EQ(builtIn.front(), ProviderID::openai);
    EXPECT_EQ(builtIn.back(), ProviderID::cerebras);
    for (std::size_t i = 0; i < builtIn.size(); ++i) EXPECT_EQ(builtIn[i], kAllProviders[i]);
}

TEST(ProviderID, JsonIsTheRawValueString) {
    EXPECT_EQ(json::dump(json::encode(ProviderID::kimi)), "\"kimi\"");
    for (auto p : kAllProviders) {
        auto back = json::decodeDocument<ProviderID>(json::dump(json::encode(p)));
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, p);
    }
    // Rejects wrong casing, the empty string, and non-string JSON, including an array or object
    // that contains the raw value.
    for (const char* bad : {R"("OpenAI")", R"("")", R"(3)", R"(null)", R"(["openai"])", R"({"openai":1})"})
        EXPECT_FALSE(json::decodeDocument<ProviderID>(bad)) << bad;
}

TEST(Profile, TheTwoFixedProfiles) {
    const Profile& personal = Profile::defaultProfile();
    const Profile& privateOne = Profile::privateProfile();
    // Both ids are fixed values, compared through the string form of the id.
    EXPECT_EQ(personal.id.string(), "00000000-0000-0000-0000-0000000D58E2");
    EXPECT_EQ(personal.name, "Personal");
    EXPECT_FALSE(personal.isPrivate);
    EXPECT_EQ(privateOne.id.string(), "00000000-0000-0000-0000-0000000B1A2E");
    EXPECT_EQ(privateOne.name, "Private");
    EXPECT_TRUE(privateOne.isPrivate);

    // One shared instance, equal to itself on every access.
    EXPECT_EQ(&Profile::defaultProfile(), &personal);
    EXPECT_EQ(Profile::defaultProfile(), Profile::defaultProfile());
    EXPECT_NE(personal.id, privateOne.id);
    EXPECT_NE(personal.name, privateOne.name);
    EXPECT_NE(personal, privateOne);
}

TEST(Profile, EqualityAndHashUseEveryField) {
    const Profile base = Profile::defaultProfile();
    Profile renamed = base;
    renamed.name = "Work";
    Profile flagged = base;
    flagged.isPrivate = true;
    Profile otherId = base;
    otherId.id = Profile::privateProfile().id;

    for (const Profile& different : {renamed, flagged, otherId}) EXPECT_NE(different, base);
    Profile copy = base;
    EXPECT_EQ(copy, base);
    EXPECT_EQ(std::hash<Profile>{}(copy), std::hash<Profile>{}(base));

    // base and copy are equal and count once, and each of the three edited profiles differs,
    // giving four.
    std::unordered_set<Profile> set{base, copy, renamed, flagged, otherId};
    EXPECT_EQ(set.size(), 4u);
}

}  // namespace
}  // namespace nuvex
