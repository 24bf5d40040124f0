#pragma once

#include <sigc++/signal.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/AIService.h"
#include "models/AIModel.h"
#include "models/HistoryEntry.h"
#include "util/Published.h"
#include "util/Result.h"
#include "util/ScopedConnection.h"

namespace nuvex {

class HistoryService;

// The history sheet without its widgets: the day-grouped list as one flat run of day headers and
// entries, the search, the clear and delete actions, and the question to the AI about the history.
//
// The question runs on a runner that belongs to this object alone, with the model chosen for the
// `standard` class; destroying the object (closing the sheet) stops a run still streaming. What
// keeps a question from being sent (no model, no key) is said in the answer area, and the typed
// question stays. Main thread only.
class HistorySheet {
public:
    // Where the question's model and key come from. Both are read afresh for every question.
    struct AISources {
        std::function<std::optional<AIModel>()> model;
        std::function<Result<std::string>(ProviderID)> apiKey;
        // Emitted when the model choice may have changed; may be null.
        sigc::signal<void()>* modelChanged = nullptr;
        AIService::ClientFactory clients = AIService::defaultClientFactory();
        // The keys the answer hides besides the question's own; may be null.
        AIService::HeldKeys heldKeys;
    };

    // One line of the list: the header of a day, or an entry of that day. An entry is the
    // history's own, not a copy; the rows are made anew on every change of the history.
    struct Row {
        enum class Kind { day, entry };
        Kind kind = Kind::entry;
        Date day;                             // the day's local midnight, for both kinds
        const HistoryEntry* entry = nullptr;  // entries only
    };

    static constexpr std::size_t kContextEntries = 300;
    static constexpr const char* kEmptyText = "No history yet";
    static const std::string_view kSystemPrompt;
    static const std::string_view kPreamble;

    HistorySheet(HistoryService& history, AISources sources);
    ~HistorySheet();
    HistorySheet(const HistorySheet&) = delete;
    HistorySheet& operator=(const HistorySheet&) = delete;

    // The search; the list follows it and every change of the history.
    void setQuery(std::string query);
    const std::string& query() const { return query_; }
    const std::vector<Row>& rows() const { return rows_; }
    // Only an empty history shows the empty text, whatever the query.
    bool showsEmptyText() const;
    sigc::signal<void()>& signalRowsChanged() { return rowsChanged_; }

    // "Today", "Yesterday", or the date in the locale's medium style.
    std::string dayLabel(Date day) const;
    // The host of the entry's address, or the address itself when it has none.
    static std::string site(const HistoryEntry& entry);
    // When the entry was visited, relative to now, in the abbreviated style.
    std::string visitedWhen(const HistoryEntry& entry) const;

    void clearLastHour();
    void clearToday();
    void clearAll();
    void remove(const Uuid& id);

    // The question being typed.
    Published<std::string>& askText() { return askText_; }
    // Sends the question with the newest history entries; a blank question does nothing.
    void ask();
    // Stops the answer; the text received so far stays.
    void stop();
    bool isStreaming() const { return runner_->isStreaming(); }
    AIService& runner() { return *runner_; }

    // The model a question would go to now, named with its provider, so the user knows who
    // receives the history before asking.
    std::string modelNote() const;
    sigc::signal<void()>& signalModelChanged() { return modelChanged_; }

    // What the answer area shows: a refusal or a failed run (drawn as an error), else the answer.
    struct Answer {
        std::string text;
        bool isError = false;
        bool visible() const { return !text.empty(); }
    };
    Answer answer() const;
    // Emitted whenever `answer()` or `isStreaming()` may have changed.
    sigc::signal<void()>& signalAnswerChanged() { return answerChanged_; }

    // The exact user text of a question about `context`.
    static std::string userText(std::string_view question, std::string_view context);

private:
    void refresh_();
    void setRefusal_(std::optional<std::string> refusal);

    HistoryService& history_;
    AISources sources_;
    std::unique_ptr<AIService> runner_;
    std::string query_;
    std::vector<Row> rows_;
    Published<std::string> askText_;
    std::optional<std::string> refusal_;
    sigc::signal<void()> rowsChanged_;
    sigc::signal<void()> modelChanged_;
    sigc::signal<void()> answerChanged_;
    ScopedConnection historyConnection_;
    ScopedConnection modelConnection_;
    std::vector<ScopedConnection> runnerConnections_;
};

}  // namespace nuvex
