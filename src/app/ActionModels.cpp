/*
 * Holds one model choice per action class in a map and resolves a class to a model of the catalog;
 * choose and clear emit the change signal only when the map really changes.
 */
#include "app/ActionModels.h"

#include "services/ModelCatalog.h"

namespace nuvex {

std::optional<ModelSelection> ActionModels::choice(AIActionClass actionClass) const {
    auto it = choices_.find(actionClass);
    if (it == choices_.end()) return std::nullopt;
    return it->second;
}

void ActionModels::choose(AIActionClass actionClass, ModelSelection model) {
    auto [it, inserted] = choices_.try_emplace(actionClass, model);
    if (!inserted) {
        // Choosing the same model again leaves the map as it was and emits nothing.
        if (it->second == model) return;
        it->second = std::move(model);
    }
    changed_.emit();
}

void ActionModels::clear(AIActionClass actionClass) {
    if (choices_.erase(actionClass) > 0) changed_.emit();
}

std::optional<AIModel> ActionModels::model(AIActionClass actionClass) const {
    if (auto chosen = choice(actionClass)) {
        // A choice the catalog cannot find under its provider falls through to the fallbacks
        // below.
        if (auto found = catalog_.model(chosen->id, chosen->provider)) return found;
    }
    if (actionClass == AIActionClass::fast) {
        for (const auto& m : catalog_.builtIn())
            if (!m.isLegacy && !m.capabilities.reasoning) return m;
    }
    return catalog_.defaultModel();
}

}  // namespace nuvex
