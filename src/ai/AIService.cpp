/*
 * Runs one AI request at a time on a worker thread and feeds its results back into the service's
 * observable state on the main thread. start() cancels the previous run, bumps a generation
 * counter and makes a MainThreadMailbox whose guard checks, through a weak pointer to Liveness,
 * that the service still exists and that generation is still current. AIRunTask's jthread then
 * either streams one answer or summarizes, posting every change as a mailbox item that calls
 * append, setStatusNote, setErrorText or setStreaming. Keys are redacted on the worker before
 * anything is posted, and cancel() or the destructor make any late items fail the guard.
 */
#include "ai/AIService.h"

#include <fmt/format.h>

#include <stop_token>
#include <thread>
#include <utility>

#include "ai/Summarizer.h"
#include "providers/AnthropicClient.h"
#include "providers/OpenAICompatibleClient.h"
#include "services/KeyRedactor.h"
#include "util/MainThreadMailbox.h"
#include "util/ThreadReaper.h"

namespace nuvex {

// Everything a run needs, taken by value so the worker never reads the service. A stream run uses
// `system` and `userText`; a summarize run uses `page`, since its prompts depend on a plan made on
// the worker.
struct AIService::Work {
    enum class Kind { stream, summarize };

    Kind kind = Kind::stream;
    std::optional<std::string> system;
    std::string userText;
    PageContext page;
    AIModel model;
    std::string apiKey;
    std::vector<std::string> heldKeys;  // hidden in what is published, with `apiKey`
};

// One run: a worker thread that talks to the provider and posts what it learns to the run's mailbox.
// It owns everything it uses, so it may outlive the service that started it; letting go of it asks
// it to stop and hands the thread to the reaper, never waiting for it here.
class AIRunTask {
public:
    // The thread starts here; its lambda owns the work, client and mailbox, and the raw service
    // pointer only travels into mailbox items.
    AIRunTask(AIService::Work work, std::unique_ptr<ProviderClient> client,
              std::shared_ptr<MainThreadMailbox> mailbox, AIService* service)
        : thread_([work = std::move(work), client = std::move(client), mailbox = std::move(mailbox),
                   service](std::stop_token stop) mutable { run(stop, work, *client, *mailbox, service); }) {}

