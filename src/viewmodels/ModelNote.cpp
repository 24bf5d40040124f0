/*
 * Builds the line that names the model a text would go to, and falls back to the model's id when
 * its display name is empty.
 */
#include "viewmodels/ModelNote.h"

#include "models/ProviderID.h"
#include "viewmodels/AISidebarController.h"

namespace nuvex {

std::string modelNote(const std::optional<AIModel>& model) {
    if (!model) return AISidebarController::noModelText();
    const std::string name = model->displayName.empty() ? model->id : model->displayName;
    return "Model: " + name + " (" + std::string(displayName(model->provider)) + ")";
}

}  // namespace nuvex
