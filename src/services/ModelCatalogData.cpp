/*
 * Builds the shipped model table: one function per provider adds rows through Rows, each row
 * giving an identifier, a display name, a context window, an optional output limit, capabilities,
 * an optional price, a parameter profile and a standing. Each provider's list is built on its
 * first request and kept in a function-local static, and all() joins them once, in a fixed
 * provider order, into a further static that ModelCatalog shares. caps() runs at compile time, so
 * a wrong capability letter stops the build instead of failing when the program runs.
 */
#include "services/ModelCatalogData.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace nuvex {

namespace {

// Rows::add turns this into the two booleans of AIModel, so a shipped row can be recommended or
// legacy but never both.
enum class Standing { normal, recommended, legacy };

// Capabilities as letters: v vision, t tools, r reasoning, s streaming, j jsonMode, c citations.
// Evaluated by the compiler, so building the table parses no text.
consteval ModelCapabilities caps(std::string_view letters) {
    // Starts from the type's own defaults; each letter only turns its capability on, never off, so
    // a repeated letter changes nothing.
    ModelCapabilities c;
    for (char letter : letters) {
        switch (letter) {
            case 'v':
                c.vision = true;
                break;
            case 't':
                c.tools = true;
                break;
            case 'r':
                c.reasoning = true;
                break;
            case 's':
                c.streaming = true;
                break;
            case 'j':
                c.jsonMode = true;
                break;
            case 'c':
                c.citations = true;
                break;
            // A space is accepted and skipped, so a string may separate its letters.
            case ' ':
                break;
            default:
                // A throw reached inside a consteval call means the call is not a constant
                // expression, so an unknown letter is a compile error at the row that uses it,
                // never an exception at run time.
                throw "unknown capability letter";
        }
    }
    return c;
}

// The fifteen parameter profiles that the built-in rows share.
namespace profile {
// Each profile names only the fields it turns on; the rest keep ParameterSupport's own defaults.
// Designated initialisers must follow the order in which the fields are declared, so a field added
// to a profile goes in that order. A sets usesMaxCompletionTokens and reasoningEffort only and is
// shared by the reasoning rows of the first table and by kimi-k3.
constexpr ParameterSupport A{.usesMaxCompletionTokens = true, .reasoningEffort = true};
// B is C with usesMaxCompletionTokens added; the three chat rows of the first table use it.
constexpr ParameterSupport B{.temperature = true,
                             .topP = true,
                             .frequencyPenalty = true,
                             .presencePenalty = true,
                             .usesMaxCompletionTokens = true};
// C, the four sampling controls alone, is the profile most rows share, across several providers.
constexpr ParameterSupport C{
    .temperature = true, .topP = true, .frequencyPenalty = true, .presencePenalty = true};
// D and E turn on no sampling control; E, with nothing set, is used by the claude-fable-5 row
// alone.
constexpr ParameterSupport D{.thinkingToggle = true};
constexpr ParameterSupport E{};
constexpr ParameterSupport F{.temperature = true, .topP = true, .thinkingToggle = true};
constexpr ParameterSupport G{.temperature = true, .topP = true, .reasoningEffort = true};
constexpr ParameterSupport H{.temperature = true, .topP = true};
constexpr ParameterSupport I{.temperature = true,
                             .topP = true,
                             .frequencyPenalty = true,
                             .presencePenalty = true,
                             .reasoningEffort = true};
// J and N add requiresStreaming to the sampling controls; only qvq-max and qwq-plus use J.
constexpr ParameterSupport J{.temperature = true, .topP = true, .requiresStreaming = true};
// K joins reasoningEffort with thinkingToggle and is used by the two deepseek rows only.
constexpr ParameterSupport K{
    .temperature = true, .topP = true, .reasoningEffort = true, .thinkingToggle = true};
constexpr ParameterSupport L{.usesMaxCompletionTokens = true};
constexpr ParameterSupport M{.usesMaxCompletionTokens = true, .thinkingToggle = true};
constexpr ParameterSupport N{.temperature = true,
                             .topP = true,
                             .frequencyPenalty = true,
                             .presencePenalty = true,
                             .requiresStreaming = true};
// O, with the most fields set, is used by the three rows of the last table only.
constexpr ParameterSupport O{.temperature = true,
                             .topP = true,
                             .frequencyPenalty = true,
                             .presencePenalty = true,
                             .usesMaxCompletionTokens = true,
                             .reasoningEffort = true};
}  // namespace profile

// Written as `none` where a row's output limit or price is unknown; it converts to an empty
// optional of either type.
constexpr std::nullopt_t none = std::nullopt;

// The second argument is the output price, the only one cheapestModel() compares: price(0.5, 4)
// compares as 4.
constexpr std::optional<ModelPricing> price(double inputPerMTok, double outputPerMTok) {
    return ModelPricing{inputPerMTok, outputPerMTok};
}

// Collects one provider's rows into a vector allocated once for exactly their number.
class Rows {
public:
    // The count only sizes the reservation, so a wrong count costs a reallocation, not a wrong
    // table; in each builder below it equals the number of add() calls.
    Rows(ProviderID provider, std::size_t count) : provider_(provider) { rows_.reserve(count); }

