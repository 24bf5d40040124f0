/*
 * Converts chat messages, their attachments and citations, and request parameters to and from
 * JSON, and supplies their hashes. Attachment bytes travel as Base64 text, checked while decoding.
 * Message::make builds a fresh message with a new id and the current time, leaving every other
 * field at its default.
 */
#include "models/Message.h"

#include "util/Base64.h"
#include "util/Hash.h"

namespace nuvex {

using json::get;
using json::getOptional;
using json::put;
using json::putOptional;

Attachment Attachment::fromJson(const json::Json& j) {
    Attachment a;
    a.id = get<Uuid>(j, "id");
    a.kind = get<Kind>(j, "kind");
    a.fileName = get<std::string>(j, "fileName");
    // Text that does not decode as Base64 fails the attachment with a DecodeError naming the key,
    // instead of leaving the data empty.
    auto data = base64::decode(get<std::string>(j, "data"));
    if (!data) throw json::DecodeError("key \"data\": not Base64");
    a.data = std::move(*data);
    a.mimeType = get<std::string>(j, "mimeType");
    return a;
}

json::OrderedJson Attachment::toJson() const {
    json::OrderedJson j = json::OrderedJson::object();
    put(j, "id", id);
    put(j, "kind", kind);
    put(j, "fileName", fileName);
    // The bytes are written back as Base64 text, the form fromJson expects.
    put(j, "data", base64::encode(data));
    put(j, "mimeType", mimeType);
    return j;
}

Citation Citation::fromJson(const json::Json& j) {
    // Citation fields are listed in member order: id, index, url, then the optional title.
    return {get<Uuid>(j, "id"), get<int>(j, "index"), get<std::string>(j, "url"),
            getOptional<std::string>(j, "title")};
}

json::OrderedJson Citation::toJson() const {
    json::OrderedJson j = json::OrderedJson::object();
    put(j, "id", id);
    put(j, "index", index);
    put(j, "url", url);
    putOptional(j, "title", title);
    return j;
}

Message Message::make(Role role, std::string text) {
    Message m;
    m.id = Uuid::random();
    m.role = role;
    m.text = std::move(text);
    // The time comes from Date::now directly, not from an injected clock.
    m.createdAt = Date::now();
    return m;
}

Message Message::fromJson(const json::Json& j) {
    Message m;
    m.id = get<Uuid>(j, "id");
    m.role = get<Role>(j, "role");
    m.text = get<std::string>(j, "text");
    m.reasoning = getOptional<std::string>(j, "reasoning");
    m.attachments = get<std::vector<Attachment>>(j, "attachments");
    m.citations = get<std::vector<Citation>>(j, "citations");
    m.modelID = getOptional<std::string>(j, "modelID");
    m.provider = getOptional<ProviderID>(j, "provider");
    m.usage = getOptional<TokenUsage>(j, "usage");
    m.estimatedCost = getOptional<double>(j, "estimatedCost");
    m.createdAt = get<Date>(j, "createdAt");
    // isStreaming is taken as stored, so a message saved mid-reply decodes still marked as
    // streaming.
    m.isStreaming = get<bool>(j, "isStreaming");
    m.errorText = getOptional<std::string>(j, "errorText");
    return m;
}

json::OrderedJson Message::toJson() const {
    json::OrderedJson j = json::OrderedJson::object();
    put(j, "id", id);
    put(j, "role", role);
    put(j, "text", text);
    putOptional(j, "reasoning", reasoning);
    put(j, "attachments", attachments);
    put(j, "citations", citations);
    putOptional(j, "modelID", modelID);
    putOptional(j, "provider", provider);
    putOptional(j, "usage", usage);
    putOptional(j, "estimatedCost", estimatedCost);
    put(j, "createdAt", createdAt);
    put(j, "isStreaming", isStreaming);
    putOptional(j, "errorText", errorText);
    return j;
}

ChatParameters ChatParameters::fromJson(const json::Json& j) {
    // Every parameter is optional and the seven values follow member order, so a new parameter
    // needs its key here, in toJson and in the hash.
    return {getOptional<double>(j, "temperature"),      getOptional<double>(j, "topP"),
            getOptional<int>(j, "maxTokens"),           getOptional<double>(j, "frequencyPenalty"),
            getOptional<double>(j, "presencePenalty"),  getOptional<std::string>(j, "reasoningEffort"),
            getOptional<bool>(j, "thinkingEnabled")};
}

json::OrderedJson ChatParameters::toJson() const {
    json::OrderedJson j = json::OrderedJson::object();
    putOptional(j, "temperature", temperature);
    putOptional(j, "topP", topP);
    putOptional(j, "maxTokens", maxTokens);
    putOptional(j, "frequencyPenalty", frequencyPenalty);
    putOptional(j, "presencePenalty", presencePenalty);
    putOptional(j, "reasoningEffort", reasoningEffort);
    putOptional(j, "thinkingEnabled", thinkingEnabled);
    return j;
}

}  // namespace nuvex

using nuvex::hash::fields;

std::size_t std::hash<nuvex::Attachment>::operator()(const nuvex::Attachment& a) const noexcept {
    // The attachment hash takes in the raw data, so hashing a message costs time in proportion to
    // its attachment sizes.
    return fields(a.id, a.kind, a.fileName, a.data, a.mimeType);
}

std::size_t std::hash<nuvex::Citation>::operator()(const nuvex::Citation& c) const noexcept {
    return fields(c.id, c.index, c.url, c.title);
}

std::size_t std::hash<nuvex::Message>::operator()(const nuvex::Message& m) const noexcept {
    // createdAt enters through referenceSeconds; attachments and citations enter as whole vectors.
    return fields(m.id, m.role, m.text, m.reasoning, m.attachments, m.citations, m.modelID, m.provider, m.usage,
                  m.estimatedCost, m.createdAt.referenceSeconds(), m.isStreaming, m.errorText);
}

std::size_t std::hash<nuvex::ChatParameters>::operator()(const nuvex::ChatParameters& p) const noexcept {
    return fields(p.temperature, p.topP, p.maxTokens, p.frequencyPenalty, p.presencePenalty, p.reasoningEffort,
                  p.thinkingEnabled);
}
