#pragma once

#include <memory>

#include "models/Message.h"
#include "models/ProviderID.h"
#include "providers/AnthropicClient.h"
#include "providers/OpenAICompatibleClient.h"
#include "support/FakeProvider.h"

namespace nuvex::test {

// The smallest chat call a provider client sends: one user message to a model named "m".
inline ChatRequest minimalRequest(ProviderID provider) {
    ChatRequest r;
    r.model.id = "m";
    r.model.provider = provider;
    r.messages = {Message::make(Message::Role::user, "Hi")};
    return r;
}

// The client that speaks the provider's protocol, sent to the fake.
inline std::unique_ptr<ProviderClient> clientFor(ProviderID provider, const FakeProvider& fake,
                                                 std::shared_ptr<const StreamingService> transport) {
    if (provider == ProviderID::anthropic) return std::make_unique<AnthropicClient>(fake.baseURL("/v1"), transport);
    return std::make_unique<OpenAICompatibleClient>(provider, fake.baseURL("/v1"), transport);
}

}  // namespace nuvex::test