    // The standing defaults to normal, so most rows leave it out; the id and display name are
    // copied from the literals into strings.
    void add(const char* id, const char* displayName, int contextWindow, std::optional<int> maxOutputTokens,
             ModelCapabilities capabilities, std::optional<ModelPricing> pricing, ParameterSupport parameters,
             Standing standing = Standing::normal) {
        AIModel& m = rows_.emplace_back();
        m.id = id;
        m.provider = provider_;
        m.displayName = displayName;
        m.contextWindow = contextWindow;
        m.maxOutputTokens = maxOutputTokens;
        m.capabilities = capabilities;
        // An unpriced row keeps an empty optional, which priceKey() in ModelCatalog turns into
        // infinity.
        m.pricing = pricing;
        m.parameterSupport = parameters;
        // At most one of these two lines is true for a row, since a row has a single Standing.
        m.isLegacy = standing == Standing::legacy;
        m.isRecommended = standing == Standing::recommended;
        // Built-in rows carry no custom base URL.
        m.customBaseURL = std::nullopt;
    }

    // Moves the rows out, so it is called once, after the last add().
    std::vector<AIModel> take() { return std::move(rows_); }

private:
    ProviderID provider_;
    std::vector<AIModel> rows_;
};

using enum Standing;
using namespace profile;

// clang-format off

std::vector<AIModel> buildOpenAI() {
    Rows r(ProviderID::openai, 27);
    // The first recommended row of the first list joined, so with the shipped table this row is
    // what ModelCatalog::defaultModel() returns.
    r.add("gpt-5.6-sol", "GPT-5.6 Sol", 1050000, 128000, caps("vtrsj"), price(5, 30), A, recommended);
    r.add("gpt-5.6-terra", "GPT-5.6 Terra", 1050000, 128000, caps("vtrsj"), price(2.5, 15), A, recommended);
    r.add("gpt-5.6-luna", "GPT-5.6 Luna", 400000, 128000, caps("vtrsj"), price(0.5, 4), A);
    // The first row here without the r letter: because plain rows exist, cheapestModel() drops
    // every reasoning row, leaving chat-latest, gpt-5.3-chat-latest and gpt-5.2-chat-latest, and
    // the last wins at output 14 against 30 and an unpriced row.
    r.add("chat-latest", "ChatGPT Latest", 128000, none, caps("vtsj"), price(5, 30), B);
    r.add("gpt-5.5", "GPT-5.5", 1050000, none, caps("vtrsj"), price(5, 30), A);
    r.add("gpt-5.4", "GPT-5.4", 1050000, 128000, caps("vtrsj"), price(2.5, 15), A);
    r.add("gpt-5.4-mini", "GPT-5.4 mini", 400000, none, caps("vtrsj"), price(0.75, 4.5), A);
    r.add("gpt-5.4-nano", "GPT-5.4 nano", 400000, none, caps("vtrsj"), price(0.2, 1.25), A);
    r.add("gpt-5.3-chat-latest", "GPT-5.3 Chat Latest", 128000, none, caps("vtsj"), none, B);
    r.add("gpt-5.2", "GPT-5.2", 400000, 128000, caps("vtrsj"), price(1.75, 14), A);
    r.add("gpt-5.2-chat-latest", "GPT-5.2 Chat Latest", 128000, 16000, caps("vtsj"), price(1.75, 14), B);
    r.add("gpt-5.1", "GPT-5.1", 400000, 128000, caps("vtrsj"), price(1.25, 10), A);
    r.add("gpt-5", "GPT-5", 400000, 128000, caps("vtrsj"), price(1.25, 10), A);
    r.add("gpt-5-mini", "GPT-5 mini", 400000, 128000, caps("vtrsj"), price(0.25, 2), A);
    r.add("gpt-5-nano", "GPT-5 nano", 400000, 128000, caps("vtrsj"), price(0.05, 0.4), A);
    r.add("o3", "OpenAI o3", 200000, 100000, caps("vtrsj"), price(2, 8), A);
    r.add("o4-mini", "OpenAI o4-mini", 200000, 100000, caps("vtrsj"), price(1.1, 4.4), A);
    // Legacy rows sort after all others in models() and are never returned by cheapestModel().
    r.add("o3-mini", "OpenAI o3-mini", 200000, 100000, caps("trsj"), price(1.1, 4.4), A, legacy);
    r.add("o1", "OpenAI o1", 200000, 100000, caps("vtrsj"), price(15, 60), A, legacy);
    r.add("gpt-4.1", "GPT-4.1", 1047576, 32768, caps("vtsj"), price(2, 8), C, legacy);
    r.add("gpt-4.1-mini", "GPT-4.1 mini", 1047576, 32768, caps("vtsj"), price(0.4, 1.6), C, legacy);
    r.add("gpt-4.1-nano", "GPT-4.1 nano", 1047576, 32768, caps("vtsj"), price(0.1, 0.4), C, legacy);
    r.add("gpt-4o", "GPT-4o", 128000, 16384, caps("vtsj"), price(2.5, 10), C, legacy);
    r.add("gpt-4o-mini", "GPT-4o mini", 128000, 16384, caps("vtsj"), price(0.15, 0.6), C, legacy);
    r.add("gpt-4-turbo", "GPT-4 Turbo", 128000, 4096, caps("vtsj"), price(10, 30), C, legacy);
    r.add("gpt-4", "GPT-4", 8192, 8192, caps("ts"), price(30, 60), C, legacy);
    r.add("gpt-3.5-turbo", "GPT-3.5 Turbo", 16385, 4096, caps("tsj"), price(0.5, 1.5), C, legacy);
    return r.take();
}

std::vector<AIModel> buildAnthropic() {
    Rows r(ProviderID::anthropic, 11);
    // Every row of this table reasons, so cheapestModel() keeps them all and picks the non-legacy
    // row with the lowest output price: claude-haiku-4-5-20251001 at 5.
    r.add("claude-opus-5", "Claude Opus 5", 1000000, 128000, caps("vtrsj"), price(5, 25), D, recommended);
    r.add("claude-sonnet-5", "Claude Sonnet 5", 1000000, 128000, caps("vtrsj"), price(3, 15), D, recommended);
    r.add("claude-fable-5", "Claude Fable 5", 1000000, 128000, caps("vtrsj"), price(10, 50), E);
    r.add("claude-opus-4-8", "Claude Opus 4.8", 1000000, 128000, caps("vtrsj"), price(5, 25), D);
    r.add("claude-opus-4-7", "Claude Opus 4.7", 1000000, 128000, caps("vtrsj"), price(5, 25), D);
    r.add("claude-opus-4-6", "Claude Opus 4.6", 1000000, 128000, caps("vtrsj"), price(5, 25), F);
    r.add("claude-sonnet-4-6", "Claude Sonnet 4.6", 1000000, 64000, caps("vtrsj"), price(3, 15), F);
    r.add("claude-haiku-4-5-20251001", "Claude Haiku 4.5", 200000, 64000, caps("vtrsj"), price(1, 5), F);
    r.add("claude-opus-4-5-20251101", "Claude Opus 4.5", 200000, 64000, caps("vtrsj"), price(5, 25), F, legacy);
    r.add("claude-sonnet-4-5-20250929", "Claude Sonnet 4.5", 200000, 64000, caps("vtrsj"), price(3, 15), F, legacy);
    r.add("claude-opus-4-1-20250805", "Claude Opus 4.1", 200000, 32000, caps("vtrsj"), price(15, 75), F, legacy);
    return r.take();
}

std::vector<AIModel> buildXAI() {
    Rows r(ProviderID::xai, 5);
    // grok-code-fast-1 is recommended though listed last, so models() orders this table as
    // grok-4.5, grok-code-fast-1, then the other three in table order.
    r.add("grok-4.5", "Grok 4.5", 500000, none, caps("vtrsj"), price(2, 6), G, recommended);
    r.add("grok-4.3", "Grok 4.3", 256000, none, caps("vtrsj"), price(3, 15), G);
    r.add("grok-4.20", "Grok 4.20", 1000000, none, caps("vtrsj"), price(2, 6), H);
    r.add("grok-4.20-non-reasoning", "Grok 4.20 Non-Reasoning", 1000000, none, caps("vtsj"), price(1.25, 2.5), H);
    r.add("grok-code-fast-1", "Grok Code Fast 1", 256000, none, caps("vtrsj"), price(1, 2), H, recommended);
    return r.take();
}

std::vector<AIModel> buildMistral() {
    Rows r(ProviderID::mistral, 10);
    // Three recommended rows open the list; cheapestModel() finds plain rows here, drops the
    // reasoning ones and picks ministral-3b-latest at output 0.1.
    r.add("mistral-medium-latest", "Mistral Medium 3.5", 262144, none, caps("vtrsj"), price(1.5, 7.5), I, recommended);
    r.add("mistral-large-latest", "Mistral Large 3", 262144, none, caps("vtsj"), price(0.5, 1.5), C, recommended);
    r.add("mistral-small-latest", "Mistral Small 4", 262144, none, caps("vtrsj"), price(0.15, 0.6), I, recommended);
    r.add("codestral-latest", "Codestral", 256000, none, caps("tsj"), price(0.3, 0.9), C);
    r.add("ministral-14b-latest", "Ministral 3 14B", 262144, none, caps("vtsj"), price(0.2, 0.2), C);
    r.add("ministral-8b-latest", "Ministral 3 8B", 262144, none, caps("vtsj"), price(0.15, 0.15), C);
    r.add("ministral-3b-latest", "Ministral 3 3B", 131072, none, caps("vtsj"), price(0.1, 0.1), C);
    r.add("magistral-medium-latest", "Magistral Medium", 131072, none, caps("trsj"), price(2, 5), C, legacy);
    r.add("devstral-latest", "Devstral 2", 262144, none, caps("tsj"), price(0.4, 2), C, legacy);
    r.add("open-mistral-nemo", "Mistral Nemo", 131072, none, caps("tsj"), price(0.15, 0.15), C, legacy);
    return r.take();
}

std::vector<AIModel> buildGemini() {
    Rows r(ProviderID::gemini, 14);
    // gemini-3.5-flash-lite and gemini-3.1-pro-preview are recommended but listed after the
    // plain-standing gemini-3.5-flash, so models() lifts them above it.
    r.add("gemini-3.6-flash", "Gemini 3.6 Flash", 1048576, 65536, caps("vtrsj"), price(1.5, 7.5), G, recommended);
    r.add("gemini-3.5-flash", "Gemini 3.5 Flash", 1048576, 65536, caps("vtrsj"), price(0.5, 3), G);
    r.add("gemini-3.5-flash-lite", "Gemini 3.5 Flash-Lite", 1048576, 65536, caps("vtrsj"), price(0.3, 2.5), G, recommended);
    r.add("gemini-3.1-pro-preview", "Gemini 3.1 Pro (Preview)", 1048576, 65536, caps("vtrsj"), price(2, 12), G, recommended);
    r.add("gemini-3.1-flash-lite", "Gemini 3.1 Flash-Lite", 1048576, 65536, caps("vtrsj"), price(0.25, 1.5), G);
    r.add("gemini-2.5-pro", "Gemini 2.5 Pro", 1048576, 65536, caps("vtrsj"), price(1.25, 10), G);
    r.add("gemini-2.5-flash", "Gemini 2.5 Flash", 1048576, 65536, caps("vtrsj"), price(0.3, 2.5), G);
    r.add("gemini-2.5-flash-lite", "Gemini 2.5 Flash-Lite", 1048576, 65536, caps("vtrsj"), price(0.1, 0.4), G);
    r.add("gemini-pro-latest", "Gemini Pro (Latest)", 1048576, 65536, caps("vtrsj"), none, G);
    r.add("gemini-flash-latest", "Gemini Flash (Latest)", 1048576, 65536, caps("vtrsj"), none, G);
    r.add("gemini-flash-lite-latest", "Gemini Flash-Lite (Latest)", 1048576, 65536, caps("vtrsj"), none, G);
    r.add("gemini-3-flash-preview", "Gemini 3 Flash (Preview)", 1048576, 65536, caps("vtrsj"), price(0.5, 3), G);
    // The two gemma rows are the only ones here without r, so cheapestModel() keeps just them;
    // both are unpriced, so the first of equal infinite keys stands and gemma-4-26b-a4b-it is
    // returned.
    r.add("gemma-4-26b-a4b-it", "Gemma 4 26B", 262144, 32768, caps("sj"), none, H);
    r.add("gemma-4-31b-it", "Gemma 4 31B", 262144, 32768, caps("sj"), none, H);
    return r.take();
}

std::vector<AIModel> buildQwen() {
    Rows r(ProviderID::qwen, 32);
    // Every recommended row here reasons and most rows carry no price. cheapestModel() finds plain
    // rows among the coder and instruct ones, drops every reasoning row, and since every plain row
    // is unpriced returns the first in display order, qwen3-coder-plus.
    r.add("qwen3.7-max", "Qwen3.7 Max", 1000000, none, caps("trsj"), price(2.5, 7.5), F, recommended);
    r.add("qwen3.7-plus", "Qwen3.7 Plus", 1000000, 65536, caps("vtrsj"), price(0.32, 1.28), F, recommended);
    r.add("qwen3.7-flash", "Qwen3.7 Flash", 1000000, 65536, caps("vtrsj"), price(0.03, 0.13), F, recommended);
    r.add("qwen3.6-plus", "Qwen3.6 Plus", 1000000, none, caps("vtrsj"), none, F);
    r.add("qwen3.6-flash", "Qwen3.6 Flash", 1000000, none, caps("vtrsj"), none, F);
    r.add("qwen3.5-plus", "Qwen3.5 Plus", 1000000, none, caps("vtrsj"), none, F);
    r.add("qwen3.5-flash", "Qwen3.5 Flash", 1000000, none, caps("vtrsj"), none, F);
    r.add("qwen-max", "Qwen Max", 131072, none, caps("trsj"), none, F);
    r.add("qwen-plus", "Qwen Plus", 1000000, none, caps("trsj"), none, F);
    // The only legacy row of this table.
    r.add("qwen-turbo", "Qwen Turbo", 1000000, none, caps("trsj"), none, F, legacy);
    r.add("qwen-flash", "Qwen Flash", 1000000, none, caps("trsj"), none, F);
    r.add("qwen3-coder-plus", "Qwen3 Coder Plus", 1000000, none, caps("tsj"), none, H);
    r.add("qwen3-coder-flash", "Qwen3 Coder Flash", 1000000, none, caps("tsj"), none, H);
    r.add("qwen3-coder-next", "Qwen3 Coder Next", 262144, none, caps("tsj"), none, H);
    r.add("qwen3-coder-480b-a35b-instruct", "Qwen3 Coder 480B-A35B Instruct", 262144, none, caps("tsj"), none, H);
    r.add("qwen3-vl-plus", "Qwen3 VL Plus", 262144, 65536, caps("vtrsj"), none, F);
    r.add("qwen3-vl-flash", "Qwen3 VL Flash", 262144, 65536, caps("vtrsj"), none, F);
    r.add("qwen3-vl-235b-a22b-instruct", "Qwen3 VL 235B-A22B Instruct", 131072, none, caps("vtsj"), none, H);
    r.add("qwen3-vl-235b-a22b-thinking", "Qwen3 VL 235B-A22B Thinking", 131072, none, caps("vtrsj"), none, H);
    r.add("qvq-max", "QVQ Max", 131072, none, caps("vrsj"), none, J);
    r.add("qwq-plus", "QwQ Plus", 131072, none, caps("trsj"), none, J);
    r.add("qwen3.5-397b-a17b", "Qwen3.5 397B-A17B", 262144, none, caps("trsj"), none, F);
    r.add("qwen3.5-122b-a10b", "Qwen3.5 122B-A10B", 262144, none, caps("trsj"), none, F);
    r.add("qwen3.5-35b-a3b", "Qwen3.5 35B-A3B", 262144, none, caps("trsj"), none, F);
    r.add("qwen3-235b-a22b-instruct-2507", "Qwen3 235B-A22B Instruct 2507", 131072, none, caps("tsj"), none, H);
    r.add("qwen3-235b-a22b-thinking-2507", "Qwen3 235B-A22B Thinking 2507", 131072, none, caps("trsj"), none, H);
    r.add("qwen3-next-80b-a3b-instruct", "Qwen3 Next 80B-A3B Instruct", 131072, none, caps("tsj"), none, H);
    r.add("qwen3-next-80b-a3b-thinking", "Qwen3 Next 80B-A3B Thinking", 131072, none, caps("trsj"), none, H);
    // These identifiers also appear in other tables (deepseek-v4-pro, deepseek-v4-flash,
    // kimi-k2.7-code): model() tells them apart by provider, while one favourite id marks every
    // one of them.
    r.add("deepseek-v4-pro", "DeepSeek V4 Pro (DashScope)", 1000000, none, caps("trsj"), none, F);
    r.add("deepseek-v4-flash", "DeepSeek V4 Flash (DashScope)", 1000000, none, caps("trsj"), none, F);
    r.add("glm-5.2", "GLM 5.2 (DashScope)", 200000, none, caps("trsj"), none, F);
    r.add("kimi-k2.7-code", "Kimi K2.7 Code (DashScope)", 262144, none, caps("trsj"), none, F);
    return r.take();
}

std::vector<AIModel> buildDeepSeek() {
    Rows r(ProviderID::deepseek, 2);
    // Both rows reason and are recommended; cheapestModel() picks deepseek-v4-flash at output 0.28
    // against 0.87.
    r.add("deepseek-v4-flash", "DeepSeek V4 Flash", 1000000, 384000, caps("trsj"), price(0.14, 0.28), K, recommended);
    r.add("deepseek-v4-pro", "DeepSeek V4 Pro", 1000000, 384000, caps("trsj"), price(0.435, 0.87), K, recommended);
    return r.take();
}

std::vector<AIModel> buildKimi() {
    Rows r(ProviderID::kimi, 12);
    // Every non-legacy row here reasons, so cheapestModel() compares them all and picks kimi-k2.5
    // at output 3; the moonshot-v1 rows are all legacy.
    r.add("kimi-k3", "Kimi K3", 1048576, 131072, caps("vtrsj"), price(3, 15), A, recommended);
    r.add("kimi-k2.7-code", "Kimi K2.7 Code", 262144, none, caps("vtrsj"), price(0.95, 4), L, recommended);
    r.add("kimi-k2.7-code-highspeed", "Kimi K2.7 Code Highspeed", 262144, none, caps("vtrsj"), price(1.9, 8), L);
    r.add("kimi-k2.6", "Kimi K2.6", 262144, none, caps("vtrsj"), price(0.95, 4), M);
    r.add("kimi-k2.5", "Kimi K2.5", 262144, none, caps("vtrsj"), price(0.6, 3), M);
    r.add("moonshot-v1-8k", "Moonshot v1 8K", 8192, none, caps("tsj"), price(0.2, 2), C, legacy);
    r.add("moonshot-v1-32k", "Moonshot v1 32K", 32768, none, caps("tsj"), price(1, 3), C, legacy);
    r.add("moonshot-v1-128k", "Moonshot v1 128K", 131072, none, caps("tsj"), price(2, 5), C, legacy);
    r.add("moonshot-v1-auto", "Moonshot v1 Auto", 131072, none, caps("tsj"), none, C, legacy);
    r.add("moonshot-v1-8k-vision-preview", "Moonshot v1 8K Vision (Preview)", 8192, none, caps("vtsj"), price(0.2, 2), C, legacy);
    r.add("moonshot-v1-32k-vision-preview", "Moonshot v1 32K Vision (Preview)", 32768, none, caps("vtsj"), price(1, 3), C, legacy);
    r.add("moonshot-v1-128k-vision-preview", "Moonshot v1 128K Vision (Preview)", 131072, none, caps("vtsj"), price(2, 5), C, legacy);
    return r.take();
}

std::vector<AIModel> buildPerplexity() {
    Rows r(ProviderID::perplexity, 4);
    // sonar is plain and priced at output 1, so it is this table's cheapest model; the c letter,
    // citations, is set only in this table.
    r.add("sonar", "Sonar", 128000, 128000, caps("sjc"), price(1, 1), H, recommended);
    r.add("sonar-pro", "Sonar Pro", 200000, 8000, caps("sjc"), price(3, 15), H, recommended);
    r.add("sonar-reasoning-pro", "Sonar Reasoning Pro", 128000, none, caps("rsjc"), price(2, 8), G);
    r.add("sonar-deep-research", "Sonar Deep Research", 128000, none, caps("rsjc"), price(2, 8), G);
    return r.take();
}

std::vector<AIModel> buildTogether() {
    Rows r(ProviderID::together, 15);
    // Identifiers here carry an organisation prefix, and several of them
    // (moonshotai/Kimi-K2.7-Code among them) also appear in the next table, which model()
    // separates by provider. cheapestModel() keeps the plain rows and picks
    // meta-llama/Llama-3.3-70B-Instruct-Turbo at output 1.04.
    r.add("moonshotai/Kimi-K3", "Kimi K3", 1000000, none, caps("trsj"), price(3, 15), C, recommended);
    r.add("moonshotai/Kimi-K2.7-Code", "Kimi K2.7 Code", 262144, none, caps("trsj"), price(1, 4), C);
    r.add("moonshotai/Kimi-K2.6", "Kimi K2.6", 262144, none, caps("trsj"), price(0.9, 3.6), C);
    r.add("deepseek-ai/DeepSeek-V4-Pro", "DeepSeek V4 Pro", 512000, none, caps("trsj"), price(1.74, 3.48), C, recommended);
    r.add("zai-org/GLM-5.2", "GLM 5.2", 202752, none, caps("trsj"), price(1, 3.2), C);
    r.add("Qwen/Qwen3.7-Max", "Qwen3.7 Max", 1000000, none, caps("trsj"), price(1.25, 3.75), N);
    r.add("Qwen/Qwen3.7-Plus", "Qwen3.7 Plus", 1000000, none, caps("tsj"), price(0.32, 1.28), N);
    r.add("Qwen/Qwen3.6-Plus", "Qwen3.6 Plus", 1000000, none, caps("tsj"), price(0.5, 3), N);
    r.add("Qwen/Qwen3.5-9B", "Qwen3.5 9B", 262144, none, caps("trsj"), price(0.17, 0.25), N);
    r.add("meta-llama/Llama-3.3-70B-Instruct-Turbo", "Llama 3.3 70B Turbo", 131072, none, caps("tsj"), price(1.04, 1.04), C);
    r.add("openai/gpt-oss-120b", "GPT-OSS 120B", 131072, none, caps("trsj"), price(0.15, 0.6), I, recommended);
    r.add("openai/gpt-oss-20b", "GPT-OSS 20B", 131072, none, caps("trsj"), price(0.05, 0.2), I);
    r.add("nvidia/nemotron-3-ultra-550b-a55b", "Nemotron 3 Ultra 550B", 262144, none, caps("trsj"), price(0.6, 2.4), C);
    r.add("MiniMaxAI/MiniMax-M3", "MiniMax M3", 1000000, none, caps("trsj"), price(0.3, 1.2), C);
    r.add("thinkingmachines/Inkling", "Inkling", 131072, none, caps("trsj"), price(0.8, 3.2), C);
    return r.take();
}

std::vector<AIModel> buildDeepInfra() {
    Rows r(ProviderID::deepinfra, 34);
    // The five rows that open this table have no standing, so models() puts the four recommended
    // rows further down ahead of them.
    r.add("anthropic/claude-fable-5", "Claude Fable 5", 1000000, none, caps("vtrsj"), price(10, 50), H);
    r.add("anthropic/claude-opus-5", "Claude Opus 5", 1000000, none, caps("vtrsj"), price(5, 25), H);
    r.add("anthropic/claude-sonnet-5", "Claude Sonnet 5", 1000000, none, caps("vtrsj"), price(3, 15), H);
    r.add("anthropic/claude-opus-4-8", "Claude Opus 4.8", 1000000, none, caps("vtrsj"), price(5, 25), H);
    r.add("anthropic/claude-haiku-4-5", "Claude Haiku 4.5", 200000, none, caps("vtrsj"), price(1, 5), H);
    r.add("google/gemini-3.1-pro", "Gemini 3.1 Pro", 1048576, none, caps("vtrsj"), price(2, 12), H);
    r.add("google/gemini-3.5-flash", "Gemini 3.5 Flash", 1048576, none, caps("vtrsj"), price(0.5, 3), H);
    r.add("google/gemini-3.1-flash-lite", "Gemini 3.1 Flash-Lite", 1048576, none, caps("vtsj"), price(0.25, 1.5), H);
    r.add("google/gemini-2.5-pro", "Gemini 2.5 Pro", 1048576, none, caps("vtrsj"), price(1.25, 10), H);
    r.add("google/gemini-2.5-flash", "Gemini 2.5 Flash", 1048576, none, caps("vtrsj"), price(0.3, 2.5), H);
    r.add("deepseek-ai/DeepSeek-V4-Pro", "DeepSeek V4 Pro", 1048576, none, caps("trsj"), price(1.3, 2.6), C, recommended);
    // This row lacks r, so cheapestModel() treats it as a plain row.
    r.add("deepseek-ai/DeepSeek-V4-Flash", "DeepSeek V4 Flash", 1048576, none, caps("tsj"), price(0.09, 0.18), C, recommended);
    r.add("deepseek-ai/DeepSeek-V3.1", "DeepSeek V3.1", 163840, none, caps("trsj"), price(0.27, 1), C);
    r.add("deepseek-ai/DeepSeek-R1-0528", "DeepSeek R1 0528", 163840, none, caps("rs"), price(0.5, 2.15), C);
    r.add("moonshotai/Kimi-K2.7-Code", "Kimi K2.7 Code", 262144, none, caps("trsj"), price(0.5, 2), C);
    r.add("moonshotai/Kimi-K2.6", "Kimi K2.6", 262144, none, caps("trsj"), price(0.5, 2), C);
    r.add("moonshotai/Kimi-K2.5", "Kimi K2.5", 262144, none, caps("trsj"), price(0.45, 2.25), N);
    r.add("zai-org/GLM-5.2", "GLM 5.2", 1048576, none, caps("trsj"), price(0.75, 2.4), C, recommended);
    r.add("zai-org/GLM-4.7", "GLM 4.7", 202752, none, caps("trsj"), price(0.4, 1.75), C);
    r.add("Qwen/Qwen3.7-Max", "Qwen3.7 Max", 1000000, none, caps("trsj"), price(1.2, 3.6), C);
    r.add("Qwen/Qwen3.5-397B-A17B", "Qwen3.5 397B-A17B", 262144, none, caps("trsj"), price(0.5, 2), C);
    r.add("Qwen/Qwen3-235B-A22B-Instruct-2507", "Qwen3 235B-A22B Instruct 2507", 262144, none, caps("tsj"), price(0.09, 0.6), C);
    r.add("Qwen/Qwen3-235B-A22B-Thinking-2507", "Qwen3 235B-A22B Thinking 2507", 262144, none, caps("trsj"), price(0.3, 2.9), C);
    r.add("Qwen/Qwen3-Coder-480B-A35B-Instruct-Turbo", "Qwen3 Coder 480B-A35B Turbo", 262144, none, caps("tsj"), price(0.3, 1.2), C);
    r.add("Qwen/Qwen3-VL-235B-A22B-Instruct", "Qwen3 VL 235B-A22B Instruct", 262144, none, caps("vtsj"), price(0.3, 1.5), C);
    r.add("meta-llama/Llama-4-Maverick-17B-128E-Instruct-FP8", "Llama 4 Maverick", 1048576, none, caps("vtsj"), price(0.15, 0.6), C);
    r.add("meta-llama/Llama-4-Scout-17B-16E-Instruct", "Llama 4 Scout", 327680, none, caps("vtsj"), price(0.08, 0.3), C);
    r.add("meta-llama/Llama-3.3-70B-Instruct-Turbo", "Llama 3.3 70B Turbo", 131072, none, caps("tsj"), price(0.1, 0.32), C);
    // The lowest output price among this table's plain rows, 0.04, so cheapestModel() returns this
    // row here.
    r.add("meta-llama/Meta-Llama-3.1-8B-Instruct-Turbo", "Llama 3.1 8B Turbo", 131072, none, caps("tsj"), price(0.02, 0.04), C);
    r.add("openai/gpt-oss-120b", "GPT-OSS 120B", 131072, none, caps("trsj"), price(0.037, 0.17), I, recommended);
    r.add("openai/gpt-oss-20b", "GPT-OSS 20B", 131072, none, caps("trsj"), price(0.03, 0.14), I);
    r.add("MiniMaxAI/MiniMax-M3", "MiniMax M3", 1000000, none, caps("trsj"), price(0.3, 1.2), C);
    r.add("nvidia/NVIDIA-Nemotron-3-Ultra-550B-A55B", "Nemotron 3 Ultra 550B", 262144, none, caps("trsj"), price(0.6, 2.4), C);
    r.add("mistralai/Mistral-Small-3.2-24B-Instruct-2506", "Mistral Small 3.2 24B", 131072, none, caps("vtsj"), price(0.075, 0.2), C);
    return r.take();
}

std::vector<AIModel> buildCerebras() {
    Rows r(ProviderID::cerebras, 3);
    // Every row here reasons and zai-glm-4.7 is legacy, so cheapestModel() returns gpt-oss-120b at
    // output 0.75.
    r.add("gpt-oss-120b", "GPT-OSS 120B", 131072, 40000, caps("trsj"), price(0.35, 0.75), O, recommended);
    r.add("gemma-4-31b", "Gemma 4 31B", 131072, 40000, caps("vtrsj"), price(0.99, 1.49), O);
    r.add("zai-glm-4.7", "GLM 4.7", 131072, 40000, caps("trsj"), price(2.25, 2.75), O, legacy);
    return r.take();
}

// clang-format on

std::vector<AIModel> joinAll() {
    // This order is the order of all(): ModelCatalog lists built-in models provider by provider in
    // it, and defaultModel() takes its first recommended row from the first list.
    const std::vector<AIModel>* lists[] = {
        &ModelCatalogData::openai(),   &ModelCatalogData::anthropic(), &ModelCatalogData::xai(),
        &ModelCatalogData::mistral(),  &ModelCatalogData::gemini(),    &ModelCatalogData::qwen(),
        &ModelCatalogData::deepseek(), &ModelCatalogData::kimi(),      &ModelCatalogData::perplexity(),
        &ModelCatalogData::together(), &ModelCatalogData::deepinfra(), &ModelCatalogData::cerebras(),
    };
    std::size_t total = 0;
    // Summed first, so the joined vector is allocated once.
    for (const auto* list : lists) total += list->size();
    std::vector<AIModel> out;
    out.reserve(total);
    // Copies each provider's rows, so the joined table and each provider's table are separate
    // vectors holding equal rows.
    for (const auto* list : lists) out.insert(out.end(), list->begin(), list->end());
    return out;
}

}  // namespace

