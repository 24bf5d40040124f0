#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "services/ModelCatalog.h"
#include "services/ModelCatalogData.h"

namespace nuvex {
namespace {

using Ids = std::set<std::string>;
using ListGetter = const std::vector<AIModel>& (*)();

// Parameter profiles by letter, each written as the names of its true flags.
ParameterSupport profileFor(char letter) {
    static const std::map<char, std::vector<std::string>> flags = {
        {'A', {"usesMaxCompletionTokens", "reasoningEffort"}},
        {'B', {"temperature", "topP", "frequencyPenalty", "presencePenalty", "usesMaxCompletionTokens"}},
        {'C', {"temperature", "topP", "frequencyPenalty", "presencePenalty"}},
        {'D', {"thinkingToggle"}},
        {'E', {}},
        {'F', {"temperature", "topP", "thinkingToggle"}},
        {'G', {"temperature", "topP", "reasoningEffort"}},
        {'H', {"temperature", "topP"}},
        {'I', {"temperature", "topP", "frequencyPenalty", "presencePenalty", "reasoningEffort"}},
        {'J', {"temperature", "topP", "requiresStreaming"}},
        {'K', {"temperature", "topP", "reasoningEffort", "thinkingToggle"}},
        {'L', {"usesMaxCompletionTokens"}},
        {'M', {"usesMaxCompletionTokens", "thinkingToggle"}},
        {'N', {"temperature", "topP", "frequencyPenalty", "presencePenalty", "requiresStreaming"}},
        {'O',
         {"temperature", "topP", "frequencyPenalty", "presencePenalty", "usesMaxCompletionTokens",
          "reasoningEffort"}},
    };
    ParameterSupport p;
    for (const auto& f : flags.at(letter)) {
        if (f == "temperature")
            p.temperature = true;
        else if (f == "topP")
            p.topP = true;
        else if (f == "frequencyPenalty")
            p.frequencyPenalty = true;
        else if (f == "presencePenalty")
            p.presencePenalty = true;
        else if (f == "usesMaxCompletionTokens")
            p.usesMaxCompletionTokens = true;
        else if (f == "reasoningEffort")
            p.reasoningEffort = true;
        else if (f == "thinkingToggle")
            p.thinkingToggle = true;
        else if (f == "requiresStreaming")
            p.requiresStreaming = true;
        else
            ADD_FAILURE() << f;
    }
    return p;
}

std::string capsLetters(const ModelCapabilities& c) {
    std::string s;
    if (c.vision) s += 'v';
    if (c.tools) s += 't';
    if (c.reasoning) s += 'r';
    if (c.streaming) s += 's';
    if (c.jsonMode) s += 'j';
    if (c.citations) s += 'c';
    return s;
}

Ids allBut(const std::vector<std::string>& ids, const Ids& excluded) {
    Ids out;
    for (const auto& id : ids)
        if (!excluded.contains(id)) out.insert(id);
    return out;
}

Ids range(const std::vector<std::string>& ids, std::size_t firstRow, std::size_t lastRow) {
    return Ids(ids.begin() + static_cast<std::ptrdiff_t>(firstRow - 1),
               ids.begin() + static_cast<std::ptrdiff_t>(lastRow));
}

Ids withPrefix(const std::vector<std::string>& ids, const std::string& prefix) {
    Ids out;
    for (const auto& id : ids)
        if (id.starts_with(prefix)) out.insert(id);
    return out;
}

Ids join(std::initializer_list<Ids> sets) {
    Ids out;
    for (const auto& s : sets) out.insert(s.begin(), s.end());
    return out;
}

// The rules that fix every row's flags, one entry per list.
struct ListRules {
    ListRules(ProviderID p, ListGetter getter) : provider(p), rows(getter) {}

