#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/ProviderClient.h"
#include "util/Json.h"
#include "util/Result.h"

// The JSON of the Chat Completions protocol spoken by every provider but Anthropic: the request body
// with its per-provider and per-model rules, and the chunks and whole responses it returns.
namespace nuvex::chat_wire {

// The body for `request` sent to `provider`. Throws json::EncodeError for a number JSON cannot hold.
std::string buildBody(const ChatRequest& request, ProviderID provider);

// One turn: {"role", "content"} with the content a plain string or, for a user turn with images to a
// vision model, an array of parts.
json::OrderedJson wireMessage(const Message& message, bool vision);

struct WireDelta {
    std::optional<std::string> content;
    std::optional<std::string> reasoningContent;
    std::optional<std::string> reasoning;
};

struct WireChoice {
    std::optional<WireDelta> delta;
    std::optional<WireDelta> message;
    std::optional<std::string> text;
    std::optional<std::string> finishReason;
};

struct WireUsage {
    std::optional<int> promptTokens;
    std::optional<int> completionTokens;
    std::optional<int> reasoningTokens;  // "completion_tokens_details"."reasoning_tokens"
};

struct WireSearchResult {
    std::optional<std::string> title;
    std::optional<std::string> url;
};

// A stream chunk or a whole response.
struct WireChunk {
    std::optional<std::vector<WireChoice>> choices;
    std::optional<WireUsage> usage;
    std::optional<std::vector<std::string>> citations;
    std::optional<std::vector<WireSearchResult>> searchResults;
    // A top-level "error" (any value but null or false). Some providers report a failure inside a
    // 200 stream this way. `errorMessage` is the error when it is a string, or its "message" string.
    bool hasError = false;
    std::optional<std::string> errorMessage;
};

// None with the reason when the text is not a JSON object or a known member has the wrong type.
Result<WireChunk> decodeChunk(std::string_view text);

TokenUsage tokenUsage(const WireUsage& usage);

// The sources of a reply; none when it lists no "citations".
std::optional<std::vector<Citation>> citations(const WireChunk& chunk);

}  // namespace nuvex::chat_wire
