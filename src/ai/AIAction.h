#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "content/PageContext.h"

namespace nuvex {

// The assistant's actions on the page in a tab. The raw value of each is its name.
enum class AIAction { summarize, keyPoints, explainSelection, translate, rewrite, ask };

inline constexpr std::array<AIAction, 6> kAllAIActions = {AIAction::summarize,        AIAction::keyPoints,
                                                          AIAction::explainSelection, AIAction::translate,
                                                          AIAction::rewrite,          AIAction::ask};

std::string_view rawValue(AIAction action);
// Exact, case-sensitive.
std::optional<AIAction> aiActionFromRawValue(std::string_view text);

// The system prompt of every request that carries page content.
extern const std::string_view kPageAssistantSystemPrompt;
// The system prompt of a request about a short selected passage.
extern const std::string_view kSelectionSystemPrompt;

struct SelectionPrompt {
    std::string system;
    std::string user;

    friend bool operator==(const SelectionPrompt&, const SelectionPrompt&) = default;
};

// The page's title, address and Markdown between untrusted-data markers.
std::string contentBlock(const PageContext& page);

// The action's instruction followed by the page block. `extra` is the question for `ask`, the target
// language for `translate` and the passage for `explainSelection` when the page has no selection.
std::string userPrompt(AIAction action, const PageContext& page, const std::optional<std::string>& extra);

// A prompt about a short selected passage; `language` is used by `translate`.
SelectionPrompt selectionPrompt(AIAction action, std::string_view selectedText, std::string_view language);

}  // namespace nuvex

namespace nuvex::json {
template <>
struct EnumStrings<AIAction> {
    static constexpr std::pair<AIAction, std::string_view> table[] = {
        {AIAction::summarize, "summarize"},
        {AIAction::keyPoints, "keyPoints"},
        {AIAction::explainSelection, "explainSelection"},
        {AIAction::translate, "translate"},
        {AIAction::rewrite, "rewrite"},
        {AIAction::ask, "ask"}};
};
}  // namespace nuvex::json