    ProviderID provider;
    ListGetter rows;
    std::vector<std::string> ids;
    Ids recommended;
    Ids legacy;
    std::map<char, Ids> profiles;  // must partition the list
    std::map<char, Ids>
        capabilities;  // 'v', 't', 'r', 'j', 'c': exactly these rows have it; 's' is on every row
    Ids withoutMaxOutput;
    Ids withoutPricing;
};

std::vector<ListRules> listRules() {
    std::vector<ListRules> lists;

    {
        ListRules l{ProviderID::openai, &ModelCatalogData::openai};
        l.ids = {"gpt-5.6-sol",
                 "gpt-5.6-terra",
                 "gpt-5.6-luna",
                 "chat-latest",
                 "gpt-5.5",
                 "gpt-5.4",
                 "gpt-5.4-mini",
                 "gpt-5.4-nano",
                 "gpt-5.3-chat-latest",
                 "gpt-5.2",
                 "gpt-5.2-chat-latest",
                 "gpt-5.1",
                 "gpt-5",
                 "gpt-5-mini",
                 "gpt-5-nano",
                 "o3",
                 "o4-mini",
                 "o3-mini",
                 "o1",
                 "gpt-4.1",
                 "gpt-4.1-mini",
                 "gpt-4.1-nano",
                 "gpt-4o",
                 "gpt-4o-mini",
                 "gpt-4-turbo",
                 "gpt-4",
                 "gpt-3.5-turbo"};
        l.recommended = range(l.ids, 1, 2);
        l.legacy = range(l.ids, 18, 27);
        Ids a = join({range(l.ids, 1, 3), range(l.ids, 5, 8), range(l.ids, 10, 10), range(l.ids, 12, 19)});
        l.profiles = {{'A', a},
                      {'B', {"chat-latest", "gpt-5.3-chat-latest", "gpt-5.2-chat-latest"}},
                      {'C', range(l.ids, 20, 27)}};
        l.capabilities = {{'t', allBut(l.ids, {})},
                          {'j', allBut(l.ids, {"gpt-4"})},
                          {'v', allBut(l.ids, {"o3-mini", "gpt-4", "gpt-3.5-turbo"})},
                          {'r', a},
                          {'c', {}}};
        l.withoutMaxOutput = {"chat-latest", "gpt-5.5", "gpt-5.4-mini", "gpt-5.4-nano",
                              "gpt-5.3-chat-latest"};
        l.withoutPricing = {"gpt-5.3-chat-latest"};
        lists.push_back(l);
    }
    {
        ListRules l{ProviderID::anthropic, &ModelCatalogData::anthropic};
        l.ids = {"claude-opus-5",
                 "claude-sonnet-5",
                 "claude-fable-5",
                 "claude-opus-4-8",
                 "claude-opus-4-7",
                 "claude-opus-4-6",
                 "claude-sonnet-4-6",
                 "claude-haiku-4-5-20251001",
                 "claude-opus-4-5-20251101",
                 "claude-sonnet-4-5-20250929",
                 "claude-opus-4-1-20250805"};
        l.recommended = range(l.ids, 1, 2);
        l.legacy = range(l.ids, 9, 11);
        Ids d = {"claude-opus-5", "claude-sonnet-5", "claude-opus-4-8", "claude-opus-4-7"};
        l.profiles = {
            {'D', d}, {'E', {"claude-fable-5"}}, {'F', allBut(l.ids, join({d, {"claude-fable-5"}}))}};
        for (char c : std::string("vtrj")) l.capabilities[c] = allBut(l.ids, {});
        l.capabilities['c'] = {};
        lists.push_back(l);
    }
    {
        ListRules l{ProviderID::xai, &ModelCatalogData::xai};
        l.ids = {"grok-4.5", "grok-4.3", "grok-4.20", "grok-4.20-non-reasoning", "grok-code-fast-1"};
        l.recommended = {"grok-4.5", "grok-code-fast-1"};
        l.profiles = {{'G', {"grok-4.5", "grok-4.3"}},
                      {'H', {"grok-4.20", "grok-4.20-non-reasoning", "grok-code-fast-1"}}};
        for (char c : std::string("vtj")) l.capabilities[c] = allBut(l.ids, {});
        l.capabilities['r'] = allBut(l.ids, {"grok-4.20-non-reasoning"});
        l.capabilities['c'] = {};
        l.withoutMaxOutput = allBut(l.ids, {});
        lists.push_back(l);
    }
    {
        ListRules l{ProviderID::mistral, &ModelCatalogData::mistral};
        l.ids = {"mistral-medium-latest", "mistral-large-latest",    "mistral-small-latest",
                 "codestral-latest",      "ministral-14b-latest",    "ministral-8b-latest",
                 "ministral-3b-latest",   "magistral-medium-latest", "devstral-latest",
                 "open-mistral-nemo"};
        l.recommended = range(l.ids, 1, 3);
        l.legacy = range(l.ids, 8, 10);
        Ids i = {"mistral-medium-latest", "mistral-small-latest"};
        l.profiles = {{'I', i}, {'C', allBut(l.ids, i)}};
        l.capabilities = {{'v', join({i, {"mistral-large-latest"}, withPrefix(l.ids, "ministral-")})},
                          {'t', allBut(l.ids, {})},
                          {'r', join({i, {"magistral-medium-latest"}})},
                          {'j', allBut(l.ids, {})},
                          {'c', {}}};
        l.withoutMaxOutput = allBut(l.ids, {});
        lists.push_back(l);
    }
    {
        ListRules l{ProviderID::gemini, &ModelCatalogData::gemini};
        l.ids = {"gemini-3.6-flash",         "gemini-3.5-flash",
                 "gemini-3.5-flash-lite",    "gemini-3.1-pro-preview",
                 "gemini-3.1-flash-lite",    "gemini-2.5-pro",
                 "gemini-2.5-flash",         "gemini-2.5-flash-lite",
                 "gemini-pro-latest",        "gemini-flash-latest",
                 "gemini-flash-lite-latest", "gemini-3-flash-preview",
                 "gemma-4-26b-a4b-it",       "gemma-4-31b-it"};
        l.recommended = {"gemini-3.6-flash", "gemini-3.5-flash-lite", "gemini-3.1-pro-preview"};
        Ids gemini = withPrefix(l.ids, "gemini-");
        EXPECT_EQ(gemini.size(), 12u);
        l.profiles = {{'G', gemini}, {'H', withPrefix(l.ids, "gemma-")}};
        for (char c : std::string("vtr")) l.capabilities[c] = gemini;
        l.capabilities['j'] = allBut(l.ids, {});
        l.capabilities['c'] = {};
        l.withoutPricing = join({{"gemini-pro-latest", "gemini-flash-latest", "gemini-flash-lite-latest"},
                                 withPrefix(l.ids, "gemma-")});
        lists.push_back(l);
    }
    {
        ListRules l{ProviderID::qwen, &ModelCatalogData::qwen};
        l.ids = {"qwen3.7-max",
                 "qwen3.7-plus",
                 "qwen3.7-flash",
                 "qwen3.6-plus",
                 "qwen3.6-flash",
                 "qwen3.5-plus",
                 "qwen3.5-flash",
                 "qwen-max",
                 "qwen-plus",
                 "qwen-turbo",
                 "qwen-flash",
                 "qwen3-coder-plus",
                 "qwen3-coder-flash",
                 "qwen3-coder-next",
                 "qwen3-coder-480b-a35b-instruct",
                 "qwen3-vl-plus",
                 "qwen3-vl-flash",
                 "qwen3-vl-235b-a22b-instruct",
                 "qwen3-vl-235b-a22b-thinking",
                 "qvq-max",
                 "qwq-plus",
                 "qwen3.5-397b-a17b",
                 "qwen3.5-122b-a10b",
                 "qwen3.5-35b-a3b",
                 "qwen3-235b-a22b-instruct-2507",
                 "qwen3-235b-a22b-thinking-2507",
                 "qwen3-next-80b-a3b-instruct",
                 "qwen3-next-80b-a3b-thinking",
                 "deepseek-v4-pro",
                 "deepseek-v4-flash",
                 "glm-5.2",
                 "kimi-k2.7-code"};
        l.recommended = range(l.ids, 1, 3);
        l.legacy = {"qwen-turbo"};
        Ids j = {"qvq-max", "qwq-plus"};
        Ids h = {"qwen3-coder-plus",
                 "qwen3-coder-flash",
                 "qwen3-coder-next",
                 "qwen3-coder-480b-a35b-instruct",
                 "qwen3-vl-235b-a22b-instruct",
                 "qwen3-vl-235b-a22b-thinking",
                 "qwen3-235b-a22b-instruct-2507",
                 "qwen3-235b-a22b-thinking-2507",
                 "qwen3-next-80b-a3b-instruct",
                 "qwen3-next-80b-a3b-thinking"};
        l.profiles = {{'J', j}, {'H', h}, {'F', allBut(l.ids, join({j, h}))}};
        l.capabilities = {
            {'j', allBut(l.ids, {})},
            {'t', allBut(l.ids, {"qvq-max"})},
            {'r', allBut(l.ids, {"qwen3-coder-plus", "qwen3-coder-flash", "qwen3-coder-next",
                                 "qwen3-coder-480b-a35b-instruct", "qwen3-vl-235b-a22b-instruct",
                                 "qwen3-235b-a22b-instruct-2507", "qwen3-next-80b-a3b-instruct"})},
            {'v',
             {"qwen3.7-plus", "qwen3.7-flash", "qwen3.6-plus", "qwen3.6-flash", "qwen3.5-plus",
              "qwen3.5-flash", "qwen3-vl-plus", "qwen3-vl-flash", "qwen3-vl-235b-a22b-instruct",
              "qwen3-vl-235b-a22b-thinking", "qvq-max"}},
            {'c', {}}};
        l.withoutMaxOutput =
            allBut(l.ids, {"qwen3.7-plus", "qwen3.7-flash", "qwen3-vl-plus", "qwen3-vl-flash"});
        l.withoutPricing = allBut(l.ids, range(l.ids, 1, 3));
        lists.push_back(l);
    }
    {
        ListRules l{ProviderID::deepseek, &ModelCatalogData::deepseek};
        l.ids = {"deepseek-v4-flash", "deepseek-v4-pro"};
        l.recommended = allBut(l.ids, {});
        l.profiles = {{'K', allBut(l.ids, {})}};
        for (char c : std::string("trj")) l.capabilities[c] = allBut(l.ids, {});
        l.capabilities['v'] = {};
        l.capabilities['c'] = {};
        lists.push_back(l);
    }
    {
        ListRules l{ProviderID::kimi, &ModelCatalogData::kimi};
        l.ids = {"kimi-k3",
                 "kimi-k2.7-code",
                 "kimi-k2.7-code-highspeed",
                 "kimi-k2.6",
                 "kimi-k2.5",
                 "moonshot-v1-8k",
                 "moonshot-v1-32k",
                 "moonshot-v1-128k",
                 "moonshot-v1-auto",
                 "moonshot-v1-8k-vision-preview",
                 "moonshot-v1-32k-vision-preview",
                 "moonshot-v1-128k-vision-preview"};
        l.recommended = {"kimi-k3", "kimi-k2.7-code"};
        Ids moonshot = withPrefix(l.ids, "moonshot-v1-");
        Ids kimi = withPrefix(l.ids, "kimi-");
        l.legacy = moonshot;
        l.profiles = {{'A', {"kimi-k3"}},
                      {'L', {"kimi-k2.7-code", "kimi-k2.7-code-highspeed"}},
                      {'M', {"kimi-k2.6", "kimi-k2.5"}},
                      {'C', moonshot}};
        l.capabilities = {{'v', join({kimi,
                                      {"moonshot-v1-8k-vision-preview", "moonshot-v1-32k-vision-preview",
                                       "moonshot-v1-128k-vision-preview"}})},
                          {'t', allBut(l.ids, {})},
                          {'r', kimi},
                          {'j', allBut(l.ids, {})},
                          {'c', {}}};
        l.withoutMaxOutput = allBut(l.ids, {"kimi-k3"});
        l.withoutPricing = {"moonshot-v1-auto"};
        lists.push_back(l);
    }
    {
        ListRules l{ProviderID::perplexity, &ModelCatalogData::perplexity};
        l.ids = {"sonar", "sonar-pro", "sonar-reasoning-pro", "sonar-deep-research"};
        l.recommended = {"sonar", "sonar-pro"};
        l.profiles = {{'H', {"sonar", "sonar-pro"}}, {'G', {"sonar-reasoning-pro", "sonar-deep-research"}}};
        l.capabilities = {{'v', {}},
                          {'t', {}},
                          {'r', {"sonar-reasoning-pro", "sonar-deep-research"}},
                          {'j', allBut(l.ids, {})},
                          {'c', allBut(l.ids, {})}};
        l.withoutMaxOutput = {"sonar-reasoning-pro", "sonar-deep-research"};
        lists.push_back(l);
    }
    {
        ListRules l{ProviderID::together, &ModelCatalogData::together};
        l.ids = {"moonshotai/Kimi-K3",
                 "moonshotai/Kimi-K2.7-Code",
                 "moonshotai/Kimi-K2.6",
                 "deepseek-ai/DeepSeek-V4-Pro",
                 "zai-org/GLM-5.2",
                 "Qwen/Qwen3.7-Max",
                 "Qwen/Qwen3.7-Plus",
                 "Qwen/Qwen3.6-Plus",
                 "Qwen/Qwen3.5-9B",
                 "meta-llama/Llama-3.3-70B-Instruct-Turbo",
                 "openai/gpt-oss-120b",
                 "openai/gpt-oss-20b",
                 "nvidia/nemotron-3-ultra-550b-a55b",
                 "MiniMaxAI/MiniMax-M3",
                 "thinkingmachines/Inkling"};
        l.recommended = {"moonshotai/Kimi-K3", "deepseek-ai/DeepSeek-V4-Pro", "openai/gpt-oss-120b"};
        Ids n = withPrefix(l.ids, "Qwen/");
        Ids i = withPrefix(l.ids, "openai/gpt-oss-");
        EXPECT_EQ(n.size(), 4u);
        l.profiles = {{'N', n}, {'I', i}, {'C', allBut(l.ids, join({n, i}))}};
        l.capabilities = {{'v', {}},
                          {'t', allBut(l.ids, {})},
                          {'r', allBut(l.ids, {"Qwen/Qwen3.7-Plus", "Qwen/Qwen3.6-Plus",
                                               "meta-llama/Llama-3.3-70B-Instruct-Turbo"})},
                          {'j', allBut(l.ids, {})},
                          {'c', {}}};
        l.withoutMaxOutput = allBut(l.ids, {});
        lists.push_back(l);
    }
    {
        ListRules l{ProviderID::deepinfra, &ModelCatalogData::deepinfra};
        l.ids = {"anthropic/claude-fable-5",
                 "anthropic/claude-opus-5",
                 "anthropic/claude-sonnet-5",
                 "anthropic/claude-opus-4-8",
                 "anthropic/claude-haiku-4-5",
                 "google/gemini-3.1-pro",
                 "google/gemini-3.5-flash",
                 "google/gemini-3.1-flash-lite",
                 "google/gemini-2.5-pro",
                 "google/gemini-2.5-flash",
                 "deepseek-ai/DeepSeek-V4-Pro",
                 "deepseek-ai/DeepSeek-V4-Flash",
                 "deepseek-ai/DeepSeek-V3.1",
                 "deepseek-ai/DeepSeek-R1-0528",
                 "moonshotai/Kimi-K2.7-Code",
                 "moonshotai/Kimi-K2.6",
                 "moonshotai/Kimi-K2.5",
                 "zai-org/GLM-5.2",
                 "zai-org/GLM-4.7",
                 "Qwen/Qwen3.7-Max",
                 "Qwen/Qwen3.5-397B-A17B",
                 "Qwen/Qwen3-235B-A22B-Instruct-2507",
                 "Qwen/Qwen3-235B-A22B-Thinking-2507",
                 "Qwen/Qwen3-Coder-480B-A35B-Instruct-Turbo",
                 "Qwen/Qwen3-VL-235B-A22B-Instruct",
                 "meta-llama/Llama-4-Maverick-17B-128E-Instruct-FP8",
                 "meta-llama/Llama-4-Scout-17B-16E-Instruct",
                 "meta-llama/Llama-3.3-70B-Instruct-Turbo",
                 "meta-llama/Meta-Llama-3.1-8B-Instruct-Turbo",
                 "openai/gpt-oss-120b",
                 "openai/gpt-oss-20b",
                 "MiniMaxAI/MiniMax-M3",
                 "nvidia/NVIDIA-Nemotron-3-Ultra-550B-A55B",
                 "mistralai/Mistral-Small-3.2-24B-Instruct-2506"};
        l.recommended = {"deepseek-ai/DeepSeek-V4-Pro", "deepseek-ai/DeepSeek-V4-Flash", "zai-org/GLM-5.2",
                         "openai/gpt-oss-120b"};
        Ids anthropic = withPrefix(l.ids, "anthropic/");
        Ids google = withPrefix(l.ids, "google/");
        Ids i = withPrefix(l.ids, "openai/gpt-oss-");
        EXPECT_EQ(anthropic.size(), 5u);
        EXPECT_EQ(google.size(), 5u);
        Ids h = join({anthropic, google});
        l.profiles = {{'H', h},
                      {'N', {"moonshotai/Kimi-K2.5"}},
                      {'I', i},
                      {'C', allBut(l.ids, join({h, i, {"moonshotai/Kimi-K2.5"}}))}};
        Ids vtrsj = allBut(std::vector<std::string>(h.begin(), h.end()), {"google/gemini-3.1-flash-lite"});
        Ids vtsj = {"google/gemini-3.1-flash-lite", "Qwen/Qwen3-VL-235B-A22B-Instruct",
                    "meta-llama/Llama-4-Maverick-17B-128E-Instruct-FP8",
                    "meta-llama/Llama-4-Scout-17B-16E-Instruct",
                    "mistralai/Mistral-Small-3.2-24B-Instruct-2506"};
        Ids tsj = {"deepseek-ai/DeepSeek-V4-Flash", "Qwen/Qwen3-235B-A22B-Instruct-2507",
                   "Qwen/Qwen3-Coder-480B-A35B-Instruct-Turbo", "meta-llama/Llama-3.3-70B-Instruct-Turbo",
                   "meta-llama/Meta-Llama-3.1-8B-Instruct-Turbo"};
        Ids rs = {"deepseek-ai/DeepSeek-R1-0528"};
        Ids trsj = allBut(l.ids, join({vtrsj, vtsj, tsj, rs}));
        EXPECT_EQ(trsj.size(), 14u);
        l.capabilities = {{'v', join({vtrsj, vtsj})},
                          {'t', join({vtrsj, vtsj, tsj, trsj})},
                          {'r', join({vtrsj, rs, trsj})},
                          {'j', allBut(l.ids, rs)},
                          {'c', {}}};
        l.withoutMaxOutput = allBut(l.ids, {});
        lists.push_back(l);
    }
    {
        ListRules l{ProviderID::cerebras, &ModelCatalogData::cerebras};
        l.ids = {"gpt-oss-120b", "gemma-4-31b", "zai-glm-4.7"};
        l.recommended = {"gpt-oss-120b"};
        l.legacy = {"zai-glm-4.7"};
        l.profiles = {{'O', allBut(l.ids, {})}};
        for (char c : std::string("trj")) l.capabilities[c] = allBut(l.ids, {});
        l.capabilities['v'] = {"gemma-4-31b"};
        l.capabilities['c'] = {};
        lists.push_back(l);
    }
    return lists;
}

TEST(ModelCatalogData, SizesAndCountsMatchTheTable) {
    struct Counts {
        ProviderID provider;
        ListGetter rows;
        std::size_t total, recommended, legacy, withoutMaxOutput, withoutPricing;
    };
    const Counts expected[] = {
        {ProviderID::openai, &ModelCatalogData::openai, 27, 2, 10, 5, 1},
        {ProviderID::anthropic, &ModelCatalogData::anthropic, 11, 2, 3, 0, 0},
        {ProviderID::xai, &ModelCatalogData::xai, 5, 2, 0, 5, 0},
        {ProviderID::mistral, &ModelCatalogData::mistral, 10, 3, 3, 10, 0},
        {ProviderID::gemini, &ModelCatalogData::gemini, 14, 3, 0, 0, 5},
        {ProviderID::qwen, &ModelCatalogData::qwen, 32, 3, 1, 28, 29},
        {ProviderID::deepseek, &ModelCatalogData::deepseek, 2, 2, 0, 0, 0},
        {ProviderID::kimi, &ModelCatalogData::kimi, 12, 2, 7, 11, 1},
        {ProviderID::perplexity, &ModelCatalogData::perplexity, 4, 2, 0, 2, 0},
        {ProviderID::together, &ModelCatalogData::together, 15, 3, 0, 15, 0},
        {ProviderID::deepinfra, &ModelCatalogData::deepinfra, 34, 4, 0, 34, 0},
        {ProviderID::cerebras, &ModelCatalogData::cerebras, 3, 1, 1, 0, 0},
    };
    auto count = [](const std::vector<AIModel>& rows, auto predicate) {
        return static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), predicate));
    };
    auto tally = [&](const std::vector<AIModel>& rows) {
        return std::vector<std::size_t>{rows.size(),
                                        count(rows, [](const AIModel& m) { return m.isRecommended; }),
                                        count(rows, [](const AIModel& m) { return m.isLegacy; }),
                                        count(rows, [](const AIModel& m) { return !m.maxOutputTokens; }),
                                        count(rows, [](const AIModel& m) { return !m.pricing; })};
    };

    const auto& all = ModelCatalogData::all();
    std::vector<AIModel> joined;
    std::vector<std::size_t> totals(5, 0);
    for (const auto& e : expected) {
        SCOPED_TRACE(std::string(rawValue(e.provider)));
        const auto& rows = e.rows();
        EXPECT_EQ(tally(rows), (std::vector<std::size_t>{e.total, e.recommended, e.legacy, e.withoutMaxOutput,
                                                         e.withoutPricing}));
        for (const auto& m : rows) EXPECT_EQ(m.provider, e.provider) << m.id;
        joined.insert(joined.end(), rows.begin(), rows.end());
        auto t = tally(rows);
        for (std::size_t i = 0; i < t.size(); ++i) totals[i] += t[i];
    }
    EXPECT_EQ(totals, (std::vector<std::size_t>{169, 29, 25, 110, 36}));
    EXPECT_EQ(tally(all), totals);
    EXPECT_EQ(all, joined) << "all() is the twelve lists joined in provider order";
    EXPECT_EQ(all.front().id, "gpt-5.6-sol");
    EXPECT_EQ(all.front().provider, ProviderID::openai);
    EXPECT_EQ(all.back().id, "zai-glm-4.7");
    EXPECT_EQ(all.back().provider, ProviderID::cerebras);

    std::set<std::pair<ProviderID, std::string>> keys;
    for (const auto& m : all) {
        EXPECT_FALSE(m.isRecommended && m.isLegacy) << m.id;
        EXPECT_NE(m.provider, ProviderID::custom) << m.id;
        EXPECT_FALSE(m.customBaseURL.has_value()) << m.id;
        EXPECT_TRUE(keys.emplace(m.provider, m.id).second) << "duplicate " << m.id;
    }
}

