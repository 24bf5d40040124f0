#pragma once

#include <vector>

#include "models/AIModel.h"
#include "models/ProviderID.h"

namespace nuvex {

// The models that ship with the program: one list per built-in provider, compiled in.
//
// Each list is built on its first read, at most once even under concurrent first reads, and is
// immutable afterwards. Row order matters: it breaks every tie in the catalog's queries.
class ModelCatalogData {
public:
    ModelCatalogData() = delete;

    static const std::vector<AIModel>& openai();
    static const std::vector<AIModel>& anthropic();
    static const std::vector<AIModel>& xai();
    static const std::vector<AIModel>& mistral();
    static const std::vector<AIModel>& gemini();
    static const std::vector<AIModel>& qwen();
    static const std::vector<AIModel>& deepseek();
    static const std::vector<AIModel>& kimi();
    static const std::vector<AIModel>& perplexity();
    static const std::vector<AIModel>& together();
    static const std::vector<AIModel>& deepinfra();
    static const std::vector<AIModel>& cerebras();

    // The twelve lists joined in provider order.
    static const std::vector<AIModel>& all();
};

}  // namespace nuvex
