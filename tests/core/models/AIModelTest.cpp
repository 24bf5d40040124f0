/*
 * Tests the AIModel record and its TokenUsage helper: the order of encoded JSON keys, omission of
 * absent optionals, round trips, strict decoding of edited documents, cost estimation from
 * pricing, and whether equality and hashing see every field. Two builders supply the fixtures.
 * fullModel sets every optional, and bareModel copies it, clears the three optionals and switches
 * the provider. The strict-decoding test starts from the encoded full model and applies one edit
 * per case to a fresh parse. It checks only whether decoding then succeeds.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_set>

#include "models/AIModel.h"
#include "support/RecordEdits.h"
#include "util/Json.h"

namespace nuvex {
namespace {

// Fixture with every optional set, so its encoding contains every key; other tests edit copies of
// this exact value or compare against it.
AIModel fullModel() {
    AIModel m;
    m.id = "my-model";
    m.provider = ProviderID::custom;
    m.displayName = "My Model";
    m.contextWindow = 32000;
    m.maxOutputTokens = 4096;
    m.capabilities = {.vision = true, .reasoning = true, .streaming = true};
    m.pricing = ModelPricing{0.5, 1.25};
    m.parameterSupport = {.temperature = true, .requiresStreaming = true};
    m.isLegacy = false;
    m.isRecommended = true;
    m.customBaseURL = "https://llm.example.test/v1";
    return m;
}

// Differs from fullModel only in having no maxOutputTokens, pricing or customBaseURL and an openai
// provider, so its encoding should shrink to eight keys.
AIModel bareModel() {
    AIModel m = fullModel();
    m.provider = ProviderID::openai;
    m.maxOutputTokens.reset();
    m.pricing.reset();
    m.customBaseURL.reset();
    return m;
}

// Expected encodings of the two flag groups, with every flag written even when false; only the
// flags set in fullModel's designated initialisers are true.
constexpr const char* kCapabilitiesJson =
    R"({"vision":true,"tools":false,"reasoning":true,"streaming":true,"jsonMode":false,"citations":false})";
constexpr const char* kParametersJson =
    R"({"temperature":true,"topP":false,"frequencyPenalty":false,"presencePenalty":false,)"
    R"("usesMaxCompletionTokens":false,"reasoningEffort":false,"thinkingToggle":false,"requiresStreaming":true})";

TEST(AIModel, EncodesKeysInDeclarationOrderAndLeavesOutAbsentOptionals) {
    // Comparing the whole dumped string pins key order and number formatting together: 32000 stays
    // an integer while 0.5 and 1.25 stay decimals.
    EXPECT_EQ(json::dump(json::encode(fullModel())),
              std::string(
                  R"({"id":"my-model","provider":"custom","displayName":"My Model","contextWindow":32000,)") +
                  R"("maxOutputTokens":4096,"capabilities":)" + kCapabilitiesJson +
                  R"(,"pricing":{"inputPerMTok":0.5,"outputPerMTok":1.25},"parameterSupport":)" +
                  kParametersJson +
                  R"(,"isLegacy":false,"isRecommended":true,"customBaseURL":"https://llm.example.test/v1"})");

    // Walks the encoded keys in order: the three absent optionals must be left out entirely rather
    // than written as null, and the other eight keep their relative order.
    auto bare = json::encode(bareModel());
    std::vector<std::string> keys;
    for (auto it = bare.begin(); it != bare.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"id", "provider", "displayName", "contextWindow", "capabilities",
                                        "parameterSupport", "isLegacy", "isRecommended"}));
}

TEST(AIModel, RoundTripsThroughJson) {
    // Both fixtures are checked, so the round trip is proven with the optionals present and with
    // them absent.
    for (const AIModel& m : {fullModel(), bareModel()}) {
        auto back = json::decodeDocument<AIModel>(json::dump(json::encode(m)));
        // ASSERT ends the iteration on failure, so the dereference below never reads an error
        // result.
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, m);
    }
}

// Each case edits a valid encoded model and says whether the result must still decode.
TEST(AIModel, DecodesStrictly) {
    using Edit = std::function<void(json::Json&)>;
    // Each helper returns an Edit that captures its arguments by value, so the case list stays
    // valid after the temporaries passed in are gone.
    auto drop = [](std::string key) { return Edit([key](json::Json& j) { j.erase(key); }); };
    // Erases a key inside a nested object such as pricing or capabilities, leaving the outer key
    // in place.
    auto dropIn = [](std::string outer, std::string key) {
        return Edit([outer, key](json::Json& j) { j[outer].erase(key); });
    };
    auto set = [](std::string key, json::Json value) {
        return Edit([key, value](json::Json& j) { j[key] = value; });
    };
    struct Case {
        const char* what;
        Edit edit;
        bool decodes;
    };
    // Accepted cases show that unknown keys are ignored and that null or a missing key means an
    // absent optional. Rejected cases cover wrong JSON types, fractional integers, providers that
    // do not match a raw value exactly, and a base URL that is not absolute.
    std::vector<Case> cases = {
        {"unchanged", [](json::Json&) {}, true},
        {"unknown key ignored", set("colour", "blue"), true},
        {"maxOutputTokens null", set("maxOutputTokens", nullptr), true},
        {"pricing null", set("pricing", nullptr), true},
        {"customBaseURL null", set("customBaseURL", nullptr), true},
        {"optionals missing",
         [](json::Json& j) {
             for (const char* key : {"maxOutputTokens", "pricing", "customBaseURL"}) j.erase(key);
         },
         true},
        {"contextWindow as string", set("contextWindow", "1000"), false},
        {"contextWindow fractional", set("contextWindow", 1.5), false},
        {"contextWindow null", set("contextWindow", nullptr), false},
        {"maxOutputTokens as string", set("maxOutputTokens", "4096"), false},
        {"isLegacy as number", set("isLegacy", 0), false},
        {"isRecommended null", set("isRecommended", nullptr), false},
        {"provider in capitals", set("provider", "OpenAI"), false},
        {"unknown provider", set("provider", "google"), false},
        {"pricing as number", set("pricing", 3), false},
        {"customBaseURL not absolute", set("customBaseURL", "v1/chat"), false},
        {"price as string", [](json::Json& j) { j["pricing"]["outputPerMTok"] = "1"; }, false},
        {"missing outputPerMTok", dropIn("pricing", "outputPerMTok"), false},
    };
    // Each required top-level key, dropped on its own, must make decoding fail; these are the same
    // eight keys the bare encoding keeps.
    for (const char* key : {"id", "provider", "displayName", "contextWindow", "capabilities",
                            "parameterSupport", "isLegacy", "isRecommended"})
        cases.push_back({key, drop(key), false});
    // Every capability flag is required even when false, so a missing flag is an error rather than
    // falling back to a default.
    for (const char* flag : {"vision", "tools", "reasoning", "streaming", "jsonMode", "citations"})
        cases.push_back({flag, dropIn("capabilities", flag), false});
    for (const char* flag :
         {"temperature", "topP", "frequencyPenalty", "presencePenalty", "usesMaxCompletionTokens",
          "reasoningEffort", "thinkingToggle", "requiresStreaming"})
        cases.push_back({flag, dropIn("parameterSupport", flag), false});

    // Encoded once and reparsed for each case, so edits never carry over from one case to the
    // next.
    const std::string valid = json::dump(json::encode(fullModel()));
    for (const auto& c : cases) {
        json::Json j = json::Json::parse(valid);
        c.edit(j);
        auto r = json::decodeDocument<AIModel>(j.dump());
        // On failure the message names the case and, when decoding failed, appends the decoder's
        // error text.
        EXPECT_EQ(r.ok(), c.decodes) << c.what << (r.ok() ? "" : " -> " + r.error());
    }

    // Beyond accepting explicit nulls, the result must equal fullModel with those three optionals
    // cleared, so null maps to absent rather than to a default value.
    json::Json nulls = json::Json::parse(valid);
    nulls["maxOutputTokens"] = nullptr;
    nulls["pricing"] = nullptr;
    nulls["customBaseURL"] = nullptr;
    auto r = json::decodeDocument<AIModel>(nulls.dump());
    ASSERT_TRUE(r);
    AIModel expected = fullModel();
    expected.maxOutputTokens.reset();
    expected.pricing.reset();
    expected.customBaseURL.reset();
    EXPECT_EQ(*r, expected);
}

TEST(TokenUsage, JsonLeavesOutAbsentReasoningAndReadsNullAsAbsent) {
    TokenUsage usage{10, 5, std::nullopt};
    // With reasoningTokens absent the key is omitted; with 7 it is written after outputTokens.
    EXPECT_EQ(json::dump(json::encode(usage)), R"({"inputTokens":10,"outputTokens":5})");
    EXPECT_EQ(json::dump(json::encode(TokenUsage{10, 5, 7})),
              R"({"inputTokens":10,"outputTokens":5,"reasoningTokens":7})");

    struct Case {
        const char* text;
        std::optional<TokenUsage> expected;  // none: must fail
    };
    // Null and missing reasoningTokens decode to the same usage, while a missing outputTokens, a
    // fractional count or a count given as a string must fail.
    const Case cases[] = {
        {R"({"inputTokens":10,"outputTokens":5,"reasoningTokens":null})", usage},
        {R"({"inputTokens":10,"outputTokens":5})", usage},
        {R"({"inputTokens":10,"outputTokens":5,"reasoningTokens":3})", TokenUsage{10, 5, 3}},
        {R"({"inputTokens":10})", std::nullopt},
        {R"({"inputTokens":10,"outputTokens":5.5})", std::nullopt},
        {R"({"inputTokens":"10","outputTokens":5})", std::nullopt},
        {R"({"inputTokens":10,"outputTokens":5,"reasoningTokens":"3"})", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = json::decodeDocument<TokenUsage>(c.text);
        // ASSERT stops the test on a mismatch, so expected is only dereferenced when it holds a
        // value.
        ASSERT_EQ(r.ok(), c.expected.has_value()) << c.text;
        if (r) {
            EXPECT_EQ(*r, *c.expected) << c.text;
        }
    }
}

TEST(TokenUsage, CostUsesInputAndOutputPricesOnly) {
    struct Case {
        TokenUsage usage;
        std::optional<ModelPricing> pricing;
        std::optional<double> expected;
    };
    // Cost is tokens times price per million: 1000*5/1e6 + 2000*30/1e6 = 0.005 + 0.06 = 0.065, and
    // one million input tokens at 2.5 gives exactly 2.5. Without pricing the result is absent,
    // even for zero tokens.
    const Case cases[] = {
        {{1000, 2000, std::nullopt}, ModelPricing{5, 30}, 0.065},
        {{1000, 2000, 1'000'000}, ModelPricing{5, 30}, 0.065},  // reasoning tokens are not charged here
        {{1'000'000, 0, std::nullopt}, ModelPricing{2.5, 15}, 2.5},
        {{0, 0, std::nullopt}, ModelPricing{5, 30}, 0.0},  // priced but free: zero, not absent
        {{1000, 2000, std::nullopt}, std::nullopt, std::nullopt},
        {{0, 0, std::nullopt}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto cost = estimatedCost(c.usage, c.pricing);
        ASSERT_EQ(cost.has_value(), c.expected.has_value());
        if (cost) {
            // DOUBLE_EQ allows for the rounding in 0.065, which has no exact binary form.
            EXPECT_DOUBLE_EQ(*cost, *c.expected);
        }
    }
}

TEST(AIModel, EqualityAndHashCoverEveryField) {
    const AIModel base = fullModel();
    // One edit per AIModel field, with pricing both changed in place and removed, so a comparison
    // that checked only whether pricing is present would be caught.
    std::vector<std::function<void(AIModel&)>> edits = {
        [](AIModel& m) { m.id = "other"; },
        [](AIModel& m) { m.provider = ProviderID::openai; },
        [](AIModel& m) { m.displayName = "Other"; },
        [](AIModel& m) { m.contextWindow += 1; },
        [](AIModel& m) { m.maxOutputTokens.reset(); },
        [](AIModel& m) { m.capabilities.citations = true; },
        [](AIModel& m) { m.pricing->outputPerMTok = 2; },
        [](AIModel& m) { m.pricing.reset(); },
        [](AIModel& m) { m.parameterSupport.thinkingToggle = true; },
        [](AIModel& m) { m.isLegacy = true; },
        [](AIModel& m) { m.isRecommended = false; },
        [](AIModel& m) { m.customBaseURL.reset(); },
    };
    test::expectEveryEditTells(base, edits);

    // Prices compare and hash by numeric value.
    AIModel a = base, b = base;
    // Zero and negative zero compare equal as doubles but differ in their bits, so the hash must
    // also be based on numeric value for the two hashes to agree.
    a.pricing = ModelPricing{0.0, 1.0};
    b.pricing = ModelPricing{-0.0, 1.0};
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<AIModel>{}(a), std::hash<AIModel>{}(b));
    EXPECT_EQ(std::hash<TokenUsage>{}(TokenUsage{1, 2, 3}), std::hash<TokenUsage>{}(TokenUsage{1, 2, 3}));
    // An absent reasoning count and a zero count are distinct values, so "not reported" stays
    // different from "reported as zero".
    const TokenUsage withoutReasoning{1, 2, std::nullopt}, zeroReasoning{1, 2, 0};
    EXPECT_NE(withoutReasoning, zeroReasoning);
}

TEST(AIModel, SameIdUnderTwoProvidersAreTwoEntries) {
    AIModel a = bareModel();
    AIModel b = a;
    // Identity is not the id alone: the same id under two providers gives two unequal models, and
    // both stay in the unordered_set.
    b.provider = ProviderID::deepinfra;
    EXPECT_NE(a, b);
    EXPECT_EQ(a.id, b.id);
    std::unordered_set<AIModel> set{a, b};
    EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace nuvex
