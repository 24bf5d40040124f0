#pragma once

#include <sigc++/signal.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ai/AIAction.h"
#include "content/PageContext.h"
#include "models/AIModel.h"
#include "providers/ProviderClient.h"

namespace nuvex {

class AIRunTask;

// Runs the AI requests of one tab and publishes their progress for the views. At most one run at a
// time: starting a run stops the one before. The run's network work happens on a worker; everything
// published here changes on the main thread only, and only for the current run: a stopped, replaced
// or orphaned run changes nothing.
//
// No key reaches what is published: a model may repeat a key (one quoted on the page it reads, say),
// so the run's key and every key the program holds become "[redacted]" in the answer and the error
// text, on the worker. A key split across two pieces of the answer is caught too: the answer's end
// that could begin a key waits for the next piece and is published when the answer is complete.
class AIService {
public:
    // Makes the client that serves a model. Called on the main thread, once per run.
    using ClientFactory = std::function<std::unique_ptr<ProviderClient>(const AIModel&)>;

    // Anthropic models get the Messages client; every other provider the Chat Completions client,
    // with the model's custom base address.
    static ClientFactory defaultClientFactory();
    // Every API key the program holds (the vault's), read on the main thread as a run starts.
    using HeldKeys = std::function<std::vector<std::string>()>;

    explicit AIService(ClientFactory clientFactory = defaultClientFactory(), HeldKeys heldKeys = {});
    ~AIService();
    AIService(const AIService&) = delete;
    AIService& operator=(const AIService&) = delete;

    const std::string& output() const { return output_; }
    bool isStreaming() const { return isStreaming_; }
    const std::optional<std::string>& errorText() const { return errorText_; }
    const std::optional<std::string>& statusNote() const { return statusNote_; }
    // A run has been started and not yet cancelled (it may have finished).
    bool hasTask() const { return task_ != nullptr; }

    // Emitted after every change of `output`, appends included.
    sigc::signal<void()>& signalOutputChanged() { return outputChanged_; }
    // Emitted with each piece of text appended to `output`, before signalOutputChanged.
    sigc::signal<void(const std::string&)>& signalOutputAppended() { return outputAppended_; }
    sigc::signal<void()>& signalStreamingChanged() { return streamingChanged_; }
    sigc::signal<void()>& signalErrorTextChanged() { return errorTextChanged_; }
    sigc::signal<void()>& signalStatusNoteChanged() { return statusNoteChanged_; }

    // Runs an action on an extracted page. `extra` is the question for `ask`, the target language for
    // `translate`, the passage for `explainSelection` when the page has none; a summary ignores it.
    void run(AIAction action, const PageContext& page, const AIModel& model, const std::string& apiKey,
             const std::optional<std::string>& extra = std::nullopt);
    // Streams one answer to the user's own text, with exactly the given system prompt (or none).
    void runRawPrompt(const std::optional<std::string>& system, const std::string& userText,
                      const AIModel& model, const std::string& apiKey);
    // Stops the run. `output` and `errorText` stay; the streaming mark and the status note go.
    void cancel();
    // Empties `output`, `errorText` and `statusNote`; every run starts with it.
    void reset();

    // The limits the runner asks for.
    static constexpr int kStreamMaxTokens = 1024;
    static constexpr int kReasoningStreamMaxTokens = 8192;
    static constexpr int kSectionMaxTokens = 512;
    static ChatParameters streamParameters(const AIModel& model);
    static ChatParameters sectionParameters(const AIModel& model);

private:
    friend class AIRunTask;
    struct Liveness {
        AIService* service;
    };
    struct Work;

    void start(Work work);
    void setStreaming(bool value);
    void setErrorText(std::optional<std::string> value);
    void setStatusNote(std::optional<std::string> value);
    void append(const std::string& delta);

    ClientFactory clientFactory_;
    HeldKeys heldKeys_;
    std::string output_;
    bool isStreaming_ = false;
    std::optional<std::string> errorText_;
    std::optional<std::string> statusNote_;
    std::unique_ptr<AIRunTask> task_;
    std::uint64_t generation_ = 0;
    std::shared_ptr<Liveness> liveness_;

    sigc::signal<void()> outputChanged_;
    sigc::signal<void(const std::string&)> outputAppended_;
    sigc::signal<void()> streamingChanged_;
    sigc::signal<void()> errorTextChanged_;
    sigc::signal<void()> statusNoteChanged_;
};

}  // namespace nuvex
