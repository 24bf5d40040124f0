/*
 * Converts the model catalog types to and from JSON, one key per field with the same key names in
 * both directions. While decoding it also checks a model's custom base address. It prices a reply
 * from its token counts and supplies std::hash for each type, each hash feeding in every field
 * that the defaulted == compares.
 */
#include "models/AIModel.h"

#include <cctype>

#include "util/Hash.h"

namespace nuvex {

using json::get;
using json::getOptional;
using json::put;
using json::putOptional;

// The braced values fill the aggregate in member order, so this list must follow the declaration
// order in AIModel.h; swapping two keys would silently swap two flags.
ModelCapabilities ModelCapabilities::fromJson(const json::Json& j) {
    return {get<bool>(j, "vision"),    get<bool>(j, "tools"),    get<bool>(j, "reasoning"),
            get<bool>(j, "streaming"), get<bool>(j, "jsonMode"), get<bool>(j, "citations")};
}

json::OrderedJson ModelCapabilities::toJson() const {
    // OrderedJson keeps keys in insertion order, so the written object lists them in the order of
    // the puts.
    json::OrderedJson j = json::OrderedJson::object();
    put(j, "vision", vision);
    put(j, "tools", tools);
    put(j, "reasoning", reasoning);
    put(j, "streaming", streaming);
    put(j, "jsonMode", jsonMode);
    put(j, "citations", citations);
    return j;
}

ModelPricing ModelPricing::fromJson(const json::Json& j) {
    return {get<double>(j, "inputPerMTok"), get<double>(j, "outputPerMTok")};
}

json::OrderedJson ModelPricing::toJson() const {
    json::OrderedJson j = json::OrderedJson::object();
    put(j, "inputPerMTok", inputPerMTok);
    put(j, "outputPerMTok", outputPerMTok);
    return j;
}

// Eight flags in member order; a misplaced key here would land in the wrong field without any
// error.
ParameterSupport ParameterSupport::fromJson(const json::Json& j) {
    return {get<bool>(j, "temperature"),      get<bool>(j, "topP"),
            get<bool>(j, "frequencyPenalty"), get<bool>(j, "presencePenalty"),
            get<bool>(j, "usesMaxCompletionTokens"), get<bool>(j, "reasoningEffort"),
            get<bool>(j, "thinkingToggle"),   get<bool>(j, "requiresStreaming")};
}

json::OrderedJson ParameterSupport::toJson() const {
    json::OrderedJson j = json::OrderedJson::object();
    put(j, "temperature", temperature);
    put(j, "topP", topP);
    put(j, "frequencyPenalty", frequencyPenalty);
    put(j, "presencePenalty", presencePenalty);
    put(j, "usesMaxCompletionTokens", usesMaxCompletionTokens);
    put(j, "reasoningEffort", reasoningEffort);
    put(j, "thinkingToggle", thinkingToggle);
    put(j, "requiresStreaming", requiresStreaming);
    return j;
}

TokenUsage TokenUsage::fromJson(const json::Json& j) {
    return {get<int>(j, "inputTokens"), get<int>(j, "outputTokens"), getOptional<int>(j, "reasoningTokens")};
}

json::OrderedJson TokenUsage::toJson() const {
    json::OrderedJson j = json::OrderedJson::object();
    put(j, "inputTokens", inputTokens);
    put(j, "outputTokens", outputTokens);
    putOptional(j, "reasoningTokens", reasoningTokens);
    return j;
}

namespace {
bool isAbsoluteURL(const std::string& s) {
    auto colon = s.find("://");
    if (colon == std::string::npos || colon == 0) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        char c = s[i];
        // Characters are cast to unsigned char because passing a negative char to isalpha or
        // isdigit is undefined.
        bool ok = std::isalpha(static_cast<unsigned char>(c)) ||
                  (i > 0 && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'));
        if (!ok) return false;
    }
    return colon + 3 < s.size();
}
}  // namespace

AIModel AIModel::fromJson(const json::Json& j) {
    AIModel m;
    m.id = get<std::string>(j, "id");
    m.provider = get<ProviderID>(j, "provider");
    m.displayName = get<std::string>(j, "displayName");
    m.contextWindow = get<int>(j, "contextWindow");
    m.maxOutputTokens = getOptional<int>(j, "maxOutputTokens");
    m.capabilities = get<ModelCapabilities>(j, "capabilities");
    m.pricing = getOptional<ModelPricing>(j, "pricing");
    m.parameterSupport = get<ParameterSupport>(j, "parameterSupport");
    m.isLegacy = get<bool>(j, "isLegacy");
    m.isRecommended = get<bool>(j, "isRecommended");
    m.customBaseURL = getOptional<std::string>(j, "customBaseURL");
    // The base address is the one field checked beyond its type: a stored value that is not
    // absolute fails the whole model with a DecodeError naming the key.
    if (m.customBaseURL && !isAbsoluteURL(*m.customBaseURL))
        throw json::DecodeError("key \"customBaseURL\": not an absolute URL");
    return m;
}

json::OrderedJson AIModel::toJson() const {
    json::OrderedJson j = json::OrderedJson::object();
    put(j, "id", id);
    put(j, "provider", provider);
    put(j, "displayName", displayName);
    put(j, "contextWindow", contextWindow);
    putOptional(j, "maxOutputTokens", maxOutputTokens);
    put(j, "capabilities", capabilities);
    putOptional(j, "pricing", pricing);
    put(j, "parameterSupport", parameterSupport);
    put(j, "isLegacy", isLegacy);
    put(j, "isRecommended", isRecommended);
    putOptional(j, "customBaseURL", customBaseURL);
    return j;
}

std::optional<double> estimatedCost(const TokenUsage& usage, const std::optional<ModelPricing>& pricing) {
    if (!pricing) return std::nullopt;
    // Prices are per million tokens: 2,000 input tokens at 3.0 and 500 output tokens at 15.0 give
    // (6,000 + 7,500) / 1,000,000 = 0.0135.
    return (static_cast<double>(usage.inputTokens) * pricing->inputPerMTok +
            static_cast<double>(usage.outputTokens) * pricing->outputPerMTok) /
           1000000.0;
}

}  // namespace nuvex

