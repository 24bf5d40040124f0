#include <gtest/gtest.h>

#include "providers/AnthropicClient.h"
#include "providers/OpenAICompatibleClient.h"
#include "support/ChatEvents.h"
#include "support/FakeProvider.h"

namespace nuvex {
namespace {

using test::FakeProvider;

// Later suites rely on an unscripted fake answering in whichever protocol it is spoken to.
TEST(FakeProvider, AnswersBothProtocolsWhenNothingIsScripted) {
    FakeProvider fake;
    ChatRequest request;
    request.model.id = "m";
    request.messages = {Message::make(Message::Role::user, "Hi")};

    AnthropicClient anthropic(fake.baseURL("/v1"));
    OpenAICompatibleClient chat(ProviderID::openai, fake.baseURL("/v1"));
    std::vector<ProviderClient*> clients{&anthropic, &chat};
    for (auto* client : clients) {
        auto outcome = test::collectStream(*client, request, "k");
        EXPECT_FALSE(outcome.error);
        std::string text;
        for (const auto& e : outcome.events)
            if (auto* t = e.get_if<ChatEvent::TextDelta>()) text += t->text;
        EXPECT_EQ(text, FakeProvider::kDefaultAnswer);
        ASSERT_FALSE(outcome.events.empty());
        EXPECT_TRUE(outcome.events.back().get_if<ChatEvent::Finished>());
        EXPECT_EQ(client->complete(request, "k", {}).text, FakeProvider::kDefaultAnswer);
    }
    auto paths = fake.requests();
    ASSERT_EQ(paths.size(), 4u);
    EXPECT_EQ(paths[0].path, "/v1/messages");
    EXPECT_EQ(paths[2].path, "/v1/chat/completions");
}

}  // namespace
}  // namespace nuvex
