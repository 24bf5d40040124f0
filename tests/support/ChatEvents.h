#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <vector>

#include "providers/ProviderClient.h"

namespace nuvex {

// Readable test output for events and errors.
void PrintTo(const ChatEvent& event, std::ostream* os);
void PrintTo(const ProviderError& error, std::ostream* os);

namespace test {

// Everything one streamed call delivered, and how it ended (no error: it ended normally).
struct StreamOutcome {
    std::vector<ChatEvent> events;
    std::optional<ProviderError> error;
};

StreamOutcome collectStream(ProviderClient& client, const ChatRequest& request, const std::string& apiKey,
                            std::stop_token stop = {});

// The ProviderError that `call` throws, or none when it returns.
std::optional<ProviderError> errorOf(const std::function<void()>& call);

}  // namespace test
}  // namespace nuvex