using nuvex::hash::fields;

// Each specialization passes every member, in declaration order, to hash::fields, so values that
// compare equal hash alike.
std::size_t std::hash<nuvex::ModelCapabilities>::operator()(const nuvex::ModelCapabilities& c) const noexcept {
    return fields(c.vision, c.tools, c.reasoning, c.streaming, c.jsonMode, c.citations);
}

std::size_t std::hash<nuvex::ModelPricing>::operator()(const nuvex::ModelPricing& p) const noexcept {
    return fields(p.inputPerMTok, p.outputPerMTok);
}

std::size_t std::hash<nuvex::ParameterSupport>::operator()(const nuvex::ParameterSupport& p) const noexcept {
    return fields(p.temperature, p.topP, p.frequencyPenalty, p.presencePenalty, p.usesMaxCompletionTokens,
                  p.reasoningEffort, p.thinkingToggle, p.requiresStreaming);
}

std::size_t std::hash<nuvex::TokenUsage>::operator()(const nuvex::TokenUsage& u) const noexcept {
    return fields(u.inputTokens, u.outputTokens, u.reasoningTokens);
}

std::size_t std::hash<nuvex::AIModel>::operator()(const nuvex::AIModel& m) const noexcept {
    // The nested capabilities, pricing and parameter support rely on the specializations above.
    return fields(m.id, m.provider, m.displayName, m.contextWindow, m.maxOutputTokens, m.capabilities, m.pricing,
                  m.parameterSupport, m.isLegacy, m.isRecommended, m.customBaseURL);
}