TEST(ModelCatalogData, EveryRowFollowsItsListsRules) {
    std::set<std::vector<bool>> distinctProfiles;
    for (const auto& l : listRules()) {
        SCOPED_TRACE(std::string(rawValue(l.provider)));
        const auto& rows = l.rows();
        std::vector<std::string> ids;
        for (const auto& m : rows) ids.push_back(m.id);
        ASSERT_EQ(ids, l.ids);

        for (const auto& m : rows) {
            SCOPED_TRACE(m.id);
            EXPECT_EQ(m.isRecommended, l.recommended.contains(m.id));
            EXPECT_EQ(m.isLegacy, l.legacy.contains(m.id));
            EXPECT_EQ(!m.maxOutputTokens, l.withoutMaxOutput.contains(m.id));
            EXPECT_EQ(!m.pricing, l.withoutPricing.contains(m.id));

            int profilesHolding = 0;
            for (const auto& [letter, members] : l.profiles) {
                if (!members.contains(m.id)) continue;
                ++profilesHolding;
                EXPECT_EQ(m.parameterSupport, profileFor(letter)) << "profile " << letter;
            }
            EXPECT_EQ(profilesHolding, 1);

            EXPECT_TRUE(m.capabilities.streaming);
            std::string expectedCaps;
            for (char c : std::string("vtrsjc"))
                if (c == 's' || l.capabilities.at(c).contains(m.id)) expectedCaps += c;
            EXPECT_EQ(capsLetters(m.capabilities), expectedCaps);

            const auto& p = m.parameterSupport;
            distinctProfiles.insert({p.temperature, p.topP, p.frequencyPenalty, p.presencePenalty,
                                     p.usesMaxCompletionTokens, p.reasoningEffort, p.thinkingToggle,
                                     p.requiresStreaming});
        }
    }
    EXPECT_EQ(distinctProfiles.size(), 15u);
}

