/*
 * Gives gtest readable printouts of chat events and provider errors, and runs a streaming call to
 * collect the events it delivered together with any ProviderError that ended it.
 */
#include "support/ChatEvents.h"

namespace nuvex {

// Each get_if tests one kind of event and prints only when the event holds that kind; an event of
// none of these kinds prints nothing.
void PrintTo(const ChatEvent& event, std::ostream* os) {
    if (auto* e = event.get_if<ChatEvent::ReasoningDelta>()) *os << "reasoningDelta(" << e->text << ")";
    if (auto* e = event.get_if<ChatEvent::TextDelta>()) *os << "textDelta(" << e->text << ")";
    if (auto* e = event.get_if<ChatEvent::Citations>()) *os << "citations(" << e->citations.size() << ")";
    if (auto* e = event.get_if<ChatEvent::Usage>())
        *os << "usage(" << e->usage.inputTokens << ", " << e->usage.outputTokens << ", "
            << (e->usage.reasoningTokens ? std::to_string(*e->usage.reasoningTokens) : "none") << ")";
    if (auto* e = event.get_if<ChatEvent::Finished>()) *os << "finished(" << e->reason.value_or("none") << ")";
}

void PrintTo(const ProviderError& error, std::ostream* os) { *os << "ProviderError(" << error.errorDescription() << ")"; }

namespace test {

StreamOutcome collectStream(ProviderClient& client, const ChatRequest& request, const std::string& apiKey,
                            std::stop_token stop) {
    StreamOutcome outcome;
    // Events delivered before a ProviderError stay in outcome.events, so a test sees both what
    // arrived and how the call ended.
    outcome.error = errorOf([&] {
        client.streamChat(request, apiKey, [&](ChatEvent e) { outcome.events.push_back(std::move(e)); }, stop);
    });
    return outcome;
}

// Only ProviderError is caught; any other exception leaves this function and reaches the caller.
std::optional<ProviderError> errorOf(const std::function<void()>& call) {
    try {
        call();
        return std::nullopt;
    } catch (const ProviderError& e) {
        return e;
    }
}

}  // namespace test
}  // namespace nuvex