    ~AIRunTask() { ThreadReaper::shared().adopt(std::move(thread_)); }
    AIRunTask(const AIRunTask&) = delete;
    AIRunTask& operator=(const AIRunTask&) = delete;

private:
    // `service` is only touched inside mailbox items, which run on the main thread and only after the
    // mailbox's guard has found the service alive and this run current.
    static void run(std::stop_token stop, const AIService::Work& work, ProviderClient& client,
                    MainThreadMailbox& mailbox, AIService* service) {
        // The run's key joins the held keys, and one redactor serves the streamed answer and both
        // error paths.
        std::vector<std::string> secrets = work.heldKeys;
        secrets.push_back(work.apiKey);
        const KeyRedactor redactor(std::move(secrets));
        try {
            // Shared by a direct request, a summary sent in one piece, and the final step of a
            // sectioned summary.
            auto stream = [&](const std::optional<std::string>& system, const std::string& text) {
                ChatRequest request{work.model,
                                    system,
                                    {Message::make(Message::Role::user, text)},
                                    AIService::streamParameters(work.model),
                                    true};
                // What an answer cut short by an error holds back is dropped: it may be half a key.
                KeyRedactor::Stream shown(redactor);
                // Empty pieces, which occur while the redactor holds text back, are not posted at
                // all.
                auto publish = [&](std::string text) {
                    if (!text.empty())
                        mailbox.post([service, text = std::move(text)] { service->append(text); });
                };
                // Each text delta passes through `shown`, which may keep the end of a piece back
                // until the next one shows it cannot start a key.
                client.streamChat(
                    request, work.apiKey,
                    [&](ChatEvent event) {
                        if (const auto* delta = event.get_if<ChatEvent::TextDelta>())
                            publish(shown.push(delta->text));
                    },
                    stop);
                // Reached only when streamChat returns normally; the held tail is released once
                // the answer is complete.
                publish(shown.finish());
            };
            // Summaries always use the page assistant prompt; a stream run uses `work.system`,
            // which may be empty.
            const std::string system(kPageAssistantSystemPrompt);

            if (work.kind == AIService::Work::Kind::stream) {
                stream(work.system, work.userText);
            } else if (Summarizer::plan(work.page, work.model).kind == SummarizePlan::Kind::stuff) {
                stream(system, userPrompt(AIAction::summarize, work.page, std::nullopt));
            } else {
                // Each section is completed without streaming under sectionParameters, and the
                // partial answers feed reducePrompt, whose answer alone is streamed.
                const auto sections = Summarizer::sections(work.page);
                std::vector<std::string> partials;
                for (std::size_t i = 0; i < sections.size(); ++i) {
                    if (stop.stop_requested()) return;  // a stopped run shows nothing
                    // With three sections the notes read "Reading section 1/3…", then 2/3 and 3/3.
                    mailbox.post(
                        [service, note = fmt::format("Reading section {}/{}\u2026", i + 1, sections.size())] {
                            service->setStatusNote(note);
                        });
                    ChatRequest request{work.model,
                                        system,
                                        {Message::make(Message::Role::user,
                                                       Summarizer::mapPrompt(sections[i], work.page.title))},
                                        AIService::sectionParameters(work.model),
                                        false};
                    partials.push_back(client.complete(request, work.apiKey, stop).text);
                }
                // The note is cleared before the final stream starts, so it never shows during the
                // answer.
                mailbox.post([service] { service->setStatusNote(std::nullopt); });
                stream(system, Summarizer::reducePrompt(partials, work.page.title));
            }
            // Marks a normal end; if the run was cancelled, the guard drops this item and cancel()
            // has already cleared both values.
            mailbox.post([service] {
                service->setStatusNote(std::nullopt);
                service->setStreaming(false);
            });
        } catch (const ProviderError& e) {
            fail(mailbox, service, redactor.redact(e.errorDescription()));
        } catch (const std::exception& e) {
            fail(mailbox, service, redactor.redact(e.what()));
        }
    }

    // Leaves `output` as it is, so text already streamed stays visible beside the error.
    static void fail(MainThreadMailbox& mailbox, AIService* service, std::string description) {
        mailbox.post([service, description = std::move(description)] {
            service->setErrorText(description);
            service->setStatusNote(std::nullopt);
            service->setStreaming(false);
        });
    }

