#pragma once

#include <memory>
#include <optional>
#include <string>

#include "providers/ProviderClient.h"
#include "services/StreamingService.h"

namespace nuvex {

// The client of the Chat Completions protocol ("chat/completions" under the base address), spoken by
// every provider but Anthropic.
class OpenAICompatibleClient final : public ProviderClient {
public:
    // The base address is `baseURLOverride`, else the request model's `customBaseURL`, else the
    // provider's default.
    explicit OpenAICompatibleClient(ProviderID provider, std::optional<std::string> baseURLOverride = std::nullopt,
                                    std::shared_ptr<const StreamingService> transport = StreamingService::shared());

    ProviderID providerID() const override { return provider_; }

    void streamChat(const ChatRequest& request, const std::string& apiKey, const ChatEventSink& sink,
                    std::stop_token stop) override;
    Message complete(const ChatRequest& request, const std::string& apiKey, std::stop_token stop) override;

private:
    HttpRequest makeRequest(const ChatRequest& request, const std::string& apiKey, bool stream) const;
    // The calls themselves; the public ones hide the key in any error they end with.
    void streamAnswer(const ChatRequest& request, const std::string& apiKey, const ChatEventSink& sink,
                      std::stop_token stop);
    Message wholeAnswer(const ChatRequest& request, const std::string& apiKey, std::stop_token stop);
    Message completeViaStream(const ChatRequest& request, const std::string& apiKey, std::stop_token stop);

    ProviderID provider_;
    std::optional<std::string> baseURLOverride_;
    std::shared_ptr<const StreamingService> transport_;
};

}  // namespace nuvex
