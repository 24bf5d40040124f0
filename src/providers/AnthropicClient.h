#pragma once

#include <memory>
#include <optional>
#include <string>

#include "providers/ProviderClient.h"
#include "services/StreamingService.h"

namespace nuvex {

// The client of the Anthropic Messages protocol ("messages" under the provider's base address).
class AnthropicClient final : public ProviderClient {
public:
    // `baseURLOverride` replaces the provider's base address (tests, loopback runs).
    explicit AnthropicClient(std::optional<std::string> baseURLOverride = std::nullopt,
                             std::shared_ptr<const StreamingService> transport = StreamingService::shared());

    ProviderID providerID() const override { return ProviderID::anthropic; }

    void streamChat(const ChatRequest& request, const std::string& apiKey, const ChatEventSink& sink,
                    std::stop_token stop) override;
    Message complete(const ChatRequest& request, const std::string& apiKey, std::stop_token stop) override;

private:
    HttpRequest makeRequest(const ChatRequest& request, const std::string& apiKey, bool stream) const;
    // The calls themselves; the public ones hide the key in any error they end with.
    void streamAnswer(const ChatRequest& request, const std::string& apiKey, const ChatEventSink& sink,
                      std::stop_token stop);
    Message wholeAnswer(const ChatRequest& request, const std::string& apiKey, std::stop_token stop);

    std::optional<std::string> baseURLOverride_;
    std::shared_ptr<const StreamingService> transport_;
};

}  // namespace nuvex