    std::jthread thread_;
};

// Anthropic models get AnthropicClient; every other provider gets OpenAICompatibleClient with the
// model's custom base URL.
AIService::ClientFactory AIService::defaultClientFactory() {
    return [](const AIModel& model) -> std::unique_ptr<ProviderClient> {
        if (model.provider == ProviderID::anthropic) return std::make_unique<AnthropicClient>();
        return std::make_unique<OpenAICompatibleClient>(model.provider, model.customBaseURL);
    };
}

// Liveness holds `this`; mailboxes keep only a weak pointer to it, so they can tell when the
// service is gone.
AIService::AIService(ClientFactory clientFactory, HeldKeys heldKeys)
    : clientFactory_(std::move(clientFactory)),
      heldKeys_(std::move(heldKeys)),
      liveness_(std::make_shared<Liveness>(Liveness{this})) {}

// cancel() changes the generation and lets go of the task; dropping liveness_ then makes every
// guard's lock fail.
AIService::~AIService() {
    cancel();
    // Items still on their way find the service gone and are dropped.
    liveness_.reset();
}

// Reasoning models get 8192 tokens instead of 1024; the "low" effort is set only when the model
// accepts that parameter.
ChatParameters AIService::streamParameters(const AIModel& model) {
    ChatParameters parameters;
    parameters.maxTokens = model.capabilities.reasoning ? kReasoningStreamMaxTokens : kStreamMaxTokens;
    if (model.parameterSupport.reasoningEffort) parameters.reasoningEffort = "low";
    return parameters;
}

// Each section answer is capped at 512 tokens, whatever the model.
ChatParameters AIService::sectionParameters(const AIModel& model) {
    ChatParameters parameters;
    parameters.maxTokens = kSectionMaxTokens;
    if (model.parameterSupport.reasoningEffort) parameters.reasoningEffort = "low";
    return parameters;
}

// Other actions build their prompt now, on the main thread; a summary hands over the page, and
// `extra` is dropped.
void AIService::run(AIAction action, const PageContext& page, const AIModel& model, const std::string& apiKey,
                    const std::optional<std::string>& extra) {
    Work work;
    work.model = model;
    work.apiKey = apiKey;
    if (action == AIAction::summarize) {
        work.kind = Work::Kind::summarize;
        work.page = page;
    } else {
        work.system = std::string(kPageAssistantSystemPrompt);
        work.userText = userPrompt(action, page, extra);
    }
    start(std::move(work));
}

void AIService::runRawPrompt(const std::optional<std::string>& system, const std::string& userText,
                             const AIModel& model, const std::string& apiKey) {
    Work work;
    work.system = system;
    work.userText = userText;
    work.model = model;
    work.apiKey = apiKey;
    start(std::move(work));
}

// Bumping the generation makes items of the old run fail the guard; releasing the task hands its
// thread to the reaper without waiting for it.
void AIService::cancel() {
    ++generation_;
    task_.reset();
    setStatusNote(std::nullopt);
    setStreaming(false);
}

// The order matters: cancel() stops the old run, reset() clears its text, and only then is the new
// generation taken for the guard.
void AIService::start(Work work) {
    cancel();
    reset();
    setStreaming(true);

    const std::uint64_t generation = ++generation_;
    auto mailbox = MainThreadMailbox::create([liveness = std::weak_ptr<Liveness>(liveness_), generation] {
        auto alive = liveness.lock();
        return alive && alive->service->generation_ == generation;
    });
    std::unique_ptr<ProviderClient> client;
    // Held keys and the client are fetched on the main thread; if either throws, the run ends with
    // the exception's text as the error and no task.
    try {
        if (heldKeys_) work.heldKeys = heldKeys_();
        client = clientFactory_(work.model);
    } catch (const std::exception& e) {
        setErrorText(std::string(e.what()));
        setStreaming(false);
        return;
    }
    // A factory may return no client; the run then ends with a fixed error.
    if (!client) {
        setErrorText(std::string("No AI model available."));
        setStreaming(false);
        return;
    }
    task_ = std::make_unique<AIRunTask>(std::move(work), std::move(client), std::move(mailbox), this);
}

// outputChanged fires only when there was output to clear.
void AIService::reset() {
    if (!output_.empty()) {
        output_.clear();
        outputChanged_.emit();
    }
    setErrorText(std::nullopt);
    setStatusNote(std::nullopt);
}

// Subscribers see the appended piece before the general change notice.
void AIService::append(const std::string& delta) {
    if (delta.empty()) return;
    output_ += delta;
    outputAppended_.emit(delta);
    outputChanged_.emit();
}

// Each setter, like the two below, emits its signal only when the value actually changes.
void AIService::setStreaming(bool value) {
    if (isStreaming_ == value) return;
    isStreaming_ = value;
    streamingChanged_.emit();
}

void AIService::setErrorText(std::optional<std::string> value) {
    if (errorText_ == value) return;
    errorText_ = std::move(value);
    errorTextChanged_.emit();
}

void AIService::setStatusNote(std::optional<std::string> value) {
    if (statusNote_ == value) return;
    statusNote_ = std::move(value);
    statusNoteChanged_.emit();
}

}  // namespace nuvex