// Function-local statics: the language guarantees one initialisation even under concurrent first reads.
const std::vector<AIModel>& ModelCatalogData::openai() {
    // Built on the first call only; later calls return the same vector, so references to it stay
    // valid for the rest of the process. Each accessor below works the same way.
    static const std::vector<AIModel> rows = buildOpenAI();
    return rows;
}
const std::vector<AIModel>& ModelCatalogData::anthropic() {
    static const std::vector<AIModel> rows = buildAnthropic();
    return rows;
}
const std::vector<AIModel>& ModelCatalogData::xai() {
    static const std::vector<AIModel> rows = buildXAI();
    return rows;
}
const std::vector<AIModel>& ModelCatalogData::mistral() {
    static const std::vector<AIModel> rows = buildMistral();
    return rows;
}
const std::vector<AIModel>& ModelCatalogData::gemini() {
    static const std::vector<AIModel> rows = buildGemini();
    return rows;
}
const std::vector<AIModel>& ModelCatalogData::qwen() {
    static const std::vector<AIModel> rows = buildQwen();
    return rows;
}
const std::vector<AIModel>& ModelCatalogData::deepseek() {
    static const std::vector<AIModel> rows = buildDeepSeek();
    return rows;
}
const std::vector<AIModel>& ModelCatalogData::kimi() {
    static const std::vector<AIModel> rows = buildKimi();
    return rows;
}
const std::vector<AIModel>& ModelCatalogData::perplexity() {
    static const std::vector<AIModel> rows = buildPerplexity();
    return rows;
}
const std::vector<AIModel>& ModelCatalogData::together() {
    static const std::vector<AIModel> rows = buildTogether();
    return rows;
}
const std::vector<AIModel>& ModelCatalogData::deepinfra() {
    static const std::vector<AIModel> rows = buildDeepInfra();
    return rows;
}
const std::vector<AIModel>& ModelCatalogData::cerebras() {
    static const std::vector<AIModel> rows = buildCerebras();
    return rows;
}

const std::vector<AIModel>& ModelCatalogData::all() {
    // Its first use calls all twelve provider accessors, so whichever thread first calls all()
    // builds every table.
    static const std::vector<AIModel> rows = joinAll();
    return rows;
}

}  // namespace nuvex
