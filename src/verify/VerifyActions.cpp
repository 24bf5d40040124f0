/*
 * Builds two sections of the verification report. verifyActions sends seven prompts, one after
 * another, to one model of the first keyed provider, and passes each prompt whose answer has
 * visible text. verifyCancellation starts a summary, cancels it through cancelCheck, and checks
 * that the stream stopped and its output stopped growing. It then checks that a fresh, never-run
 * service holds no task or output. Both print one line per check and return the rows for the
 * report.
 */
#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "ai/AIAction.h"
#include "util/Utf8.h"
#include "verify/BoundedFanOut.h"
#include "verify/VerifyHarness.h"

namespace nuvex {

namespace {

// The one passage every selection prompt uses, so the selection actions do not depend on the page.
constexpr const char* kSelectedPassage = "Cartography is the study and practice of making and using maps.";

struct ActionPrompt {
    std::string name;
    std::optional<std::string> system;
    std::string user;
};

// The page with only the first `characters` characters of its text.
PageContext excerpt(const PageContext& page, std::size_t characters) {
    // Only the title, address and text are copied; every other field keeps its default value.
    PageContext part;
    part.title = page.title;
    part.url = page.url;
    part.markdown = std::string(utf8::prefix(page.markdown, characters));
    return part;
}

std::vector<ActionPrompt> actionPrompts(const PageContext& context) {
    auto selection = [](AIAction action, const char* language, const char* name) {
        auto prompt = selectionPrompt(action, kSelectedPassage, language);
        return ActionPrompt{name, prompt.system, prompt.user};
    };
    return {
        {"omnibox-ask", "You answer grounded in the page.",
         userPrompt(AIAction::ask, context, "What is this page about?")},
        {"summarize", std::string(kPageAssistantSystemPrompt), userPrompt(AIAction::summarize, context, std::nullopt)},
        {"chat-followup", std::string(kPageAssistantSystemPrompt),
         userPrompt(AIAction::ask, context, "List two key facts.")},
        selection(AIAction::explainSelection, "English", "selection-explain"),
        selection(AIAction::translate, "French", "selection-translate"),
        selection(AIAction::rewrite, "English", "selection-rewrite"),
        {"multi-tab-compare", "You compare multiple web pages.",
         // The page's title, address and text go between the page markers, as in every other prompt
         // here: none of the page's words stands among the program's.
         "Compare these two pages briefly:\n\nA)\n" + contentBlock(excerpt(context, 800)) +
             "\n\nB) A blank page."},
    };
}

// The first built-in provider (only `only`, when given) with a key, its model and key.
struct KeyedModel {
    ProviderID provider;
    AIModel model;
    std::string key;
};
std::optional<KeyedModel> firstKeyedModel(const ModelCatalog& catalog, std::optional<ProviderID> only,
                                          const EnvironmentLookup& environment) {
    // Providers are tried in builtInProviders order and the first with a key is chosen. A keyed
    // provider with no models at all ends the search with nothing rather than trying the next
    // provider.
    for (ProviderID provider : builtInProviders()) {
        if (only && provider != *only) continue;
        auto key = VerifyHarness::apiKey(provider, environment);
        if (!key) continue;
        auto model = catalog.cheapestModel(provider);
        if (!model) {
            auto models = catalog.models(provider);
            if (models.empty()) return std::nullopt;
            model = models.front();
        }
        return KeyedModel{provider, *model, *key};
    }
    return std::nullopt;
}

}  // namespace

std::vector<VerifyHarness::Result> VerifyHarness::verifyActions(const ModelCatalog& catalog,
                                                                const PageContext& context,
                                                                std::optional<ProviderID> onlyProvider,
                                                                const ModeServices& services) {
    VerifyConsole& console = services.console;
    console.line("");
    console.line("\u2014 Core AI action matrix \u2014");
    auto keyed = firstKeyedModel(catalog, onlyProvider, services.environment);
    if (!keyed) {
        console.line("  \u26a0\ufe0e no keyed provider for action matrix");
        return {};
    }
    const std::string provider(displayName(keyed->provider));

    std::vector<Result> rows;
    for (const auto& action : actionPrompts(context)) {
        ChatParameters parameters;
        // Answers are capped at 256 tokens; reasoning effort is set to low only for models that
        // support it.
        parameters.maxTokens = 256;
        if (keyed->model.parameterSupport.reasoningEffort) parameters.reasoningEffort = "low";
        ChatRequest request{keyed->model, action.system, {Message::make(Message::Role::user, action.user)}, parameters,
                            true};
        // One request at a time, on a worker, so the main context keeps running.
        auto row = limitedConcurrent(std::vector<ChatRequest>{request}, 1, [&](const ChatRequest& r) {
            const auto start = std::chrono::steady_clock::now();
            // The row starts failed with no latency. Latency is set only when the stream ends
            // without an exception, which is how the console line below tells an empty answer from
            // an error.
            Result result{"Actions", provider, action.name, "action", false, std::nullopt, {}};
            std::string answer;
            try {
                services.clientFactory(r.model)->streamChat(
                    r, keyed->key,
                    [&](ChatEvent event) {
                        if (const auto* text = event.get_if<ChatEvent::TextDelta>()) answer += text->text;
                    },
                    std::stop_token());
            } catch (const ProviderError& e) {
                result.detail = e.errorDescription();
                return result;
            } catch (const std::exception& e) {
                result.detail = e.what();
                return result;
            }
            result.latency = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            result.passed = hasVisibleText(answer);
            result.detail = result.passed ? "" : "empty";
            return result;
        }).front();
        // A row with a latency reached the end of its stream, so only its name is printed; an
        // error row adds its detail.
        if (row.passed)
            console.line("  \u2713 " + action.name);
        else if (row.latency)
            console.line("  \u2717 " + action.name);
        else
            console.line("  \u2717 " + action.name + ": " + row.detail);
        rows.push_back(std::move(row));
    }
    return rows;
}

VerifyHarness::Result VerifyHarness::cancelCheck(const RunProbe& probe, const Pause& pause) {
    // The probe's functions run in this order: start, wait kCancelAfter, sample state, cancel,
    // note the output size, wait kCancelSettle, sample again.
    probe.start();
    pause(kCancelAfter);
    // A request that was over before the cancel says nothing about what a cancel does.
    const bool underWay = probe.isStreaming();
    // The earlier error is read only when the request was no longer streaming and the probe has an
    // error function.
    const std::optional<std::string> failure = underWay || !probe.error ? std::nullopt : probe.error();
    probe.cancel();
    const std::size_t sizeAtCancel = probe.outputSize();
    pause(kCancelSettle);
    const bool streaming = probe.isStreaming();
    const bool grew = probe.outputSize() != sizeAtCancel;
    std::string detail = "stream cancelled";
    // The detail names the first cause in this order. The check passes only when the request was
    // under way at the cancel, had stopped streaming after the settle, and its output size did not
    // change. Cancelled at 120 bytes and still at 120, not streaming, gives "stream cancelled" and
    // a pass.
    if (failure)
        detail = "the request had failed before the cancel: " + *failure;
    else if (!underWay)
        detail = "the request had ended before the cancel";
    else if (streaming)
        detail = "still streaming";
    else if (grew)
        detail = "output grew after the cancel";
    const bool passed = underWay && !streaming && !grew;
    return {"Privacy", "\u2014", "cancel-on-navigation", "cancel", passed, std::nullopt, detail};
}

std::vector<VerifyHarness::Result> VerifyHarness::verifyCancellation(const ModelCatalog& catalog,
                                                                     const PageContext& context,
                                                                     const ModeServices& services) {
    VerifyConsole& console = services.console;
    console.line("");
    console.line("\u2014 Cancellation & privacy \u2014");
    auto keyed = firstKeyedModel(catalog, std::nullopt, services.environment);
    // Without any keyed provider the section prints only its heading and returns no rows.
    if (!keyed) return {};

    AIService running(services.clientFactory);
    // The probe hands cancelCheck one AIService's start, cancel, streaming state, output size and
    // error text as plain functions.
    RunProbe probe{
        [&] { running.run(AIAction::summarize, context, keyed->model, keyed->key); },
        [&] { running.cancel(); },
        [&] { return running.isStreaming(); },
        [&] { return running.output().size(); },
        [&] { return running.errorText(); },
    };
    Result cancelled = cancelCheck(probe, services.pause);
    console.line(std::string(cancelled.passed ? "  \u2713" : "  \u2717") + " cancel-on-navigation stops the stream");

    AIService untouched(services.clientFactory);
    // A service that was built but never run must have no output, no stream and no task.
    const bool idle = untouched.output().empty() && !untouched.isStreaming() && !untouched.hasTask();
    console.line(std::string(idle ? "  \u2713" : "  \u2717") + " no content leaves the device without a user action");
    return {std::move(cancelled),
            {"Privacy", "\u2014", "no-send-without-action", "privacy", idle, std::nullopt, "AIService idle until run()"}};
}

}  // namespace nuvex
