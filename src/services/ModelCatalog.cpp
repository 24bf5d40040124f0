/*
 * Holds the built-in and custom model lists with the favourite and live identifiers, and answers
 * each query by merging the two lists through all() and then filtering or sorting that copy. The
 * setters compare before storing and emit the change signal only when the value changed. models()
 * ranks rows by orderClass() with a stable sort, and cheapestModel() narrows that ranked list
 * before comparing output prices through priceKey().
 */
#include "services/ModelCatalog.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "services/ModelCatalogData.h"

namespace nuvex {

namespace {

// The display order of a provider's models. Legacy sorts after every other class, so its number is
// the largest even though it is tested third.
enum class OrderClass { favourite = 0, recommended = 1, other = 2, legacy = 3 };

// The tests run in this order, so a favourite that is also legacy sorts first, and a custom model
// marked both recommended and legacy counts as recommended.
OrderClass orderClass(const AIModel& m, const std::set<std::string>& favorites) {
    if (favorites.contains(m.id)) return OrderClass::favourite;
    if (m.isRecommended) return OrderClass::recommended;
    if (m.isLegacy) return OrderClass::legacy;
    return OrderClass::other;
}

double priceKey(const AIModel& m) {
    // An unpriced model counts as infinitely expensive: it wins only when every candidate is
    // unpriced, and then the first candidate stands.
    return m.pricing ? m.pricing->outputPerMTok : std::numeric_limits<double>::infinity();
}

}  // namespace

// The shipped table lives for the whole process: share it without owning it, so a second catalog
// neither rebuilds nor copies it.
ModelCatalog::ModelCatalog()
    : builtIn_(
          std::shared_ptr<const std::vector<AIModel>>(std::shared_ptr<void>(), &ModelCatalogData::all())) {}

ModelCatalog::ModelCatalog(std::vector<AIModel> builtIn)
    : builtIn_(std::make_shared<const std::vector<AIModel>>(std::move(builtIn))) {}

void ModelCatalog::setCustomModels(std::vector<AIModel> models) {
    // An equal value returns before the move, so listeners get no signal when the same value is
    // set again; the other two setters do the same.
    if (models == customModels_) return;
    customModels_ = std::move(models);
    changed_.emit();
}

void ModelCatalog::setLiveModelIDs(std::map<ProviderID, std::set<std::string>> ids) {
    if (ids == liveModelIDs_) return;
    liveModelIDs_ = std::move(ids);
    changed_.emit();
}

void ModelCatalog::setFavoriteIDs(std::set<std::string> ids) {
    if (ids == favoriteIDs_) return;
    favoriteIDs_ = std::move(ids);
    changed_.emit();
}

std::vector<AIModel> ModelCatalog::all() const {
    std::vector<AIModel> out;
    // Built anew on each call: the caller owns the copy, and a later setter does not change it.
    out.reserve(builtIn_->size() + customModels_.size());
    out.insert(out.end(), builtIn_->begin(), builtIn_->end());
    out.insert(out.end(), customModels_.begin(), customModels_.end());
    return out;
}

std::optional<AIModel> ModelCatalog::defaultModel() const {
    auto models = all();
    if (models.empty()) return std::nullopt;
    auto it = std::find_if(models.begin(), models.end(), [](const AIModel& m) { return m.isRecommended; });
    // Built-in models come first in all(), so a recommended custom model is chosen only when no
    // built-in model is recommended.
    return it != models.end() ? *it : models.front();
}

std::vector<AIModel> ModelCatalog::models(ProviderID provider) const {
    std::vector<AIModel> out;
    for (auto& m : all())
        if (m.provider == provider) out.push_back(std::move(m));
    // Stable, so within one class the models keep the order of all(): built-in rows in table
    // order, then custom ones.
    std::stable_sort(out.begin(), out.end(), [this](const AIModel& a, const AIModel& b) {
        return orderClass(a, favoriteIDs_) < orderClass(b, favoriteIDs_);
    });
    return out;
}

std::optional<AIModel> ModelCatalog::model(std::string_view id, ProviderID provider) const {
    // Built-in models are searched first, so a custom model with the same id and provider as a
    // built-in one is never returned here.
    for (const auto* list : {builtIn_.get(), &customModels_})
        for (const auto& m : *list)
            if (m.id == id && m.provider == provider) return m;
    return std::nullopt;
}

std::optional<AIModel> ModelCatalog::cheapestModel(ProviderID provider) const {
    auto candidates = models(provider);
    std::erase_if(candidates, [](const AIModel& m) { return m.isLegacy; });
    bool anyPlain = std::any_of(candidates.begin(), candidates.end(),
                                [](const AIModel& m) { return !m.capabilities.reasoning; });
    // Reasoning models are dropped only when a plain model remains, so a provider whose every
    // model reasons still gets an answer.
    if (anyPlain) std::erase_if(candidates, [](const AIModel& m) { return m.capabilities.reasoning; });
    if (candidates.empty()) return std::nullopt;

    const AIModel* best = &candidates.front();
    // Strict less-than keeps the earlier model on a tie, and the candidates are in models() order,
    // so on equal price a favourite beats a recommended model, which beats the rest.
    for (const auto& m : candidates)
        if (priceKey(m) < priceKey(*best)) best = &m;
    return *best;
}

}  // namespace nuvex
