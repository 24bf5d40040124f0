#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/ProviderClient.h"
#include "util/Json.h"

// The JSON of the Anthropic Messages protocol: the request body and the replies, streamed and whole.
namespace nuvex::anthropic_wire {

// The body for `request`; "stream" is written only when request.stream is true. Throws
// json::EncodeError for a number JSON cannot hold.
std::string buildBody(const ChatRequest& request);

// One turn: {"role", "content": [image blocks..., text block]}.
json::OrderedJson wireMessage(const Message& message, bool vision);

struct WireUsage {
    std::optional<int> inputTokens;
    std::optional<int> outputTokens;
};

struct StreamEvent {
    struct Delta {
        std::optional<std::string> type;
        std::optional<std::string> text;
        std::optional<std::string> thinking;
        std::optional<std::string> stopReason;
    };
    std::optional<std::string> type;
    std::optional<Delta> delta;
    std::optional<WireUsage> usage;
    std::optional<WireUsage> messageUsage;  // "message"."usage" of message_start
    bool hasError = false;
    std::optional<std::string> errorMessage;
};

struct WireResponse {
    struct Block {
        std::optional<std::string> type;
        std::optional<std::string> text;
        std::optional<std::string> thinking;
    };
    std::optional<std::vector<Block>> content;
    std::optional<WireUsage> usage;
    std::optional<std::string> stopReason;
};

// None when the data is not a JSON object or a known member has the wrong type.
std::optional<StreamEvent> decodeStreamEvent(std::string_view data);
std::optional<WireResponse> decodeResponse(std::string_view body);

}  // namespace nuvex::anthropic_wire
