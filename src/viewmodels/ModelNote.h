#pragma once

#include <optional>
#include <string>

#include "models/AIModel.h"

namespace nuvex {

// What a view that sends text to an AI model shows before it does: "Model: <name> (<provider>)",
// so the user sees who receives the text; the no-model text when there is none.
std::string modelNote(const std::optional<AIModel>& model);

}  // namespace nuvex
