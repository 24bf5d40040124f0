/*
 * Returns the AI service inside a tab's runner when it is a TabAIService, else null.
 */
#include "browser/TabAIService.h"

#include "browser/Tab.h"

namespace nuvex {

AIService* TabAIService::of(Tab& tab) {
    auto* runner = dynamic_cast<TabAIService*>(&tab.ai());
    return runner ? &runner->service() : nullptr;
}

}  // namespace nuvex
