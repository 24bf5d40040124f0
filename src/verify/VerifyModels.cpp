/*
 * Runs the model sweep: for each built-in provider with a usable key (or only the one asked for),
 * summarizeTest streams one summary per catalog model, and the rows are gathered in provider
 * order. Unpaced providers run through limitedConcurrent three at a time; paced ones run one model
 * per call with a pause after each. After each provider, a console line gives its passed and total
 * model counts.
 */
#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "util/Utf8.h"
#include "verify/BoundedFanOut.h"
#include "verify/VerifyHarness.h"

namespace nuvex {

namespace {

// Upper bound on simultaneous requests for an unpaced provider.
constexpr int kConcurrentRequests = 3;

// Providers whose rate limits allow one request at a time, and the pause after each.
std::optional<std::chrono::milliseconds> pacing(ProviderID provider) {
    if (provider == ProviderID::mistral) return std::chrono::milliseconds(1100);
    if (provider == ProviderID::cerebras) return std::chrono::milliseconds(13000);
    return std::nullopt;
}

}  // namespace

VerifyHarness::Result VerifyHarness::summarizeTest(const AIModel& model, const PageContext& context,
                                                   const std::string& key, const AIService::ClientFactory& clients) {
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    Result row{"Models", std::string(displayName(model.provider)), model.id, "summarize", false, std::nullopt, {}};

    ChatParameters parameters;
    // Reasoning models get 8000 tokens rather than 256, and low effort where the model takes that
    // parameter.
    parameters.maxTokens = model.capabilities.reasoning ? 8000 : 256;
    if (model.parameterSupport.reasoningEffort) parameters.reasoningEffort = "low";
    ChatRequest request{model,
                        std::string(kPageAssistantSystemPrompt),
                        {Message::make(Message::Role::user, userPrompt(AIAction::summarize, context, std::nullopt))},
                        parameters,
                        true};
    // Only text deltas count; other events are ignored.
    int deltas = 0;
    std::string answer;
    try {
        auto client = clients(model);
        // A default stop_token can never be stopped, so the stream runs until the provider ends it
        // or throws.
        client->streamChat(
            request, key,
            [&](ChatEvent event) {
                if (const auto* text = event.get_if<ChatEvent::TextDelta>()) {
                    ++deltas;
                    answer += text->text;
                }
            },
            std::stop_token());
    } catch (const ProviderError& e) {
        row.latency = elapsed();
        row.detail = e.errorDescription();
        return row;
    } catch (const std::exception& e) {
        row.latency = elapsed();
        row.detail = e.what();
        return row;
    }
    row.latency = elapsed();
    // Passes only when at least one delta arrived and hasVisibleText accepts the joined answer;
    // otherwise the detail is empty response.
    row.passed = deltas >= 1 && hasVisibleText(answer);
    row.detail = row.passed ? fmt::format("deltas={}", deltas) : "empty response";
    return row;
}

std::vector<VerifyHarness::Result> VerifyHarness::verifyModels(const ModelCatalog& catalog,
                                                               const PageContext& context, bool quick,
                                                               std::optional<ProviderID> onlyProvider,
                                                               const ModeServices& services) {
    VerifyConsole& console = services.console;
    console.line("");
    console.line("\u2014 AI summarize across all catalog models \u2014");
    std::vector<Result> rows;
    for (ProviderID provider : builtInProviders()) {
        if (onlyProvider && provider != *onlyProvider) continue;
        auto key = apiKey(provider, services.environment);
        // A missing or refused key skips the provider with a line naming the refusal, if any, and
        // adds no rows.
        if (!key) {
            auto refusal = KeyVariables::refusal(provider, services.environment);
            console.line(fmt::format("  \u26a0\ufe0e {}: no key \u2014 skipped{}", rawValue(provider),
                                     refusal ? " (" + *refusal + ")" : std::string()));
            continue;
        }
        auto models = catalog.models(provider);
        // Quick mode keeps only the first catalog model.
        if (quick && models.size() > 1) models.resize(1);

        auto job = [&](const AIModel& model) { return summarizeTest(model, context, *key, services.clientFactory); };
        if (auto pause = pacing(provider)) {
            for (const auto& model : models) {
                // Still on a worker, so the main context keeps running during the request.
                auto one = limitedConcurrent(std::vector<AIModel>{model}, 1, job);
                // One model in gives one row out, so front() is its result.
                rows.push_back(std::move(one.front()));
                services.pause(*pause);
            }
        } else {
            auto results = limitedConcurrent(models, kConcurrentRequests, job);
            rows.insert(rows.end(), results.begin(), results.end());
        }

        const std::string name(displayName(provider));
        long total = 0, passed = 0;
        // Counts rows by section and display name across all rows so far, of which only this
        // provider's match. With 0 models, total is 0 and the line shows a tick with 0/0.
        for (const auto& row : rows) {
            if (row.section != "Models" || row.provider != name) continue;
            ++total;
            if (row.passed) ++passed;
        }
        console.line(fmt::format("  {} {}: {}/{} models", passed == total ? "\u2713" : "\u2717", name, passed, total));
    }
    return rows;
}

}  // namespace nuvex
