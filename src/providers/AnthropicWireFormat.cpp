/*
 * Builds and reads the JSON of the Anthropic Messages protocol. buildBody turns a ChatRequest into
 * the request body, calling wireMessage for each non-system turn. decodeStreamEvent reads the data
 * of one server-sent event and decodeResponse a whole reply. Both decoders return nothing instead
 * of throwing when the data is not a JSON object or a member read has the wrong type.
 */
#include "providers/AnthropicWireFormat.h"

#include "providers/WireDecoding.h"
#include "util/Base64.h"

namespace nuvex::anthropic_wire {

namespace {

// Sent as max_tokens when the parameters set none.
constexpr int kDefaultMaxTokens = 8192;
// Written as budget_tokens only when thinking is turned on.
constexpr int kThinkingBudgetTokens = 8000;

// Either count may be absent; each caller picks its own default.
WireUsage decodeUsage(const json::Json& object) {
    return WireUsage{wire::optInt(object, "input_tokens"), wire::optInt(object, "output_tokens")};
}

}  // namespace

json::OrderedJson wireMessage(const Message& message, bool vision) {
    // Text-file attachments are appended as fenced blocks in attachment order, for every role:
    // "Hi" with notes.txt holding "x" becomes "Hi\n\n```notes.txt\nx\n```".
    std::string text = message.text;
    for (const auto& a : message.attachments) {
        if (a.kind != Attachment::Kind::textFile) continue;
        text += "\n\n```" + a.fileName + "\n" + wire::attachmentText(a.data) + "\n```";
    }
    auto content = json::OrderedJson::array();
    // Images go only into user turns, and only for a vision model; otherwise they are dropped.
    // They always precede the text block.
    if (vision && message.role == Message::Role::user) {
        for (const auto& a : message.attachments) {
            if (a.kind != Attachment::Kind::image) continue;
            json::OrderedJson source;
            source["type"] = "base64";
            source["media_type"] = a.mimeType;
            source["data"] = base64::encode(a.data);
            json::OrderedJson block;
            block["type"] = "image";
            block["source"] = std::move(source);
            content.push_back(std::move(block));
        }
    }
    json::OrderedJson textBlock;
    textBlock["type"] = "text";
    // An empty text is sent as a single space, so every turn carries a non-empty text block.
    textBlock["text"] = text.empty() ? std::string(" ") : text;
    content.push_back(std::move(textBlock));

    json::OrderedJson out;
    // Any role other than assistant, system included, is written as user.
    out["role"] = message.role == Message::Role::assistant ? "assistant" : "user";
    out["content"] = std::move(content);
    return out;
}

std::string buildBody(const ChatRequest& request) {
    const auto& model = request.model;
    const auto& p = request.parameters;
    const auto& s = model.parameterSupport;

    json::OrderedJson body;
    body["model"] = model.id;
    auto messages = json::OrderedJson::array();
    // System turns are left out here; only request.systemPrompt becomes the top-level "system",
    // and only when it is non-empty.
    for (const auto& m : request.messages)
        if (m.role != Message::Role::system) messages.push_back(wireMessage(m, model.capabilities.vision));
    body["messages"] = std::move(messages);
    if (request.systemPrompt && !request.systemPrompt->empty()) body["system"] = *request.systemPrompt;
    if (request.stream) body["stream"] = true;
    // Temperature, thinking and top_p are written only when the model supports them and the
    // parameter is set.
    if (s.temperature && p.temperature) body["temperature"] = wire::finiteNumber(*p.temperature, "temperature");
    if (s.thinkingToggle && p.thinkingEnabled) {
        json::OrderedJson thinking;
        // A toggle set to false is still sent, as "disabled" with no budget.
        thinking["type"] = *p.thinkingEnabled ? "enabled" : "disabled";
        if (*p.thinkingEnabled) thinking["budget_tokens"] = kThinkingBudgetTokens;
        body["thinking"] = std::move(thinking);
    }
    body["max_tokens"] = p.maxTokens.value_or(kDefaultMaxTokens);
    if (s.topP && p.topP) body["top_p"] = wire::finiteNumber(*p.topP, "top_p");
    return wire::dumpCompact(body);
}

std::optional<StreamEvent> decodeStreamEvent(std::string_view data) {
    auto object = wire::parseObject(data);
    if (!object) return std::nullopt;
    try {
        StreamEvent event;
        event.type = wire::optString(*object, "type");
        if (auto* delta = wire::optObject(*object, "delta")) {
            // Each member of the delta is read on its own, so a delta lacking all of them still
            // yields an empty Delta.
            event.delta = StreamEvent::Delta{wire::optString(*delta, "type"), wire::optString(*delta, "text"),
                                             wire::optString(*delta, "thinking"),
                                             wire::optString(*delta, "stop_reason")};
        }
        // The top-level usage (message_delta) and the nested message usage (message_start) are
        // kept apart.
        if (auto* usage = wire::optObject(*object, "usage")) event.usage = decodeUsage(*usage);
        if (auto* message = wire::optObject(*object, "message")) {
            if (auto* usage = wire::optObject(*message, "usage")) event.messageUsage = decodeUsage(*usage);
        }
        // An error event is read leniently: a provider that sends its error as a plain string
        // still ends the answer with what it said.
        if (auto* error = wire::member(*object, "error"); error && !error->is_null()) {
            event.hasError = true;
            if (error->is_string()) {
                event.errorMessage = error->get<std::string>();
            } else if (error->is_object()) {
                auto message = error->find("message");
                if (message != error->end() && message->is_string()) event.errorMessage = message->get<std::string>();
            }
        }
        return event;
    } catch (const wire::WireTypeError&) {
        return std::nullopt;
    }
}

std::optional<WireResponse> decodeResponse(std::string_view body) {
    auto object = wire::parseObject(body);
    if (!object) return std::nullopt;
    try {
        WireResponse response;
        if (auto* content = wire::optArray(*object, "content")) {
            std::vector<WireResponse::Block> blocks;
            for (const auto& item : *content) {
                // A single item that is not an object rejects the whole reply.
                if (!item.is_object()) throw wire::WireTypeError{};
                blocks.push_back({wire::optString(item, "type"), wire::optString(item, "text"),
                                  wire::optString(item, "thinking")});
            }
            response.content = std::move(blocks);
        }
        if (auto* usage = wire::optObject(*object, "usage")) response.usage = decodeUsage(*usage);
        response.stopReason = wire::optString(*object, "stop_reason");
        return response;
    } catch (const wire::WireTypeError&) {
        return std::nullopt;
    }
}

}  // namespace nuvex::anthropic_wire