TEST(ModelCatalogData, ValuesFixedByListRules) {
    for (const auto& m : ModelCatalogData::gemini()) {
        bool gemma = m.id.starts_with("gemma-");
        EXPECT_EQ(m.contextWindow, gemma ? 262144 : 1048576) << m.id;
        EXPECT_EQ(m.maxOutputTokens, gemma ? 32768 : 65536) << m.id;
    }
    for (const auto& m : ModelCatalogData::cerebras()) {
        EXPECT_EQ(m.contextWindow, 131072) << m.id;
        EXPECT_EQ(m.maxOutputTokens, 40000) << m.id;
    }
    for (const auto& m : ModelCatalogData::qwen())
        EXPECT_EQ(m.maxOutputTokens.value_or(65536), 65536) << m.id;
    EXPECT_EQ(ModelCatalogData::kimi().front().maxOutputTokens, 131072);

    for (const auto& m : ModelCatalogData::perplexity()) {
        if (m.id != "sonar-reasoning-pro" && m.id != "sonar-deep-research") continue;
        EXPECT_EQ(m.contextWindow, 128000);
        EXPECT_EQ(m.pricing, (ModelPricing{2, 8}));
    }

    const auto& qwen = ModelCatalogData::qwen();
    std::vector<std::string> lastFour;
    for (auto it = qwen.end() - 4; it != qwen.end(); ++it) lastFour.push_back(it->displayName);
    EXPECT_EQ(lastFour,
              (std::vector<std::string>{"DeepSeek V4 Pro (DashScope)", "DeepSeek V4 Flash (DashScope)",
                                        "GLM 5.2 (DashScope)", "Kimi K2.7 Code (DashScope)"}));
    for (auto it = qwen.begin(); it != qwen.end() - 4; ++it)
        EXPECT_FALSE(it->displayName.ends_with("(DashScope)")) << it->id;

    // The catalog's cheapest Anthropic model depends on every other current Anthropic model costing
    // more per output token than its 5.
    for (const auto& m : ModelCatalogData::anthropic())
        if (!m.isLegacy && m.id != "claude-haiku-4-5-20251001") {
            EXPECT_GT(m.pricing->outputPerMTok, 5) << m.id;
        }
}

