#pragma once

#include <optional>
#include <string>

#include "models/ProviderID.h"
#include "util/Json.h"

namespace nuvex {

// What a model can do. Only `reasoning` and `vision` steer behaviour; the rest is descriptive.
struct ModelCapabilities {
    bool vision = false;
    bool tools = false;
    bool reasoning = false;
    bool streaming = false;
    bool jsonMode = false;
    bool citations = false;

    friend bool operator==(const ModelCapabilities&, const ModelCapabilities&) = default;
    static ModelCapabilities fromJson(const json::Json& j);
    json::OrderedJson toJson() const;
};

// Prices per million tokens; no currency is stored.
struct ModelPricing {
    double inputPerMTok = 0;
    double outputPerMTok = 0;

    friend bool operator==(const ModelPricing&, const ModelPricing&) = default;
    static ModelPricing fromJson(const json::Json& j);
    json::OrderedJson toJson() const;
};

// Which request parameters a client may send for the model.
struct ParameterSupport {
    bool temperature = false;
    bool topP = false;
    bool frequencyPenalty = false;
    bool presencePenalty = false;
    bool usesMaxCompletionTokens = false;
    bool reasoningEffort = false;
    bool thinkingToggle = false;
    bool requiresStreaming = false;

    friend bool operator==(const ParameterSupport&, const ParameterSupport&) = default;
    static ParameterSupport fromJson(const json::Json& j);
    json::OrderedJson toJson() const;
};

// Token counts of one reply.
struct TokenUsage {
    int inputTokens = 0;
    int outputTokens = 0;
    std::optional<int> reasoningTokens;

    friend bool operator==(const TokenUsage&, const TokenUsage&) = default;
    static TokenUsage fromJson(const json::Json& j);
    json::OrderedJson toJson() const;
};

// One catalog model. `id` is unique within a provider only: `id` and `provider` together pick a model.
struct AIModel {
    std::string id;
    ProviderID provider = ProviderID::openai;
    std::string displayName;
    int contextWindow = 0;
    std::optional<int> maxOutputTokens;
    ModelCapabilities capabilities;
    std::optional<ModelPricing> pricing;
    ParameterSupport parameterSupport;
    bool isLegacy = false;
    bool isRecommended = false;
    std::optional<std::string> customBaseURL;  // an absolute URL

    friend bool operator==(const AIModel&, const AIModel&) = default;
    static AIModel fromJson(const json::Json& j);
    json::OrderedJson toJson() const;
};

// The price of one reply: absent (not zero) when the model has no pricing. Reasoning tokens do not count.
std::optional<double> estimatedCost(const TokenUsage& usage, const std::optional<ModelPricing>& pricing);

}  // namespace nuvex

template <>
struct std::hash<nuvex::ModelCapabilities> {
    std::size_t operator()(const nuvex::ModelCapabilities& c) const noexcept;
};
template <>
struct std::hash<nuvex::ModelPricing> {
    std::size_t operator()(const nuvex::ModelPricing& p) const noexcept;
};
template <>
struct std::hash<nuvex::ParameterSupport> {
    std::size_t operator()(const nuvex::ParameterSupport& p) const noexcept;
};
template <>
struct std::hash<nuvex::TokenUsage> {
    std::size_t operator()(const nuvex::TokenUsage& u) const noexcept;
};
template <>
struct std::hash<nuvex::AIModel> {
    std::size_t operator()(const nuvex::AIModel& m) const noexcept;
};
