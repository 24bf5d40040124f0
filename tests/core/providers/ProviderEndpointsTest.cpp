/*
 * Tests three URL helpers for provider endpoints: moving a base URL onto a loopback origin,
 * choosing a provider's base URL with the API-base environment variable applied, and joining a
 * path component onto a URL.
 */
#include <gtest/gtest.h>

#include "providers/ProviderEndpoints.h"
#include "support/TempHome.h"

namespace nuvex {
namespace {

TEST(ProviderEndpoints, RebasesOnlyOntoHttpLoopbackOrigins) {
    struct Case {
        const char* origin;
        std::optional<std::string> result;
    };
    const std::string base = "https://api.openai.com/v1";
    const Case cases[] = {
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/v1"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/v1"},
        {"http://localhost", "http://localhost/v1"},
        {"http://127.10.0.3:1", "http://127.10.0.3:1/v1"},
        {"http://[::1]:9000", "http://[::1]:9000/v1"},
        {"https://127.0.0.1:8080", std::nullopt},
        {"http://10.0.0.1:8080", std::nullopt},
        {"http://example.com", std::nullopt},
        {"http://127.0.0.1.evil.com", std::nullopt},
        {"http://localhost.evil.com", std::nullopt},
        {"http://127.0.0.1:0", std::nullopt},
        {"http://127.0.0.1:99999", std::nullopt},
        {"http://127.0.0.1:80/path", std::nullopt},
        {"http://user@127.0.0.1", std::nullopt},
        {"127.0.0.1:8080", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(rebasedOntoLoopback(base, c.origin), c.result) << c.origin;
    // A base with no path yields the bare origin, with no slash added.
    EXPECT_EQ(rebasedOntoLoopback("https://api.deepseek.com", "http://127.0.0.1:5"), "http://127.0.0.1:5");
}

TEST(ProviderEndpoints, TheEnvironmentOverrideAppliesToBuiltInProvidersOnly) {
    test::ScopedEnv env;
    env.unset(kApiBaseVariable);
    EXPECT_EQ(providerBaseURL(ProviderID::gemini), "https://generativelanguage.googleapis.com/v1beta/openai");
    // The override keeps each provider's own path: Gemini keeps /v1beta/openai and Anthropic keeps
    // /v1, while the custom provider still has no base URL.
    env.set(kApiBaseVariable, "http://127.0.0.1:4000");
    EXPECT_EQ(providerBaseURL(ProviderID::gemini), "http://127.0.0.1:4000/v1beta/openai");
    EXPECT_EQ(providerBaseURL(ProviderID::anthropic), "http://127.0.0.1:4000/v1");
    EXPECT_EQ(providerBaseURL(ProviderID::custom), std::nullopt);
    // A non-loopback override is ignored and the built-in URL is returned unchanged.
    env.set(kApiBaseVariable, "http://192.168.1.2:4000");
    EXPECT_EQ(providerBaseURL(ProviderID::openai), "https://api.openai.com/v1");
}

// Exactly one slash separates the parts, whether or not the base ends in one, and the component
// may itself contain slashes.
TEST(ProviderEndpoints, AppendsOnePathComponent) {
    EXPECT_EQ(appendingPathComponent("https://h/v1", "messages"), "https://h/v1/messages");
    EXPECT_EQ(appendingPathComponent("https://h/v1/", "chat/completions"), "https://h/v1/chat/completions");
    EXPECT_EQ(appendingPathComponent("https://h", "chat/completions"), "https://h/chat/completions");
}

}  // namespace
}  // namespace nuvex
