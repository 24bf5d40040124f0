#pragma once

#include <optional>
#include <string>
#include <vector>

#include "models/AIModel.h"
#include "models/ProviderID.h"
#include "util/Date.h"
#include "util/Json.h"
#include "util/Uuid.h"

namespace nuvex {

// A file carried by a chat turn.
struct Attachment {
    enum class Kind { image, textFile };

    Uuid id;
    Kind kind = Kind::textFile;
    std::string fileName;
    std::string data;  // raw bytes; Base64 in JSON
    std::string mimeType;

    friend bool operator==(const Attachment&, const Attachment&) = default;
    static Attachment fromJson(const json::Json& j);
    json::OrderedJson toJson() const;
};

// A numbered source of an answer; `index` is its 1-based position in the provider's list.
struct Citation {
    Uuid id;
    int index = 0;
    std::string url;  // an absolute address
    std::optional<std::string> title;

    friend bool operator==(const Citation&, const Citation&) = default;
    static Citation fromJson(const json::Json& j);
    json::OrderedJson toJson() const;
};

// One turn of a conversation.
struct Message {
    enum class Role { system, user, assistant };

    Uuid id;
    Role role = Role::user;
    std::string text;
    std::optional<std::string> reasoning;
    std::vector<Attachment> attachments;
    std::vector<Citation> citations;
    std::optional<std::string> modelID;
    std::optional<ProviderID> provider;
    std::optional<TokenUsage> usage;
    std::optional<double> estimatedCost;
    Date createdAt;
    bool isStreaming = false;
    std::optional<std::string> errorText;

    // A new turn with a fresh id, the current time and every optional absent.
    static Message make(Role role, std::string text);

    friend bool operator==(const Message&, const Message&) = default;
    static Message fromJson(const json::Json& j);
    json::OrderedJson toJson() const;
};

// The optional sampling settings of one request; an empty value leaves everything to the provider.
struct ChatParameters {
    std::optional<double> temperature;
    std::optional<double> topP;
    std::optional<int> maxTokens;
    std::optional<double> frequencyPenalty;
    std::optional<double> presencePenalty;
    std::optional<std::string> reasoningEffort;
    std::optional<bool> thinkingEnabled;

    friend bool operator==(const ChatParameters&, const ChatParameters&) = default;
    static ChatParameters fromJson(const json::Json& j);
    json::OrderedJson toJson() const;
};

}  // namespace nuvex

namespace nuvex::json {
template <>
struct EnumStrings<Message::Role> {
    static constexpr std::pair<Message::Role, std::string_view> table[] = {
        {Message::Role::system, "system"}, {Message::Role::user, "user"}, {Message::Role::assistant, "assistant"}};
};
template <>
struct EnumStrings<Attachment::Kind> {
    static constexpr std::pair<Attachment::Kind, std::string_view> table[] = {
        {Attachment::Kind::image, "image"}, {Attachment::Kind::textFile, "textFile"}};
};
}  // namespace nuvex::json

template <>
struct std::hash<nuvex::Attachment> {
    std::size_t operator()(const nuvex::Attachment& a) const noexcept;
};
template <>
struct std::hash<nuvex::Citation> {
    std::size_t operator()(const nuvex::Citation& c) const noexcept;
};
template <>
struct std::hash<nuvex::Message> {
    std::size_t operator()(const nuvex::Message& m) const noexcept;
};
template <>
struct std::hash<nuvex::ChatParameters> {
    std::size_t operator()(const nuvex::ChatParameters& p) const noexcept;
};
