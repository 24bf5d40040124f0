/*
 * Tests for ModelCatalog. They check how it orders each provider's models: a favourite comes
 * first, then recommended models, then plain ones, then legacy ones, and a built-in model comes
 * before a custom one within the same class. They also check the default model, how the cheapest
 * model is chosen, lookup by id together with provider, and the change signal. Each query reduces
 * its result to a list of "provider:id" strings, so every case compares one expected vector.
 * Favourites change the order, so each case sets them before its query runs.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "services/ModelCatalog.h"
#include "services/ModelCatalogData.h"

namespace nuvex {
namespace {

using Keys = std::vector<std::string>;
using Query = std::function<Keys(const ModelCatalog&)>;

// Joins the provider's raw value and the id with a colon. For example, model gpt-4o under openai
// gives "openai:gpt-4o", the form used in every expected list below.
std::string key(const AIModel& m) {
    return std::string(rawValue(m.provider)) + ":" + m.id;
}

Keys keys(const std::vector<AIModel>& models) {
    Keys out;
    for (const auto& m : models) out.push_back(key(m));
    return out;
}

// An empty optional becomes an empty list, so "no result" is written as {} in the cases.
Keys keys(const std::optional<AIModel>& m) {
    return m ? Keys{key(*m)} : Keys{};
}

// Each factory captures its arguments by value and returns a callable. A case can therefore hold
// its query and run it later against whatever catalog the loop builds.
Query defaultModel() {
    return [](const ModelCatalog& c) { return keys(c.defaultModel()); };
}
Query models(ProviderID p) {
    return [p](const ModelCatalog& c) { return keys(c.models(p)); };
}
// Clamps n to the number of models, so asking for 5 when only 2 exist returns both instead of
// reading past the end.
Query firstModels(ProviderID p, std::size_t n) {
    return [p, n](const ModelCatalog& c) {
        auto all = keys(c.models(p));
        return Keys(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(n, all.size())));
    };
}
// Takes the tail, clamped the same way. With openai's 27 built-in models and n = 11, the slice
// starts at index 16.
Query lastModels(ProviderID p, std::size_t n) {
    return [p, n](const ModelCatalog& c) {
        auto all = keys(c.models(p));
        return Keys(all.end() - static_cast<std::ptrdiff_t>(std::min(n, all.size())), all.end());
    };
}
Query cheapest(ProviderID p) {
    return [p](const ModelCatalog& c) { return keys(c.cheapestModel(p)); };
}
Query lookup(std::string id, ProviderID p) {
    return [id, p](const ModelCatalog& c) { return keys(c.model(id, p)); };
}
Query all() {
    return [](const ModelCatalog& c) { return keys(c.all()); };
}

// One table-driven case. "what" labels a failure, and "favorites" is applied to the catalog before
// "query" runs.
struct QueryCase {
    const char* what;
    std::set<std::string> favorites;
    Query query;
    Keys expected;
};

// Reuses one catalog for every case. setFavoriteIDs is called even when the set is empty, so a
// favourite from an earlier case cannot carry over and reorder a later one.
void runCases(ModelCatalog& catalog, const std::vector<QueryCase>& cases) {
    for (const auto& c : cases) {
        catalog.setFavoriteIDs(c.favorites);
        EXPECT_EQ(c.query(catalog), c.expected) << c.what;
    }
}

// The expected lists depend on the exact contents and order of ModelCatalogData, so editing that
// table means updating these cases.
TEST(ModelCatalog, QueriesOverTheBuiltInTable) {
    using P = ProviderID;
    const std::vector<QueryCase> cases = {
        {"default is the first recommended model", {}, defaultModel(), {"openai:gpt-5.6-sol"}},
        {"xai: recommended first, then table order",
         {},
         models(P::xai),
         {"xai:grok-4.5", "xai:grok-code-fast-1", "xai:grok-4.3", "xai:grok-4.20",
          "xai:grok-4.20-non-reasoning"}},
        {"openai ends with its ten legacy models in table order",
         {},
         lastModels(P::openai, 11),
         {"openai:o4-mini", "openai:o3-mini", "openai:o1", "openai:gpt-4.1", "openai:gpt-4.1-mini",
          "openai:gpt-4.1-nano", "openai:gpt-4o", "openai:gpt-4o-mini", "openai:gpt-4-turbo", "openai:gpt-4",
          "openai:gpt-3.5-turbo"}},
        {"qwen-turbo, tenth in the table, sorts last",
         {},
         lastModels(P::qwen, 2),
         {"qwen:kimi-k2.7-code", "qwen:qwen-turbo"}},
        {"qwen keeps table order inside a class",
         {},
         firstModels(P::qwen, 5),
         {"qwen:qwen3.7-max", "qwen:qwen3.7-plus", "qwen:qwen3.7-flash", "qwen:qwen3.6-plus",
          "qwen:qwen3.6-flash"}},
        {"a legacy favourite comes first",
         {"gpt-4o"},
         firstModels(P::openai, 4),
         {"openai:gpt-4o", "openai:gpt-5.6-sol", "openai:gpt-5.6-terra", "openai:gpt-5.6-luna"}},
        {"a favourite leaves its old place",
         {"gpt-4o"},
         lastModels(P::openai, 3),
         {"openai:gpt-4-turbo", "openai:gpt-4", "openai:gpt-3.5-turbo"}},
        {"a favourite marks its id under every provider (deepseek)",
         {"deepseek-v4-pro"},
         models(P::deepseek),
         {"deepseek:deepseek-v4-pro", "deepseek:deepseek-v4-flash"}},
        {"a favourite marks its id under every provider (qwen)",
         {"deepseek-v4-pro"},
         firstModels(P::qwen, 2),
         {"qwen:deepseek-v4-pro", "qwen:qwen3.7-max"}},
        {"an unknown favourite changes nothing",
         {"no-such-model"},
         models(P::deepseek),
         {"deepseek:deepseek-v4-flash", "deepseek:deepseek-v4-pro"}},
        {"custom has no built-in models", {}, models(P::custom), {}},
        {"cheapest openai: lowest-priced non-reasoning model",
         {},
         cheapest(P::openai),
         {"openai:gpt-5.2-chat-latest"}},
        {"cheapest anthropic: all reason, so all compete",
         {},
         cheapest(P::anthropic),
         {"anthropic:claude-haiku-4-5-20251001"}},
        {"cheapest gemini: both candidates unpriced, the first stands",
         {},
         cheapest(P::gemini),
         {"gemini:gemma-4-26b-a4b-it"}},
        {"cheapest gemini with the second candidate a favourite",
         {"gemma-4-31b-it"},
         cheapest(P::gemini),
         {"gemini:gemma-4-31b-it"}},
        {"cheapest deepseek", {}, cheapest(P::deepseek), {"deepseek:deepseek-v4-flash"}},
        {"cheapest cerebras skips the legacy row", {}, cheapest(P::cerebras), {"cerebras:gpt-oss-120b"}},
        {"cheapest custom", {}, cheapest(P::custom), {}},
        {"lookup needs the provider too",
         {},
         lookup("deepseek-v4-pro", P::deepseek),
         {"deepseek:deepseek-v4-pro"}},
        {"lookup under the other provider", {}, lookup("deepseek-v4-pro", P::qwen), {"qwen:deepseek-v4-pro"}},
        {"lookup is case-sensitive", {}, lookup("DeepSeek-V4-Pro", P::deepseek), {}},
        {"lookup under a provider without that id", {}, lookup("gpt-5.6-sol", P::anthropic), {}},
        {"lookup of an empty id", {}, lookup("", P::openai), {}},
    };
    // The default-constructed catalog holds the built-in table; the final check against
    // ModelCatalogData::all() relies on this.
    ModelCatalog catalog;
    runCases(catalog, cases);

    // An id-only search would have found the other provider's entry first.
    auto all = catalog.all();
    // all() keeps table order, so this finds the first entry with that id in the table. That entry
    // belongs to qwen, which shows that an id-only search picks the wrong provider.
    auto byIdAlone =
        std::find_if(all.begin(), all.end(), [](const AIModel& m) { return m.id == "deepseek-v4-pro"; });
    EXPECT_EQ(byIdAlone->provider, ProviderID::qwen);
    // Giving the provider as well selects the deepseek entry, whose display name differs from the
    // qwen one.
    EXPECT_EQ(catalog.model("deepseek-v4-pro", ProviderID::deepseek)->displayName, "DeepSeek V4 Pro");

    // Favourites are cleared first because a favourite reorders models. With none set and no
    // custom models, all() must equal the raw table exactly.
    catalog.setFavoriteIDs({});
    EXPECT_EQ(catalog.models(ProviderID::openai).size(), 27u);
    EXPECT_EQ(catalog.all(), ModelCatalogData::all());
}

// A synthetic model: flags are any of "rec", "legacy", "reason"; price is the output price, <0 for none.
AIModel mk(std::string id, ProviderID provider, std::string flags = "", double outputPrice = -1,
           double inputPrice = 1) {
    // The flags are parsed by substring search, so "rec legacy" sets both isRecommended and
    // isLegacy. Any other text sets nothing.
    AIModel m;
    m.id = std::move(id);
    m.provider = provider;
    // The display name simply repeats the id, so only the id matters in the results.
    m.displayName = m.id;
    m.contextWindow = 8000;
    m.capabilities.streaming = true;
    m.capabilities.reasoning = flags.find("reason") != std::string::npos;
    m.isRecommended = flags.find("rec") != std::string::npos;
    m.isLegacy = flags.find("legacy") != std::string::npos;
    // With the default outputPrice of -1, pricing stays unset; the "unpriced" cases depend on
    // this. ModelPricing takes the input price first and the output price second.
    if (outputPrice >= 0) m.pricing = ModelPricing{inputPrice, outputPrice};
    return m;
}

// Small synthetic tables isolate one rule at a time. One such rule: among cheapest candidates,
// legacy models are dropped, and non-reasoning models win unless every candidate reasons. Another:
// a priced model beats an unpriced one.
TEST(ModelCatalog, QueriesOverSmallTables) {
    using P = ProviderID;
    // Short alias so that most case rows fit on one line.
    constexpr P o = P::openai;
    // Like QueryCase, but each case also supplies its own built-in and custom tables.
    struct Case {
        const char* what;
        std::vector<AIModel> builtIn;
        std::vector<AIModel> custom;
        std::set<std::string> favorites;
        Query query;
        Keys expected;
    };
    const std::vector<Case> cases = {
        {"empty: no default", {}, {}, {}, defaultModel(), {}},
        {"empty: no models", {}, {}, {}, models(o), {}},
        {"empty: no cheapest", {}, {}, {}, cheapest(o), {}},
        {"empty: no lookup", {}, {}, {}, lookup("a", o), {}},
        {"no recommended model: the first one",
         {mk("a", P::xai), mk("b", o)},
         {},
         {},
         defaultModel(),
         {"xai:a"}},
        {"recommended custom model after unrecommended built-ins",
         {mk("a", o)},
         {mk("c", P::custom, "rec")},
         {},
         defaultModel(),
         {"custom:c"}},
        {"only custom models",
         {},
         {mk("c", P::custom), mk("d", P::custom, "rec")},
         {},
         defaultModel(),
         {"custom:d"}},
        {"custom follows built-in", {mk("a", o)}, {mk("c", P::custom)}, {}, all(), {"openai:a", "custom:c"}},
        {"order classes; recommended and legacy counts as recommended",
         {mk("x", o, "legacy"), mk("y", o), mk("z", o, "rec legacy"), mk("w", o, "rec"), mk("v", o)},
         {},
         {},
         models(o),
         {"openai:z", "openai:w", "openai:y", "openai:v", "openai:x"}},
        {"favourite first whatever its flags",
         {mk("x", o, "legacy"), mk("w", o, "rec")},
         {},
         {"x"},
         models(o),
         {"openai:x", "openai:w"}},
        {"built-in before custom inside a class",
         {mk("b", P::custom)},
         {mk("a", P::custom, "rec"), mk("c", P::custom)},
         {},
         models(P::custom),
         {"custom:a", "custom:b", "custom:c"}},
        {"lookup finds a custom model",
         {mk("a", o)},
         {mk("a", P::custom)},
         {},
         lookup("a", P::custom),
         {"custom:a"}},
        {"cheapest: legacy dropped even when cheaper",
         {mk("a", o, "legacy", 1), mk("b", o, "", 10)},
         {},
         {},
         cheapest(o),
         {"openai:b"}},
        {"cheapest: only legacy models", {mk("a", o, "legacy", 1)}, {}, {}, cheapest(o), {}},
        {"cheapest: a non-reasoning model beats a cheaper reasoning one",
         {mk("r", o, "reason", 1), mk("p", o, "", 10)},
         {},
         {},
         cheapest(o),
         {"openai:p"}},
        {"cheapest: all reasoning, all compete",
         {mk("r1", o, "reason", 10), mk("r2", o, "reason", 3)},
         {},
         {},
         cheapest(o),
         {"openai:r2"}},
        {"cheapest: a priced model beats an earlier unpriced one",
         {mk("u", o, "rec"), mk("p", o, "", 100)},
         {},
         {},
         cheapest(o),
         {"openai:p"}},
        {"cheapest: without any price the first in display order",
         {mk("u1", o), mk("u2", o, "rec")},
         {},
         {},
         cheapest(o),
         {"openai:u2"}},
        {"cheapest: a tie goes to the earlier model in display order",
         {mk("a", o, "", 5), mk("b", o, "rec", 5)},
         {},
         {},
         cheapest(o),
         {"openai:b"}},
        {"cheapest: a tie goes to the favourite",
         {mk("a", o, "", 5), mk("b", o, "rec", 5)},
         {},
         {"a"},
         cheapest(o),
         {"openai:a"}},
        {"cheapest: input prices play no part",
         {mk("a", o, "", 10, 0.1), mk("b", o, "", 9, 50)},
         {},
         {},
         cheapest(o),
         {"openai:b"}},
        {"cheapest: other providers ignored",
         {mk("a", P::xai, "", 1), mk("b", o, "", 9)},
         {},
         {},
         cheapest(o),
         {"openai:b"}},
    };
    // Each case builds a fresh catalog, so no state is shared. Custom models and favourites are
    // set before the query runs, because both change the order it sees.
    for (const auto& c : cases) {
        ModelCatalog catalog(c.builtIn);
        catalog.setCustomModels(c.custom);
        catalog.setFavoriteIDs(c.favorites);
        EXPECT_EQ(c.query(catalog), c.expected) << c.what;
    }
}

// Each setter emits signalChanged once when the stored value actually changes. Setting an equal
// value emits nothing, as the repeated favourite set below shows.
TEST(ModelCatalog, PublishesChanges) {
    // A one-model built-in table keeps the counts small. Custom models, live ids and favourites
    // all start empty.
    ModelCatalog catalog(std::vector<AIModel>{mk("a", ProviderID::openai)});
    EXPECT_TRUE(catalog.customModels().empty());
    EXPECT_TRUE(catalog.liveModelIDs().empty());
    EXPECT_TRUE(catalog.favoriteIDs().empty());
    EXPECT_EQ(catalog.builtIn().size(), 1u);

    int changes = 0;
    // The handler captures the local counter by reference, so the connection must not outlive this
    // scope.
    auto connection = catalog.signalChanged().connect([&] { ++changes; });
    catalog.setFavoriteIDs({"a"});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(catalog.favoriteIDs(), std::set<std::string>{"a"});
    catalog.setFavoriteIDs({"a"});
    EXPECT_EQ(changes, 1) << "an equal value is no change";

    // Adding a custom model counts as a change, and all() now lists the built-in model followed by
    // the custom one.
    catalog.setCustomModels({mk("c", ProviderID::custom)});
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(catalog.all().size(), 2u);

    // Live ids are stored per provider as a map from provider to a list of ids. Here openai gets
    // two ids, even though only "a" exists in the table.
    catalog.setLiveModelIDs({{ProviderID::openai, {"a", "b"}}});
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(catalog.liveModelIDs().at(ProviderID::openai).size(), 2u);
    // Disconnects before the counter goes out of scope, so the handler can no longer touch it.
    connection.disconnect();
}

}  // namespace
}  // namespace nuvex
