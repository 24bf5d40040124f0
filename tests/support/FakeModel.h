#pragma once

#include <string>
#include <utility>

#include "models/AIModel.h"
#include "support/FakeProvider.h"
#include "util/Json.h"

namespace nuvex::test {

// A model served by `fake` in the Chat Completions protocol, as a user's custom model would be.
inline AIModel fakeModel(const FakeProvider& fake, std::string displayName = "Fake Model") {
    AIModel model;
    model.id = "fake-model";
    model.provider = ProviderID::openai;
    model.displayName = std::move(displayName);
    model.contextWindow = 128000;
    model.customBaseURL = fake.baseURL("/v1");
    return model;
}

// One streamed Chat Completions event carrying `text`.
inline std::string chatDelta(const std::string& text) {
    return sse::data(R"({"choices":[{"index":0,"delta":{"content":")" + text + R"("}}]})");
}

// The system prompt and the user text of a recorded Chat Completions request.
inline std::pair<std::string, std::string> chatPrompts(const RecordedRequest& request) {
    const auto body = json::Json::parse(request.body);
    std::string system;
    std::string user;
    for (const auto& message : body.at("messages")) {
        if (message.at("role") == "system") system = message.at("content").get<std::string>();
        if (message.at("role") == "user") user = message.at("content").get<std::string>();
    }
    return {system, user};
}

}  // namespace nuvex::test
