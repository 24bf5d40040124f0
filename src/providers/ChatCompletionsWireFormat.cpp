/*
 * Builds the JSON request body of the Chat Completions protocol and decodes the stream chunks or
 * whole responses it returns into WireChunk values. buildBody turns a ChatRequest into compact
 * JSON, running each turn through wireMessage and adding a tuning parameter only when the model
 * supports it and the request sets it. decodeChunk parses one body. Any known member of the wrong
 * type raises wire::WireTypeError, which becomes a failed Result, while a "delta" or "message"
 * object is decoded leniently. tokenUsage and citations then turn decoded parts into the app's own
 * types.
 */
#include "providers/ChatCompletionsWireFormat.h"

#include <glib.h>

#include "providers/WireDecoding.h"
#include "util/Base64.h"

namespace nuvex::chat_wire {

namespace {

// Whether a streamed body gets "stream_options" asking for usage to be included in the stream; a
// value outside the listed cases reaches the final return and gets false.
bool getsStreamOptions(ProviderID provider) {
    switch (provider) {
        case ProviderID::openai:
        case ProviderID::xai:
        case ProviderID::gemini:
        case ProviderID::deepseek:
        case ProviderID::kimi:
        case ProviderID::together:
        case ProviderID::cerebras:
        case ProviderID::custom: return true;
        case ProviderID::anthropic:
        case ProviderID::mistral:
        case ProviderID::qwen:
        case ProviderID::perplexity:
        case ProviderID::deepinfra: return false;
    }
    return false;
}

std::string reasoningEffortFor(ProviderID provider, const std::string& effort) {
    // Only the provider tested here has its effort squeezed to two values: "low" becomes "none"
    // and any other value, such as "medium", becomes "high". Every other provider receives the
    // effort unchanged.
    if (provider == ProviderID::mistral) return effort == "low" ? "none" : "high";
    return effort;
}

// Gives none both when the key is absent and when its value is not a string, so a wrong-typed
// member is dropped instead of failing the chunk.
std::optional<std::string> lenientString(const json::Json& object, const char* key) {
    auto* m = wire::member(object, key);
    if (!m || !m->is_string()) return std::nullopt;
    return m->get<std::string>();
}

// The text of one content chunk: its "text", else the texts of its "thinking" parts.
std::optional<std::string> contentChunkText(const json::Json& chunk) {
    // A string "text" wins even when the chunk also carries a "thinking" array.
    if (auto text = wire::optString(chunk, "text")) return text;
    auto* thinking = wire::optArray(chunk, "thinking");
    if (!thinking) return std::nullopt;
    std::string joined;
    for (const auto& part : *thinking) {
        // A non-object part throws; decodeDelta catches this and keeps only the string members it
        // read before the array.
        if (!part.is_object()) throw wire::WireTypeError{};
        if (auto t = wire::optString(part, "text")) joined += *t;
    }
    // A "thinking" array whose parts carry no text yields an empty string, not none.
    return joined;
}

// Once "delta" or "message" is an object, nothing in it can fail the chunk.
WireDelta decodeDelta(const json::Json& object) {
    WireDelta delta;
    // Both reasoning members are read first so they survive either early return below.
    delta.reasoning = lenientString(object, "reasoning");
    delta.reasoningContent = lenientString(object, "reasoning_content");
    // An array "content" is looked at only when "content" is not a string.
    if (auto content = lenientString(object, "content")) {
        delta.content = std::move(content);
        return delta;
    }
    auto* array = wire::member(object, "content");
    // When content is absent or of another type, the delta keeps content as none.
    if (!array || !array->is_array()) return delta;
    std::string content;
    std::string thinking;
    try {
        for (const auto& chunk : *array) {
            if (!chunk.is_object()) throw wire::WireTypeError{};
            auto type = wire::optString(chunk, "type");
            // A chunk without text adds nothing, but it still counts toward its bucket.
            auto piece = contentChunkText(chunk).value_or("");
            (type == "thinking" ? thinking : content) += piece;
        }
    } catch (const wire::WireTypeError&) {
        // One malformed chunk drops the text of the whole array: content stays none, and the
        // reasoning members read above are kept.
        return delta;
    }
    delta.content = std::move(content);
    // An explicit "reasoning_content" string takes precedence over gathered thinking text.
    // Example: [{"type":"text","text":"Hi"},{"type":"thinking","text":"hm"}] with no
    // "reasoning_content" member gives content "Hi" and reasoningContent "hm".
    if (!thinking.empty() && !delta.reasoningContent) delta.reasoningContent = std::move(thinking);
    return delta;
}

// Gives none when the member is absent; once an object is found, decodeDelta cannot fail.
std::optional<WireDelta> optDelta(const json::Json& object, const char* key) {
    auto* m = wire::optObject(object, key);
    if (!m) return std::nullopt;
    return decodeDelta(*m);
}

}  // namespace

// Text-file attachments are inlined into the turn's text as fenced blocks headed by their file
// name. Every other attachment kind is gathered as an image.
json::OrderedJson wireMessage(const Message& message, bool vision) {
    std::string text = message.text;
    std::vector<const Attachment*> images;
    for (const auto& a : message.attachments) {
        if (a.kind == Attachment::Kind::textFile)
            text += "\n\n```" + a.fileName + "\n" + wire::attachmentText(a.data) + "\n```";
        else
            images.push_back(&a);
    }
    json::OrderedJson out;
    // Any role other than assistant is sent as "user".
    out["role"] = message.role == Message::Role::assistant ? "assistant" : "user";
    // Images are dropped, and only the text is sent, when the model lacks vision or the turn is
    // not a user turn.
    if (vision && message.role == Message::Role::user && !images.empty()) {
        auto parts = json::OrderedJson::array();
        json::OrderedJson textPart;
        textPart["type"] = "text";
        textPart["text"] = text;
        parts.push_back(std::move(textPart));
        for (const auto* image : images) {
            json::OrderedJson url;
            // Each image becomes a data URL: its MIME type followed by its bytes in base64.
            url["url"] = "data:" + image->mimeType + ";base64," + base64::encode(image->data);
            json::OrderedJson part;
            part["type"] = "image_url";
            part["image_url"] = std::move(url);
            parts.push_back(std::move(part));
        }
        out["content"] = std::move(parts);
    } else {
        out["content"] = text;
    }
    return out;
}

std::string buildBody(const ChatRequest& request, ProviderID provider) {
    const auto& model = request.model;
    const auto& p = request.parameters;
    const auto& s = model.parameterSupport;

    json::OrderedJson body;
    body["model"] = model.id;
    auto messages = json::OrderedJson::array();
    // An empty system prompt sends no system turn at all.
    if (request.systemPrompt && !request.systemPrompt->empty()) {
        json::OrderedJson system;
        system["role"] = "system";
        system["content"] = *request.systemPrompt;
        messages.push_back(std::move(system));
    }
    // System-role turns in the history are skipped, so the prompt above is the only system
    // message.
    for (const auto& m : request.messages)
        if (m.role != Message::Role::system) messages.push_back(wireMessage(m, model.capabilities.vision));
    body["messages"] = std::move(messages);
    if (request.stream) body["stream"] = true;
    // finiteNumber throws json::EncodeError for a number JSON cannot hold, such as NaN.
    // makeRequest turns this into a badRequest error.
    if (s.temperature && p.temperature) body["temperature"] = wire::finiteNumber(*p.temperature, "temperature");
    if (request.stream && getsStreamOptions(provider)) body["stream_options"] = {{"include_usage", true}};
    if (s.topP && p.topP) body["top_p"] = wire::finiteNumber(*p.topP, "top_p");
    // The token limit is sent whatever the support flags say. Only its key name depends on the
    // model.
    if (p.maxTokens) body[s.usesMaxCompletionTokens ? "max_completion_tokens" : "max_tokens"] = *p.maxTokens;
    if (s.frequencyPenalty && p.frequencyPenalty)
        body["frequency_penalty"] = wire::finiteNumber(*p.frequencyPenalty, "frequency_penalty");
    if (s.presencePenalty && p.presencePenalty)
        body["presence_penalty"] = wire::finiteNumber(*p.presencePenalty, "presence_penalty");
    if (s.reasoningEffort && p.reasoningEffort)
        body["reasoning_effort"] = reasoningEffortFor(provider, *p.reasoningEffort);
    // "enable_thinking" is sent only to the qwen provider, only on streamed calls, and only when
    // the model supports the toggle and the request sets it.
    if (s.thinkingToggle && provider == ProviderID::qwen && request.stream && p.thinkingEnabled)
        body["enable_thinking"] = *p.thinkingEnabled;
    return wire::dumpCompact(body);
}

Result<WireChunk> decodeChunk(std::string_view text) {
    // Checked before the try block, so text that is not a JSON object gets its own failure reason.
    auto object = wire::parseObject(text);
    if (!object) return Result<WireChunk>::failure("the data is not a JSON object");
    try {
        WireChunk chunk;
        // Each member below is optional, but a present member whose items have the wrong type
        // fails the whole chunk.
        if (auto* choices = wire::optArray(*object, "choices")) {
            std::vector<WireChoice> list;
            for (const auto& item : *choices) {
                if (!item.is_object()) throw wire::WireTypeError{};
                // Every choice keeps both its "delta" and its "message"; the callers pick the one
                // that fits their call.
                list.push_back({optDelta(item, "delta"), optDelta(item, "message"), wire::optString(item, "text"),
                                wire::optString(item, "finish_reason")});
            }
            chunk.choices = std::move(list);
        }
        if (auto* usage = wire::optObject(*object, "usage")) {
            // Missing counts stay none here. reasoningTokens starts empty and is filled only from
            // the nested details object.
            WireUsage u{wire::optInt(*usage, "prompt_tokens"), wire::optInt(*usage, "completion_tokens"), {}};
            if (auto* details = wire::optObject(*usage, "completion_tokens_details"))
                u.reasoningTokens = wire::optInt(*details, "reasoning_tokens");
            chunk.usage = u;
        }
        // A single non-string citation fails the whole chunk rather than being skipped.
        if (auto* list = wire::optArray(*object, "citations")) {
            std::vector<std::string> urls;
            for (const auto& item : *list) {
                if (!item.is_string()) throw wire::WireTypeError{};
                urls.push_back(item.get<std::string>());
            }
            chunk.citations = std::move(urls);
        }
        if (auto* list = wire::optArray(*object, "search_results")) {
            std::vector<WireSearchResult> results;
            for (const auto& item : *list) {
                if (!item.is_object()) throw wire::WireTypeError{};
                results.push_back({wire::optString(item, "title"), wire::optString(item, "url")});
            }
            chunk.searchResults = std::move(results);
        }
        // The error member is outside the protocol's chunk shape, so it is read leniently: any
        // value but null or false reports a failure, with its message when it has a readable one.
        if (auto* error = wire::member(*object, "error"); error && !error->is_null() && *error != false) {
            chunk.hasError = true;
            if (error->is_string()) chunk.errorMessage = error->get<std::string>();
            else if (error->is_object()) chunk.errorMessage = lenientString(*error, "message");
        }
        return chunk;
    } catch (const wire::WireTypeError&) {
        // Every WireTypeError raised above, including one from contentChunkText, ends here as a
        // single failure reason.
        return Result<WireChunk>::failure("a member has the wrong type");
    }
}

TokenUsage tokenUsage(const WireUsage& usage) {
    // A missing prompt or completion count reads as 0, while reasoningTokens stays optional.
    return TokenUsage{usage.promptTokens.value_or(0), usage.completionTokens.value_or(0), usage.reasoningTokens};
}

std::optional<std::vector<Citation>> citations(const WireChunk& chunk) {
    // An empty list is reported the same way as none.
    if (!chunk.citations || chunk.citations->empty()) return std::nullopt;
    std::vector<Citation> out;
    const auto& urls = *chunk.citations;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        if (!g_uri_is_valid(urls[i].c_str(), G_URI_FLAGS_NONE, nullptr)) continue;
        Citation c;
        // Ids are random, so decoding the same chunk twice gives different ids.
        c.id = Uuid::random();
        c.index = static_cast<int>(i) + 1;
        c.url = urls[i];
        // Titles are matched by position in "search_results"; a shorter results list leaves the
        // later titles empty.
        if (chunk.searchResults && i < chunk.searchResults->size()) c.title = (*chunk.searchResults)[i].title;
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace nuvex::chat_wire
