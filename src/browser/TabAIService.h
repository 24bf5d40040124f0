#pragma once

#include "ai/AIService.h"
#include "browser/AIRunner.h"

namespace nuvex {

class Tab;

// A tab's own AI runner: the engine's runner, which the tab stops whenever a navigation starts and
// the AI side panel drives.
class TabAIService final : public AIRunner {
public:
    explicit TabAIService(AIService::ClientFactory clients = AIService::defaultClientFactory())
        : service_(std::move(clients)) {}

    void cancel() override { service_.cancel(); }
    AIService& service() { return service_; }

    // The runner of `tab`; null when the tab was made with another kind of runner.
    static AIService* of(Tab& tab);

private:
    AIService service_;
};

}  // namespace nuvex
