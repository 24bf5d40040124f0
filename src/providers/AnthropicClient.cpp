/*
 * Sends chat requests over the Anthropic Messages protocol and returns the answer either as a
 * stream of chat events or as one assistant Message. makeRequest builds the HTTP request both
 * paths share, and anthropic_wire builds and reads the JSON. The public streamChat and complete
 * run the private streamAnswer and wholeAnswer inside hidingKey with the key. Those hand the
 * request to the shared transport and turn its server-sent events or JSON body into events for the
 * sink or into a Message.
 */
#include "providers/AnthropicClient.h"

#include "providers/AnthropicWireFormat.h"
#include "providers/ProviderEndpoints.h"

namespace nuvex {

AnthropicClient::AnthropicClient(std::optional<std::string> baseURLOverride,
                                 std::shared_ptr<const StreamingService> transport)
    : baseURLOverride_(std::move(baseURLOverride)), transport_(std::move(transport)) {}

HttpRequest AnthropicClient::makeRequest(const ChatRequest& request, const std::string& apiKey, bool stream) const {
    // A set override is used as it stands, an empty string included; only when it is unset is the
    // provider's base address looked up, and with neither the call throws before the key is
    // checked.
    auto base = baseURLOverride_ ? baseURLOverride_ : providerBaseURL(providerID());
    if (!base) throw ProviderError::invalidResponse(providerID(), "no base URL");
    // A pasted line break in a key would write headers of its own; such a key can never be valid.
    if (hasControlCharacter(apiKey)) throw ProviderError::invalidAPIKey(providerID());

    // The caller's request is const, so the stream flag is set on a copy; buildBody writes
    // "stream" only when that flag is true.
    ChatRequest copy = request;
    copy.stream = stream;
    HttpRequest http;
    http.secrets = {apiKey};
    http.url = appendingPathComponent(*base, "messages");
    http.headers = {{"x-api-key", apiKey}, {"anthropic-version", "2023-06-01"}, {"Content-Type", "application/json"}};
    // A number JSON cannot hold, such as a non-finite temperature, surfaces as a bad-request
    // provider error carrying the encoder's message.
    try {
        http.body = anthropic_wire::buildBody(copy);
    } catch (const json::EncodeError& e) {
        throw ProviderError::badRequest(providerID(), e.what());
    }
    return http;
}

void AnthropicClient::streamChat(const ChatRequest& request, const std::string& apiKey,
                                 const ChatEventSink& sink, std::stop_token stop) {
    hidingKey(apiKey, [&] { streamAnswer(request, apiKey, sink, stop); });
}

Message AnthropicClient::complete(const ChatRequest& request, const std::string& apiKey,
                                  std::stop_token stop) {
    return hidingKey(apiKey, [&] { return wholeAnswer(request, apiKey, stop); });
}

void AnthropicClient::streamAnswer(const ChatRequest& request, const std::string& apiKey,
                                   const ChatEventSink& sink, std::stop_token stop) {
    auto http = makeRequest(request, apiKey, true);
    int inputTokens = 0;
    int outputTokens = 0;
    std::optional<std::string> stopReason;
    bool sawStop = false;
    // Every event goes through here, so a stop asked for between events ends the stream with a
    // cancelled error instead of reaching the sink.
    auto emit = [&](ChatEvent event) {
        if (stop.stop_requested()) throw ProviderError::cancelled();
        sink(std::move(event));
    };

    transport_->sseEvents(
        http, providerID(),
        [&](SSEEvent sse) {
            auto event = anthropic_wire::decodeStreamEvent(sse.data);
            // Data that is not a JSON object, or that has a known member of the wrong type,
            // decodes to nothing; such an event is skipped unless its SSE name is "error".
            if (!event) {
                // An error event whose data is not JSON still ends the answer with what it says.
                if (sse.event == "error") throw ProviderError::serverError(providerID(), 200, ProviderError::messageOf(sse.data));
                return SSEControl::proceed;
            }
            // The SSE event name, when the stream gave one, wins over the JSON "type" member; with
            // neither the type is empty and the event is ignored.
            std::string type = sse.event ? *sse.event : event->type.value_or("");
            if (type == "message_start") {
                // Input tokens come only from message_start; a count missing there is read as 0.
                if (event->messageUsage) inputTokens = event->messageUsage->inputTokens.value_or(0);
            } else if (type == "content_block_delta") {
                if (event->delta) {
                    // Empty deltas are not passed on; a delta carrying both text and thinking
                    // yields the text event first.
                    if (event->delta->text && !event->delta->text->empty())
                        emit(ChatEvent::textDelta(*event->delta->text));
                    if (event->delta->thinking && !event->delta->thinking->empty())
                        emit(ChatEvent::reasoningDelta(*event->delta->thinking));
                }
            } else if (type == "message_delta") {
                // A later message_delta replaces an earlier stop reason or output count, so the
                // last one seen is reported.
                if (event->delta && event->delta->stopReason) stopReason = event->delta->stopReason;
                if (event->usage && event->usage->outputTokens) outputTokens = *event->usage->outputTokens;
            } else if (type == "error") {
                // The HTTP answer itself succeeded, so an error reported inside the stream is
                // given status 200; its message falls back to the raw data when the JSON holds
                // none.
                throw ProviderError::serverError(providerID(), 200,
                                                 event->errorMessage ? event->errorMessage
                                                                     : ProviderError::messageOf(sse.data));
            } else if (type == "message_stop") {
                sawStop = true;
            }
            return SSEControl::proceed;
        },
        stop);

    // Only "message_stop" says the answer is whole; a reply cut off before it keeps the text already
    // delivered but is never reported as finished.
    if (!sawStop) throw ProviderError::connectionClosed();
    // Usage comes before finished, and both go through emit, so a stop asked for after
    // message_stop still ends in a cancelled error.
    emit(ChatEvent::usage(TokenUsage{inputTokens, outputTokens, std::nullopt}));
    emit(ChatEvent::finished(std::move(stopReason)));
}

Message AnthropicClient::wholeAnswer(const ChatRequest& request, const std::string& apiKey,
                                     std::stop_token stop) {
    auto http = makeRequest(request, apiKey, false);
    // Transport failures propagate unchanged; only a body that does not decode becomes an
    // invalid-response error here.
    auto body = transport_->postJSON(http, providerID(), stop);
    auto reply = anthropic_wire::decodeResponse(body);
    if (!reply) throw ProviderError::invalidResponse(providerID(), "undecodable messages response");

    std::string text;
    std::string reasoning;
    // Without a content array the loop sees an empty list and the text stays empty; blocks of
    // other types or without their field are skipped, and several text blocks are joined with no
    // separator.
    for (const auto& block : reply->content.value_or(std::vector<anthropic_wire::WireResponse::Block>{})) {
        if (block.type == "text" && block.text) text += *block.text;
        if (block.type == "thinking" && block.thinking) reasoning += *block.thinking;
    }
    auto message = Message::make(Message::Role::assistant, std::move(text));
    if (!reasoning.empty()) message.reasoning = std::move(reasoning);
    message.modelID = request.model.id;
    message.provider = providerID();
    // Without usage in the reply neither usage nor estimated cost is set; a count missing within
    // it is read as 0.
    if (reply->usage) {
        message.usage = TokenUsage{reply->usage->inputTokens.value_or(0), reply->usage->outputTokens.value_or(0),
                                   std::nullopt};
        message.estimatedCost = estimatedCost(*message.usage, request.model.pricing);
    }
    return message;
}

}  // namespace nuvex
