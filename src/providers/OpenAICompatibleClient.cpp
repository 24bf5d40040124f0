/*
 * Sends Chat Completions calls for one provider through a shared StreamingService. A call either
 * streams SSE events into a sink or posts once for a whole answer. The public streamChat and
 * complete wrap the private calls in hidingKey. makeRequest builds the HttpRequest for both kinds
 * of call, and chat_wire decodes what comes back. When the model requires streaming, complete
 * collects a streamed answer through completeViaStream into the same assistant message that the
 * non-streamed path builds.
 */
#include "providers/OpenAICompatibleClient.h"

#include "providers/ChatCompletionsWireFormat.h"
#include "providers/ProviderEndpoints.h"

namespace nuvex {

namespace {

// The whole-reply message shared by both ways of getting one.
Message assistantMessage(const ChatRequest& request, ProviderID provider, std::string text,
                         std::optional<std::string> reasoning, std::vector<Citation> citations,
                         std::optional<TokenUsage> usage) {
    auto message = Message::make(Message::Role::assistant, std::move(text));
    message.reasoning = std::move(reasoning);
    message.citations = std::move(citations);
    message.modelID = request.model.id;
    message.provider = provider;
    message.usage = usage;
    // A cost is estimated only when the provider reported usage.
    if (usage) message.estimatedCost = estimatedCost(*usage, request.model.pricing);
    return message;
}

}  // namespace

OpenAICompatibleClient::OpenAICompatibleClient(ProviderID provider, std::optional<std::string> baseURLOverride,
                                               std::shared_ptr<const StreamingService> transport)
    : provider_(provider), baseURLOverride_(std::move(baseURLOverride)), transport_(std::move(transport)) {}

HttpRequest OpenAICompatibleClient::makeRequest(const ChatRequest& request, const std::string& apiKey,
                                                bool stream) const {
    // The override, then the model's own address, then the provider default (which providerBaseURL
    // may rebase onto loopback).
    auto base = baseURLOverride_ ? baseURLOverride_
                                 : (request.model.customBaseURL ? request.model.customBaseURL : providerBaseURL(provider_));
    // A provider with no default address and no override cannot be called at all.
    if (!base) throw ProviderError::invalidResponse(provider_, "no base URL configured");
    // A pasted line break in a key would write headers of its own; such a key can never be valid.
    if (hasControlCharacter(apiKey)) throw ProviderError::invalidAPIKey(provider_);

    // The copy leaves the caller's request untouched while the wire sees the stream flag of this
    // particular call.
    ChatRequest copy = request;
    copy.stream = stream;
    HttpRequest http;
    http.secrets = {apiKey};
    http.url = appendingPathComponent(*base, "chat/completions");
    http.headers = {{"Authorization", "Bearer " + apiKey}, {"Content-Type", "application/json"}};
    try {
        http.body = chat_wire::buildBody(copy, provider_);
    } catch (const json::EncodeError& e) {
        // A non-finite parameter fails as a rejected request before anything is sent.
        throw ProviderError::badRequest(provider_, e.what());
    }
    return http;
}

void OpenAICompatibleClient::streamChat(const ChatRequest& request, const std::string& apiKey,
                                        const ChatEventSink& sink, std::stop_token stop) {
    // Any ProviderError leaving streamAnswer is rethrown with the key removed from its texts.
    hidingKey(apiKey, [&] { streamAnswer(request, apiKey, sink, stop); });
}

Message OpenAICompatibleClient::complete(const ChatRequest& request, const std::string& apiKey,
                                         std::stop_token stop) {
    return hidingKey(apiKey, [&] { return wholeAnswer(request, apiKey, stop); });
}

void OpenAICompatibleClient::streamAnswer(const ChatRequest& request, const std::string& apiKey,
                                          const ChatEventSink& sink, std::stop_token stop) {
    auto http = makeRequest(request, apiKey, true);
    std::optional<std::string> finishReason;
    bool citationsSent = false;
    bool sawDone = false;
    // Stop is checked before every event, so the sink is never called after a stop request; the
    // throw also ends the SSE loop.
    auto emit = [&](ChatEvent event) {
        if (stop.stop_requested()) throw ProviderError::cancelled();
        sink(std::move(event));
    };

    transport_->sseEvents(
        http, provider_,
        [&](SSEEvent sse) {
            // "[DONE]" ends reading and counts as a complete answer.
            if (sse.data == "[DONE]") {
                sawDone = true;
                return SSEControl::finish;
            }
            auto chunk = chat_wire::decodeChunk(sse.data);
            // Events that fail to decode are skipped, not fatal.
            if (!chunk) return SSEControl::proceed;
            bool hasChoices = chunk->choices && !chunk->choices->empty();
            // A failure reported inside the stream must not end as an empty, successful answer.
            if (chunk->hasError && !hasChoices)
                throw ProviderError::serverError(provider_, 200,
                                                 chunk->errorMessage ? chunk->errorMessage
                                                                     : ProviderError::messageOf(sse.data));
            if (hasChoices) {
                // Only the first choice is used; any others are ignored.
                const auto& choice = chunk->choices->front();
                if (choice.delta) {
                    // "reasoning_content" is preferred over "reasoning", and empty strings emit
                    // nothing.
                    auto reasoning = choice.delta->reasoningContent ? choice.delta->reasoningContent
                                                                    : choice.delta->reasoning;
                    if (reasoning && !reasoning->empty()) emit(ChatEvent::reasoningDelta(*reasoning));
                    // When the delta has no content, the choice-level "text" is used.
                    auto text = choice.delta->content ? choice.delta->content : choice.text;
                    if (text && !text->empty()) emit(ChatEvent::textDelta(*text));
                } else if (choice.text && !choice.text->empty()) {
                    emit(ChatEvent::textDelta(*choice.text));
                }
                // The last finish reason seen wins, and it is passed on in the Finished event.
                if (choice.finishReason) finishReason = choice.finishReason;
            }
            // Citations go out once, from the first chunk with a non-empty list of valid URLs;
            // later lists are ignored.
            if (!citationsSent) {
                if (auto list = chat_wire::citations(*chunk); list && !list->empty()) {
                    citationsSent = true;
                    emit(ChatEvent::citations(std::move(*list)));
                }
            }
            // Usage is emitted for every chunk that carries it, so the sink may see several Usage
            // events.
            if (chunk->usage) emit(ChatEvent::usage(chat_wire::tokenUsage(*chunk->usage)));
            return SSEControl::proceed;
        },
        stop);

    // An answer is whole only when the stream said so; a reply cut off mid-answer keeps the text
    // already delivered but is never reported as finished.
    if (!sawDone && !finishReason) throw ProviderError::connectionClosed();
    // With "[DONE]" but no finish_reason, the Finished event carries no reason.
    emit(ChatEvent::finished(std::move(finishReason)));
}

Message OpenAICompatibleClient::wholeAnswer(const ChatRequest& request, const std::string& apiKey,
                                            std::stop_token stop) {
    // Models that only answer streamed calls are served through the streaming path.
    if (request.model.parameterSupport.requiresStreaming) return completeViaStream(request, apiKey, stop);

    auto http = makeRequest(request, apiKey, false);
    auto body = transport_->postJSON(http, provider_, stop);
    auto response = chat_wire::decodeChunk(body);
    // The decode failure reason from decodeChunk is kept in the detail.
    if (!response) throw ProviderError::invalidResponse(provider_, "decode failed: " + response.error());
    if (!response->choices || response->choices->empty())
        throw ProviderError::invalidResponse(provider_, "response contained no message");
    const auto& choice = response->choices->front();
    // "message" is preferred, with "delta" accepted as a fallback.
    const auto& message = choice.message ? choice.message : choice.delta;
    if (!message) throw ProviderError::invalidResponse(provider_, "response contained no message");

    // Missing content falls back to the choice's "text", then to an empty string.
    auto text = message->content ? *message->content : choice.text.value_or("");
    auto reasoning = message->reasoningContent ? message->reasoningContent : message->reasoning;
    std::optional<TokenUsage> usage;
    if (response->usage) usage = chat_wire::tokenUsage(*response->usage);
    return assistantMessage(request, provider_, std::move(text), std::move(reasoning),
                            chat_wire::citations(*response).value_or(std::vector<Citation>{}), usage);
}

Message OpenAICompatibleClient::completeViaStream(const ChatRequest& request, const std::string& apiKey,
                                                  std::stop_token stop) {
    std::string text;
    std::string reasoning;
    std::vector<Citation> citations;
    std::optional<TokenUsage> usage;
    // This goes through the public streamChat, so the streaming rules for stop and errors apply.
    // The Finished event is ignored.
    streamChat(
        request, apiKey,
        [&](ChatEvent event) {
            if (auto* e = event.get_if<ChatEvent::TextDelta>()) text += e->text;
            else if (auto* e = event.get_if<ChatEvent::ReasoningDelta>()) reasoning += e->text;
            else if (auto* e = event.get_if<ChatEvent::Citations>()) citations = std::move(e->citations);
            else if (auto* e = event.get_if<ChatEvent::Usage>()) usage = e->usage;
        },
        stop);
    std::optional<std::string> gatheredReasoning;
    // Empty gathered reasoning becomes none, as when the non-streamed path finds no reasoning
    // member.
    if (!reasoning.empty()) gatheredReasoning = std::move(reasoning);
    return assistantMessage(request, provider_, std::move(text), std::move(gatheredReasoning), std::move(citations),
                            usage);
}

}  // namespace nuvex
