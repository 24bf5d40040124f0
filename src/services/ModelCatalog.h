#pragma once

#include <sigc++/signal.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "models/AIModel.h"
#include "models/ProviderID.h"

namespace nuvex {

// Answers which AI models exist and which to use: the default model, a provider's models in display
// order, a model by identifier and provider, and a provider's cheapest usable model.
//
// Single owner, main thread only. Queries keep no cache: each one filters and sorts afresh, so the
// answer depends only on the current properties.
class ModelCatalog final {
public:
    // The built-in table, shared with every other catalog of the process.
    ModelCatalog();
    // An explicit built-in list, for catalogs that must not use the shipped table.
    explicit ModelCatalog(std::vector<AIModel> builtIn);

    ModelCatalog(const ModelCatalog&) = delete;
    ModelCatalog& operator=(const ModelCatalog&) = delete;

    // Published state. Each setter stores the value, then emits signalChanged() when it differed.
    const std::vector<AIModel>& builtIn() const { return *builtIn_; }
    const std::vector<AIModel>& customModels() const { return customModels_; }
    const std::map<ProviderID, std::set<std::string>>& liveModelIDs() const { return liveModelIDs_; }
    // Favourites are keyed by `id` alone: one entry marks that identifier under every provider.
    const std::set<std::string>& favoriteIDs() const { return favoriteIDs_; }

    void setCustomModels(std::vector<AIModel> models);
    void setLiveModelIDs(std::map<ProviderID, std::set<std::string>> ids);
    void setFavoriteIDs(std::set<std::string> ids);

    sigc::signal<void()>& signalChanged() { return changed_; }

    // Built-in models followed by custom ones; every query below works on this list.
    std::vector<AIModel> all() const;

    // The first recommended model; else the first model; none for an empty catalog.
    std::optional<AIModel> defaultModel() const;

    // One provider's models: favourites, then recommended, then the rest, then legacy; ties keep
    // the order of all().
    std::vector<AIModel> models(ProviderID provider) const;

    // Both `id` (case-sensitive) and `provider` must match: identifiers repeat across providers.
    std::optional<AIModel> model(std::string_view id, ProviderID provider) const;

    // The non-legacy model with the lowest output price, preferring models that do not reason.
    // A model without pricing never beats a priced one; ties go to the earlier model of models().
    std::optional<AIModel> cheapestModel(ProviderID provider) const;

private:
    std::shared_ptr<const std::vector<AIModel>> builtIn_;
    std::vector<AIModel> customModels_;
    std::map<ProviderID, std::set<std::string>> liveModelIDs_;
    std::set<std::string> favoriteIDs_;
    sigc::signal<void()> changed_;
};

}  // namespace nuvex
