#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "models/AIModel.h"
#include "models/Message.h"
#include "models/ProviderID.h"
#include "providers/ProviderError.h"

namespace nuvex {

// One chat call, built field by field by its caller. A client sets `stream` on its own copy for the
// call it makes, so the caller's value never reaches the wire.
struct ChatRequest {
    AIModel model;
    std::optional<std::string> systemPrompt;
    std::vector<Message> messages;  // oldest first
    ChatParameters parameters;
    bool stream = false;

    friend bool operator==(const ChatRequest&, const ChatRequest&) = default;
};

// One piece of a streamed answer.
struct ChatEvent {
    struct ReasoningDelta {
        std::string text;
        friend bool operator==(const ReasoningDelta&, const ReasoningDelta&) = default;
    };
    struct TextDelta {
        std::string text;
        friend bool operator==(const TextDelta&, const TextDelta&) = default;
    };
    struct Citations {
        std::vector<Citation> citations;
        friend bool operator==(const Citations&, const Citations&) = default;
    };
    struct Usage {
        TokenUsage usage;
        friend bool operator==(const Usage&, const Usage&) = default;
    };
    // The answer is complete; `reason` is the provider's stop or finish reason, when it gave one.
    struct Finished {
        std::optional<std::string> reason;
        friend bool operator==(const Finished&, const Finished&) = default;
    };

    using Value = std::variant<ReasoningDelta, TextDelta, Citations, Usage, Finished>;
    Value value;

    static ChatEvent reasoningDelta(std::string text) { return {ReasoningDelta{std::move(text)}}; }
    static ChatEvent textDelta(std::string text) { return {TextDelta{std::move(text)}}; }
    static ChatEvent citations(std::vector<Citation> list) { return {Citations{std::move(list)}}; }
    static ChatEvent usage(TokenUsage usage) { return {Usage{usage}}; }
    static ChatEvent finished(std::optional<std::string> reason) { return {Finished{std::move(reason)}}; }

    template <class Case>
    const Case* get_if() const {
        return std::get_if<Case>(&value);
    }

    friend bool operator==(const ChatEvent&, const ChatEvent&) = default;
};

// Receives the events of one streamed call, in order, on the thread that runs the call. It must not
// block for long: the network reader waits while it runs.
using ChatEventSink = std::function<void(ChatEvent)>;

// A client of one provider's chat protocol. Both calls block the calling thread, so they belong on a
// worker thread; they throw ProviderError and nothing else.
class ProviderClient {
public:
    virtual ~ProviderClient() = default;

    // The provider that every error of this client names.
    virtual ProviderID providerID() const = 0;

    // Streams one answer into `sink`. Returns normally once the answer has ended, the last event
    // delivered being `finished`. Throws ProviderError on failure; events delivered before it stay
    // delivered. Once `stop` is requested the network request is abandoned at once, `sink` is not
    // called again, and the call throws ProviderError::cancelled().
    virtual void streamChat(const ChatRequest& request, const std::string& apiKey, const ChatEventSink& sink,
                            std::stop_token stop) = 0;

    // One whole, non-streamed answer as an assistant message. A stop request ends it with
    // ProviderError::cancelled(), never with a partial answer.
    virtual Message complete(const ChatRequest& request, const std::string& apiKey, std::stop_token stop) = 0;
};

// Runs one call of a client so that no error leaving it shows `apiKey`: a provider may quote the
// key it was sent in its error, and that text goes on to the user's screen.
template <class Call>
decltype(auto) hidingKey(const std::string& apiKey, Call&& call) {
    try {
        return std::forward<Call>(call)();
    } catch (const ProviderError& error) {
        throw error.redacted(KeyRedactor({apiKey}));
    }
}

}  // namespace nuvex