TEST(ModelCatalogData, RowsGivenInFull) {
    struct Row {
        ProviderID provider;
        std::size_t row;
        const char* id;
        const char* displayName;
        int contextWindow;
        std::optional<int> maxOutputTokens;
        const char* caps;
        std::optional<ModelPricing> pricing;
        char profile;
        const char* flags;
    };
    using P = ProviderID;
    const auto none = std::nullopt;
    auto price = [](double in, double out) { return std::optional<ModelPricing>(ModelPricing{in, out}); };
    // clang-format off
    const Row rows[] = {
        {P::openai, 1, "gpt-5.6-sol", "GPT-5.6 Sol", 1050000, 128000, "vtrsj", price(5, 30), 'A', "recommended"},
        {P::openai, 2, "gpt-5.6-terra", "GPT-5.6 Terra", 1050000, 128000, "vtrsj", price(2.5, 15), 'A', "recommended"},
        {P::openai, 4, "chat-latest", "ChatGPT Latest", 128000, none, "vtsj", price(5, 30), 'B', "-"},
        {P::openai, 9, "gpt-5.3-chat-latest", "GPT-5.3 Chat Latest", 128000, none, "vtsj", none, 'B', "-"},
        {P::openai, 11, "gpt-5.2-chat-latest", "GPT-5.2 Chat Latest", 128000, 16000, "vtsj", price(1.75, 14), 'B', "-"},
        {P::openai, 18, "o3-mini", "OpenAI o3-mini", 200000, 100000, "trsj", price(1.1, 4.4), 'A', "legacy"},
        {P::openai, 26, "gpt-4", "GPT-4", 8192, 8192, "ts", price(30, 60), 'C', "legacy"},
        {P::anthropic, 1, "claude-opus-5", "Claude Opus 5", 1000000, 128000, "vtrsj", price(5, 25), 'D', "recommended"},
        {P::anthropic, 2, "claude-sonnet-5", "Claude Sonnet 5", 1000000, 128000, "vtrsj", price(3, 15), 'D', "recommended"},
        {P::anthropic, 3, "claude-fable-5", "Claude Fable 5", 1000000, 128000, "vtrsj", price(10, 50), 'E', "-"},
        {P::anthropic, 6, "claude-opus-4-6", "Claude Opus 4.6", 1000000, 128000, "vtrsj", price(5, 25), 'F', "-"},
        {P::anthropic, 8, "claude-haiku-4-5-20251001", "Claude Haiku 4.5", 200000, 64000, "vtrsj", price(1, 5), 'F', "-"},
        {P::xai, 1, "grok-4.5", "Grok 4.5", 500000, none, "vtrsj", price(2, 6), 'G', "recommended"},
        {P::xai, 4, "grok-4.20-non-reasoning", "Grok 4.20 Non-Reasoning", 1000000, none, "vtsj", price(1.25, 2.5), 'H', "-"},
        {P::xai, 5, "grok-code-fast-1", "Grok Code Fast 1", 256000, none, "vtrsj", price(1, 2), 'H', "recommended"},
        {P::mistral, 1, "mistral-medium-latest", "Mistral Medium 3.5", 262144, none, "vtrsj", price(1.5, 7.5), 'I', "recommended"},
        {P::mistral, 2, "mistral-large-latest", "Mistral Large 3", 262144, none, "vtsj", price(0.5, 1.5), 'C', "recommended"},
        {P::mistral, 3, "mistral-small-latest", "Mistral Small 4", 262144, none, "vtrsj", price(0.15, 0.6), 'I', "recommended"},
        {P::mistral, 7, "ministral-3b-latest", "Ministral 3 3B", 131072, none, "vtsj", price(0.1, 0.1), 'C', "-"},
        {P::gemini, 1, "gemini-3.6-flash", "Gemini 3.6 Flash", 1048576, 65536, "vtrsj", price(1.5, 7.5), 'G', "recommended"},
        {P::gemini, 3, "gemini-3.5-flash-lite", "Gemini 3.5 Flash-Lite", 1048576, 65536, "vtrsj", price(0.3, 2.5), 'G', "recommended"},
        {P::gemini, 4, "gemini-3.1-pro-preview", "Gemini 3.1 Pro (Preview)", 1048576, 65536, "vtrsj", price(2, 12), 'G', "recommended"},
        {P::gemini, 13, "gemma-4-26b-a4b-it", "Gemma 4 26B", 262144, 32768, "sj", none, 'H', "-"},
        {P::qwen, 1, "qwen3.7-max", "Qwen3.7 Max", 1000000, none, "trsj", price(2.5, 7.5), 'F', "recommended"},
        {P::qwen, 2, "qwen3.7-plus", "Qwen3.7 Plus", 1000000, 65536, "vtrsj", price(0.32, 1.28), 'F', "recommended"},
        {P::qwen, 3, "qwen3.7-flash", "Qwen3.7 Flash", 1000000, 65536, "vtrsj", price(0.03, 0.13), 'F', "recommended"},
        {P::qwen, 10, "qwen-turbo", "Qwen Turbo", 1000000, none, "trsj", none, 'F', "legacy"},
        {P::qwen, 12, "qwen3-coder-plus", "Qwen3 Coder Plus", 1000000, none, "tsj", none, 'H', "-"},
        {P::qwen, 20, "qvq-max", "QVQ Max", 131072, none, "vrsj", none, 'J', "-"},
        {P::qwen, 21, "qwq-plus", "QwQ Plus", 131072, none, "trsj", none, 'J', "-"},
        {P::deepseek, 1, "deepseek-v4-flash", "DeepSeek V4 Flash", 1000000, 384000, "trsj", price(0.14, 0.28), 'K', "recommended"},
        {P::deepseek, 2, "deepseek-v4-pro", "DeepSeek V4 Pro", 1000000, 384000, "trsj", price(0.435, 0.87), 'K', "recommended"},
        {P::kimi, 1, "kimi-k3", "Kimi K3", 1048576, 131072, "vtrsj", price(3, 15), 'A', "recommended"},
        {P::kimi, 2, "kimi-k2.7-code", "Kimi K2.7 Code", 262144, none, "vtrsj", price(0.95, 4), 'L', "recommended"},
        {P::kimi, 3, "kimi-k2.7-code-highspeed", "Kimi K2.7 Code Highspeed", 262144, none, "vtrsj", price(1.9, 8), 'L', "-"},
        {P::kimi, 4, "kimi-k2.6", "Kimi K2.6", 262144, none, "vtrsj", price(0.95, 4), 'M', "-"},
        {P::kimi, 5, "kimi-k2.5", "Kimi K2.5", 262144, none, "vtrsj", price(0.6, 3), 'M', "-"},
        {P::perplexity, 1, "sonar", "Sonar", 128000, 128000, "sjc", price(1, 1), 'H', "recommended"},
        {P::perplexity, 2, "sonar-pro", "Sonar Pro", 200000, 8000, "sjc", price(3, 15), 'H', "recommended"},
        {P::together, 1, "moonshotai/Kimi-K3", "Kimi K3", 1000000, none, "trsj", price(3, 15), 'C', "recommended"},
        {P::together, 4, "deepseek-ai/DeepSeek-V4-Pro", "DeepSeek V4 Pro", 512000, none, "trsj", price(1.74, 3.48), 'C', "recommended"},
        {P::together, 6, "Qwen/Qwen3.7-Max", "Qwen3.7 Max", 1000000, none, "trsj", price(1.25, 3.75), 'N', "-"},
        {P::together, 7, "Qwen/Qwen3.7-Plus", "Qwen3.7 Plus", 1000000, none, "tsj", price(0.32, 1.28), 'N', "-"},
        {P::together, 8, "Qwen/Qwen3.6-Plus", "Qwen3.6 Plus", 1000000, none, "tsj", price(0.5, 3), 'N', "-"},
        {P::together, 9, "Qwen/Qwen3.5-9B", "Qwen3.5 9B", 262144, none, "trsj", price(0.17, 0.25), 'N', "-"},
        {P::together, 10, "meta-llama/Llama-3.3-70B-Instruct-Turbo", "Llama 3.3 70B Turbo", 131072, none, "tsj", price(1.04, 1.04), 'C', "-"},
        {P::together, 11, "openai/gpt-oss-120b", "GPT-OSS 120B", 131072, none, "trsj", price(0.15, 0.6), 'I', "recommended"},
        {P::deepinfra, 1, "anthropic/claude-fable-5", "Claude Fable 5", 1000000, none, "vtrsj", price(10, 50), 'H', "-"},
        {P::deepinfra, 11, "deepseek-ai/DeepSeek-V4-Pro", "DeepSeek V4 Pro", 1048576, none, "trsj", price(1.3, 2.6), 'C', "recommended"},
        {P::deepinfra, 12, "deepseek-ai/DeepSeek-V4-Flash", "DeepSeek V4 Flash", 1048576, none, "tsj", price(0.09, 0.18), 'C', "recommended"},
        {P::deepinfra, 14, "deepseek-ai/DeepSeek-R1-0528", "DeepSeek R1 0528", 163840, none, "rs", price(0.5, 2.15), 'C', "-"},
        {P::deepinfra, 17, "moonshotai/Kimi-K2.5", "Kimi K2.5", 262144, none, "trsj", price(0.45, 2.25), 'N', "-"},
        {P::deepinfra, 18, "zai-org/GLM-5.2", "GLM 5.2", 1048576, none, "trsj", price(0.75, 2.4), 'C', "recommended"},
        {P::deepinfra, 29, "meta-llama/Meta-Llama-3.1-8B-Instruct-Turbo", "Llama 3.1 8B Turbo", 131072, none, "tsj", price(0.02, 0.04), 'C', "-"},
        {P::deepinfra, 30, "openai/gpt-oss-120b", "GPT-OSS 120B", 131072, none, "trsj", price(0.037, 0.17), 'I', "recommended"},
        {P::cerebras, 1, "gpt-oss-120b", "GPT-OSS 120B", 131072, 40000, "trsj", price(0.35, 0.75), 'O', "recommended"},
        {P::cerebras, 2, "gemma-4-31b", "Gemma 4 31B", 131072, 40000, "vtrsj", price(0.99, 1.49), 'O', "-"},
        {P::cerebras, 3, "zai-glm-4.7", "GLM 4.7", 131072, 40000, "trsj", price(2.25, 2.75), 'O', "legacy"},
    };
    // clang-format on
    const std::map<ProviderID, ListGetter> lists = {
        {P::openai, &ModelCatalogData::openai},
        {P::anthropic, &ModelCatalogData::anthropic},
        {P::xai, &ModelCatalogData::xai},
        {P::mistral, &ModelCatalogData::mistral},
        {P::gemini, &ModelCatalogData::gemini},
        {P::qwen, &ModelCatalogData::qwen},
        {P::deepseek, &ModelCatalogData::deepseek},
        {P::kimi, &ModelCatalogData::kimi},
        {P::perplexity, &ModelCatalogData::perplexity},
        {P::together, &ModelCatalogData::together},
        {P::deepinfra, &ModelCatalogData::deepinfra},
        {P::cerebras, &ModelCatalogData::cerebras},
    };
    EXPECT_EQ(std::size(rows), 58u);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        const auto& list = lists.at(r.provider)();
        ASSERT_LE(r.row, list.size());
        const AIModel& m = list[r.row - 1];
        AIModel expected;
        expected.id = r.id;
        expected.provider = r.provider;
        expected.displayName = r.displayName;
        expected.contextWindow = r.contextWindow;
        expected.maxOutputTokens = r.maxOutputTokens;
        expected.pricing = r.pricing;
        expected.parameterSupport = profileFor(r.profile);
        expected.isLegacy = std::string(r.flags) == "legacy";
        expected.isRecommended = std::string(r.flags) == "recommended";
        expected.capabilities = m.capabilities;
        EXPECT_EQ(m, expected);
        EXPECT_EQ(capsLetters(m.capabilities), r.caps);
    }
}

