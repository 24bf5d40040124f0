#pragma once

#include <sigc++/signal.h>

#include <map>
#include <optional>

#include "app/AIActionClass.h"
#include "models/AIModel.h"

namespace nuvex {

class ModelCatalog;

// The model chosen for each class of AI action, in memory only: every start begins with no choice.
class ActionModels {
public:
    explicit ActionModels(const ModelCatalog& catalog) : catalog_(catalog) {}
    ActionModels(const ActionModels&) = delete;
    ActionModels& operator=(const ActionModels&) = delete;

    const std::map<AIActionClass, ModelSelection>& choices() const { return choices_; }
    std::optional<ModelSelection> choice(AIActionClass actionClass) const;
    void choose(AIActionClass actionClass, ModelSelection model);
    void clear(AIActionClass actionClass);
    // Emitted after every change of the choices.
    sigc::signal<void()>& changed() { return changed_; }

    // The chosen model when the catalog has it under that provider; otherwise, for `fast`, the
    // first built-in model that neither is legacy nor reasons, else the default model; for the
    // other classes, the default model. None only for an empty catalog.
    std::optional<AIModel> model(AIActionClass actionClass) const;

private:
    const ModelCatalog& catalog_;
    std::map<AIActionClass, ModelSelection> choices_;
    sigc::signal<void()> changed_;
};

}  // namespace nuvex
