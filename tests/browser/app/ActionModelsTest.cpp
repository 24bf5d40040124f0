/*
 * Checks how ActionModels picks a model for each action class from a ModelCatalog: the fallbacks
 * with no choice, a chosen provider-and-id pair, and choices the catalog lacks. The fixture's
 * catalog lists "shared" under two providers and one recommended model, "best". Edge tests use an
 * empty catalog, one with reasoning models only, and the default-built catalog.
 */
#include <gtest/gtest.h>

#include "app/ActionModels.h"
#include "services/ModelCatalog.h"

namespace nuvex {
namespace {

// The display name copies the id and the context window is fixed at 1000, so tests differ only in
// id, provider and flags.
AIModel model(std::string id, ProviderID provider, bool legacy = false, bool reasoning = false,
              bool recommended = false) {
    AIModel m;
    m.id = std::move(id);
    m.provider = provider;
    m.displayName = m.id;
    m.contextWindow = 1000;
    m.isLegacy = legacy;
    m.capabilities.reasoning = reasoning;
    m.isRecommended = recommended;
    return m;
}

class ActionModelsTest : public ::testing::Test {
protected:
    ModelCatalog catalog_{{
        model("old", ProviderID::openai, /*legacy*/ true),
        model("thinker", ProviderID::openai, false, /*reasoning*/ true),
        model("shared", ProviderID::openai),
        model("best", ProviderID::anthropic, false, false, /*recommended*/ true),
        model("shared", ProviderID::together),
    }};
    ActionModels choices_{catalog_};
};

TEST_F(ActionModelsTest, FallbacksWithoutAChoice) {
    // "old" is legacy and "thinker" reasons, so the expected fast model is openai's "shared", not
    // together's entry with the same id.
    EXPECT_EQ(choices_.model(AIActionClass::fast)->id, "shared");
    EXPECT_EQ(choices_.model(AIActionClass::fast)->provider, ProviderID::openai);
    EXPECT_EQ(choices_.model(AIActionClass::standard)->id, "best");
    EXPECT_EQ(choices_.model(AIActionClass::deep)->id, "best");
}

// An identifier shared by two providers resolves to the provider the user chose, so the page and
// the key go only there.
TEST_F(ActionModelsTest, AChoiceResolvesWithItsProvider) {
    int changes = 0;
    choices_.changed().connect([&] { ++changes; });
    choices_.choose(AIActionClass::deep, {ProviderID::together, "shared"});
    // Choosing the same pair twice fires changed only once, so the count stays at 1.
    choices_.choose(AIActionClass::deep, {ProviderID::together, "shared"});
    EXPECT_EQ(changes, 1);
    auto deep = choices_.model(AIActionClass::deep);
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->provider, ProviderID::together);
    EXPECT_EQ(deep->id, "shared");
    EXPECT_EQ(choices_.model(AIActionClass::standard)->id, "best");
}

TEST_F(ActionModelsTest, AChoiceTheCatalogLacksBehavesAsNone) {
    choices_.choose(AIActionClass::fast, {ProviderID::openai, "gone"});
    choices_.choose(AIActionClass::standard, {ProviderID::anthropic, "shared"});  // right id, wrong provider
    EXPECT_EQ(choices_.model(AIActionClass::fast)->id, "shared");
    EXPECT_EQ(choices_.model(AIActionClass::fast)->provider, ProviderID::openai);
    EXPECT_EQ(choices_.model(AIActionClass::standard)->id, "best");
    // clear drops the stored choice itself, not just its resolved model.
    choices_.clear(AIActionClass::fast);
    EXPECT_FALSE(choices_.choice(AIActionClass::fast));
}

TEST(ActionModelsEdge, EmptyCatalogGivesNoModelAndFastWithoutPlainModelsGivesTheDefault) {
    ModelCatalog empty{std::vector<AIModel>{}};
    ActionModels none(empty);
    // An empty catalog gives no model for any class.
    for (auto c : kAllAIActionClasses) EXPECT_FALSE(none.model(c).has_value());

    ModelCatalog reasoningOnly{
        {model("r1", ProviderID::openai, false, true), model("r2", ProviderID::xai, false, true, true)}};
    ActionModels fast(reasoningOnly);
    // With no plain model, fast gets "r2", the one marked recommended, not "r1".
    EXPECT_EQ(fast.model(AIActionClass::fast)->id, "r2");
}

TEST(ActionModelsEdge, BuiltInTableFastModelIsPlainAndCurrent) {
    ModelCatalog catalog;
    ActionModels choices(catalog);
    auto fast = choices.model(AIActionClass::fast);
    ASSERT_TRUE(fast);
    EXPECT_FALSE(fast->isLegacy);
    EXPECT_FALSE(fast->capabilities.reasoning);
    // With no choice, deep gives the catalog's default model.
    EXPECT_EQ(choices.model(AIActionClass::deep), catalog.defaultModel());
}

}  // namespace
}  // namespace nuvex