TEST(ModelCatalogData, SharedIdentifiers) {
    std::map<std::string, std::vector<ProviderID>> providersById;
    for (const auto& m : ModelCatalogData::all()) providersById[m.id].push_back(m.provider);
    std::map<std::string, std::vector<ProviderID>> shared;
    for (const auto& [id, providers] : providersById)
        if (providers.size() > 1) shared[id] = providers;

    using P = ProviderID;
    const std::vector<P> togetherDeepInfra = {P::together, P::deepinfra};
    const std::map<std::string, std::vector<ProviderID>> expected = {
        {"deepseek-v4-pro", {P::qwen, P::deepseek}},
        {"deepseek-v4-flash", {P::qwen, P::deepseek}},
        {"kimi-k2.7-code", {P::qwen, P::kimi}},
        {"moonshotai/Kimi-K2.7-Code", togetherDeepInfra},
        {"moonshotai/Kimi-K2.6", togetherDeepInfra},
        {"deepseek-ai/DeepSeek-V4-Pro", togetherDeepInfra},
        {"zai-org/GLM-5.2", togetherDeepInfra},
        {"Qwen/Qwen3.7-Max", togetherDeepInfra},
        {"meta-llama/Llama-3.3-70B-Instruct-Turbo", togetherDeepInfra},
        {"openai/gpt-oss-120b", togetherDeepInfra},
        {"openai/gpt-oss-20b", togetherDeepInfra},
        {"MiniMaxAI/MiniMax-M3", togetherDeepInfra},
    };
    EXPECT_EQ(shared, expected);
}

