#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "models/AIModel.h"
#include "providers/AnthropicClient.h"
#include "providers/OpenAICompatibleClient.h"
#include "support/FakeProvider.h"
#include "verify/ModeSupport.h"
#include "verify/PageLoader.h"

namespace nuvex::test {

// The five test pages of the verification run, served by a PageServer in tests.
inline std::filesystem::path verifyPages() {
    return std::filesystem::path(NUVEX_TEST_SOURCE_DIR) / "tests" / "fixtures" / "verify" / "pages";
}

// A catalog model with a large context, priced so that the cheapest is the first given.
inline AIModel verifyModel(ProviderID provider, std::string id, double outputPrice = 1.0) {
    AIModel model;
    model.id = std::move(id);
    model.provider = provider;
    model.displayName = model.id;
    model.contextWindow = 128000;
    model.capabilities.streaming = true;
    model.pricing = ModelPricing{1.0, outputPrice};
    return model;
}

// What the provider clients did, in order, with the most streams any one moment had open.
class StreamLog {
public:
    void begin(const std::string& id) {
        std::lock_guard lock(mutex_);
        events_.push_back("start " + id);
        maxOpen_ = std::max(maxOpen_, ++open_);
    }
    void end(const std::string& id) {
        std::lock_guard lock(mutex_);
        events_.push_back("end " + id);
        --open_;
    }
    void note(const std::string& event) {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
    }
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    int maxOpen() const {
        std::lock_guard lock(mutex_);
        return maxOpen_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    int open_ = 0;
    int maxOpen_ = 0;
};

// The real client of the model's protocol, pointed at the fake, noting each stream in the log.
class LoggingClient final : public ProviderClient {
public:
    LoggingClient(std::unique_ptr<ProviderClient> inner, std::shared_ptr<StreamLog> log)
        : inner_(std::move(inner)), log_(std::move(log)) {}
    ProviderID providerID() const override { return inner_->providerID(); }
    void streamChat(const ChatRequest& request, const std::string& apiKey, const ChatEventSink& sink,
                    std::stop_token stop) override {
        log_->begin(request.model.id);
        try {
            inner_->streamChat(request, apiKey, sink, stop);
        } catch (...) {
            log_->end(request.model.id);
            throw;
        }
        log_->end(request.model.id);
    }
    Message complete(const ChatRequest& request, const std::string& apiKey, std::stop_token stop) override {
        return inner_->complete(request, apiKey, stop);
    }

private:
    std::unique_ptr<ProviderClient> inner_;
    std::shared_ptr<StreamLog> log_;
};

inline AIService::ClientFactory fakeClients(const FakeProvider& fake, std::shared_ptr<StreamLog> log) {
    return [base = fake.baseURL("/v1"), log](const AIModel& model) -> std::unique_ptr<ProviderClient> {
        std::unique_ptr<ProviderClient> inner;
        if (model.provider == ProviderID::anthropic)
            inner = std::make_unique<AnthropicClient>(base);
        else
            inner = std::make_unique<OpenAICompatibleClient>(model.provider, base);
        return std::make_unique<LoggingClient>(std::move(inner), log);
    };
}

// Services for a mode run inside the test: a console into strings, a fixed environment, the fake's
// clients, pauses that are noted instead of spent, and no display unless a test provides one.
struct TestModeServices {
    explicit TestModeServices(const FakeProvider& fake, std::map<std::string, std::string> variables = {})
        : console(out, err, KeyRedactor::fromEnvironment(lookup(variables))), services(console) {
        services.environment = lookup(std::move(variables));
        services.clientFactory = fakeClients(fake, log);
        services.pause = [log = log](std::chrono::milliseconds wait) {
            log->note("pause " + std::to_string(wait.count()));
        };
        services.displayProblem = [] { return std::optional<std::string>("no display in this test"); };
        services.makeLoader = [] { return std::unique_ptr<PageLoader>(); };
    }

    static EnvironmentLookup lookup(std::map<std::string, std::string> variables) {
        return [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
            auto found = variables.find(name);
            if (found == variables.end()) return std::nullopt;
            return found->second;
        };
    }

    std::shared_ptr<StreamLog> log = std::make_shared<StreamLog>();
    std::ostringstream out;
    std::ostringstream err;
    VerifyConsole console;
    ModeServices services;
};

// A Chat Completions stream whose only deltas are reasoning.
inline FakeReply reasoningOnlyStream() {
    return FakeReply::eventStream(
        {ScriptStep::send(sse::data(R"({"choices":[{"index":0,"delta":{"reasoning_content":"Thinking..."}}]})")),
         ScriptStep::send(sse::data(R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})")),
         ScriptStep::send(sse::data("[DONE]"))});
}

}  // namespace nuvex::test