TEST(ModelCatalogData, NotableRows) {
    const auto& all = ModelCatalogData::all();
    auto firstRecommended =
        std::find_if(all.begin(), all.end(), [](const AIModel& m) { return m.isRecommended; });
    EXPECT_EQ(firstRecommended->id, "gpt-5.6-sol");
    auto firstPlain = std::find_if(all.begin(), all.end(),
                                   [](const AIModel& m) { return !m.isLegacy && !m.capabilities.reasoning; });
    EXPECT_EQ(firstPlain->id, "chat-latest");

    std::vector<ProviderID> firstRowNotRecommended;
    for (auto p : builtInProviders()) {
        std::vector<AIModel> rows;
        for (const auto& m : all)
            if (m.provider == p) rows.push_back(m);
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const AIModel& m) { return m.isRecommended; }));
        if (!rows.front().isRecommended) firstRowNotRecommended.push_back(p);
    }
    EXPECT_EQ(firstRowNotRecommended, std::vector<ProviderID>{ProviderID::deepinfra});

    auto idsWhere = [&](auto predicate) {
        std::vector<std::string> ids;
        for (const auto& m : all)
            if (predicate(m)) ids.push_back(std::string(rawValue(m.provider)) + ":" + m.id);
        return ids;
    };
    EXPECT_EQ(idsWhere([](const AIModel& m) { return m.parameterSupport.requiresStreaming; }),
              (std::vector<std::string>{"qwen:qvq-max", "qwen:qwq-plus", "together:Qwen/Qwen3.7-Max",
                                        "together:Qwen/Qwen3.7-Plus", "together:Qwen/Qwen3.6-Plus",
                                        "together:Qwen/Qwen3.5-9B", "deepinfra:moonshotai/Kimi-K2.5"}));
    auto completionTokens =
        idsWhere([](const AIModel& m) { return m.parameterSupport.usesMaxCompletionTokens; });
    EXPECT_EQ(completionTokens.size(), 19u + 5u + 3u);
    for (const auto& key : completionTokens)
        EXPECT_TRUE(key.starts_with("openai:") || key.starts_with("kimi:kimi-") ||
                    key.starts_with("cerebras:"))
            << key;
    EXPECT_EQ(idsWhere([](const AIModel& m) { return m.capabilities.citations; }),
              (std::vector<std::string>{"perplexity:sonar", "perplexity:sonar-pro",
                                        "perplexity:sonar-reasoning-pro", "perplexity:sonar-deep-research"}));
    EXPECT_EQ(idsWhere([](const AIModel& m) { return m.parameterSupport == ParameterSupport{}; }),
              std::vector<std::string>{"anthropic:claude-fable-5"});
}

TEST(ModelCatalogData, BuiltOnceAndSharedAcrossThreadsAndCatalogs) {
    std::vector<const std::vector<AIModel>*> seen(8, nullptr);
    {
        std::vector<std::jthread> readers;
        for (std::size_t i = 0; i < seen.size(); ++i)
            readers.emplace_back([&seen, i] { seen[i] = &ModelCatalogData::all(); });
    }
    for (const auto* table : seen) {
        EXPECT_EQ(table, &ModelCatalogData::all());
        EXPECT_EQ(table->size(), 169u);
    }
    ModelCatalog first, second;
    EXPECT_EQ(&first.builtIn(), &ModelCatalogData::all());
    EXPECT_EQ(&second.builtIn(), &ModelCatalogData::all());
}

}  // namespace
}  // namespace nuvex
