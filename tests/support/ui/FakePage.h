#pragma once

#include <sigc++/signal.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "ai/AIService.h"
#include "browser/MainQueue.h"
#include "browser/Page.h"

namespace nuvex::test {

// A main queue that holds posted work until the test runs it.
class ManualQueue final : public MainQueue {
public:
    void post(std::function<void()> work) override { work_.push_back(std::move(work)); }
    // Runs work, including work posted while running, until none is left.
    void runAll() {
        while (!work_.empty()) {
            auto next = std::move(work_.front());
            work_.pop_front();
            next();
        }
    }
    std::size_t pending() const { return work_.size(); }

private:
    std::deque<std::function<void()>> work_;
};

// A repeating timer that fires only when the test says so.
class ManualRepeatingTimer {
public:
    std::function<sigc::connection(std::chrono::milliseconds, sigc::slot<void()>)> timer() {
        return [this](std::chrono::milliseconds every, sigc::slot<void()> fire) {
            interval = every;
            return ticks_.connect(std::move(fire));
        };
    }
    void fire() { ticks_.emit(); }
    std::size_t armed() const { return ticks_.size(); }

    std::chrono::milliseconds interval{0};

private:
    sigc::signal<void()> ticks_;
};

// A page without an engine. By default a load "commits" at once, as an engine would report a quick
// page: load started, state changed, load finished. Tests can also drive each signal by hand.
class FakePage final : public Page {
public:
    struct FindCall {
        std::string query;
        FindDirection direction;
        std::function<void(bool)> done;
    };

    explicit FakePage(std::vector<std::string>* journal = nullptr) : journal_(journal) {
        // As an engine does, a navigation that starts has no parsed document yet, however the test
        // announces the start; this runs before anyone else hears of it.
        loadStarted.connect([this] { current.documentParsed = false; });
    }
    ~FakePage() override { note("destroyed"); }

    void load(const std::string& url) override {
        if (released) {
            released = false;
            viewChanged.emit();
        }
        hadView = true;
        loads.push_back(url);
        note("load " + url);
        if (autoCommit) commit(url, titles.count(url) ? titles.at(url) : std::string());
    }
    void release() override {
        if (released) return;
        released = true;
        ++releases;
        note("release");
        viewChanged.emit();
    }
    // Comes back to the page it left, or loads `address` when it never had one.
    void revive(const std::string& address) override {
        if (!released) return;
        released = false;
        revivals.push_back(address);
        note("revive " + address);
        viewChanged.emit();
        if (!hadView) {
            hadView = true;
            load(address);
        } else if (autoCommit && current.url) {
            commit(*current.url, current.title);
        }
    }
    bool isReleased() const override { return released; }
    // Answers at once with `busy`, or, while holdBusyAnswers is set, keeps the answer for the test.
    void checkBusy(std::function<void(bool)> answer) override {
        ++busyChecks;
        if (holdBusyAnswers)
            heldBusyAnswers.push_back(std::move(answer));
        else
            answer(busy);
    }
    void reload() override { ++reloads; }
    void goBack() override { ++backs; }
    void goForward() override { ++forwards; }
    void stop() override {
        ++stops;
        note("stop");
        if (onStop) onStop();
    }
    void find(const std::string& query, FindDirection direction, std::function<void(bool)> done) override {
        finds.push_back({query, direction, std::move(done)});
    }
    void runPageScript(const std::string& script) override { scripts.push_back(script); }
    PageState state() const override { return current; }
    double zoom() const override { return zoomFactor; }

    // Reports a successful navigation to `url` with `title`.
    void commit(const std::string& url, const std::string& title) {
        loadStarted.emit();
        current.url = url;
        current.title = title;
        current.isLoading = false;
        current.estimatedProgress = 1.0;
        current.documentParsed = true;
        current.titleIsOfPageBefore = false;
        loadCommitted.emit();
        stateChanged.emit();
        loadFinished.emit(LoadResult{true, url, title});
    }
    void setState(PageState state) {
        current = std::move(state);
        stateChanged.emit();
    }

    bool autoCommit = true;
    std::map<std::string, std::string> titles;  // the title each address reports when committed
    PageState current;
    double zoomFactor = 1.0;
    std::vector<std::string> loads;
    int reloads = 0, backs = 0, forwards = 0, stops = 0, releases = 0, busyChecks = 0;
    bool released = false;
    bool hadView = true;  // false for a page made released: reviving it loads the address
    std::vector<std::string> revivals;
    bool busy = false;
    bool holdBusyAnswers = false;
    std::vector<std::function<void(bool)>> heldBusyAnswers;
    std::vector<std::string> scripts;
    std::vector<FindCall> finds;
    Page* opener = nullptr;
    std::function<void()> onStop;

private:
    void note(const std::string& what) {
        if (journal_) journal_->push_back(what);
    }
    std::vector<std::string>* journal_;
};

class FakePageFactory final : public PageFactory {
public:
    std::unique_ptr<Page> create(const Profile&) override {
        auto page = std::make_unique<FakePage>(journal);
        page->titles = titles;
        page->autoCommit = autoCommit;
        pages.push_back(page.get());
        return page;
    }
    std::unique_ptr<Page> createReleased(const Profile& profile) override {
        auto page = create(profile);
        auto& fake = static_cast<FakePage&>(*page);
        fake.released = true;
        fake.hadView = false;
        ++releasedMade;
        return page;
    }
    std::unique_ptr<Page> createRelated(Page& opener) override {
        auto page = create(Profile::defaultProfile());
        static_cast<FakePage&>(*page).opener = &opener;
        return page;
    }

    std::vector<FakePage*> pages;  // every page made, oldest first (not owned)
    std::vector<std::string>* journal = nullptr;
    std::map<std::string, std::string> titles;
    bool autoCommit = true;  // given to each new page
    int releasedMade = 0;    // pages made without a view
};

// A provider client whose streams run until they are stopped: an AI run that only a cancel ends.
// With `begun`, each stream sends that much of an answer first.
class EndlessClient final : public ProviderClient {
public:
    explicit EndlessClient(std::string begun = {}) : begun_(std::move(begun)) {}
    ProviderID providerID() const override { return ProviderID::openai; }
    void streamChat(const ChatRequest&, const std::string&, const ChatEventSink& sink,
                    std::stop_token stop) override {
        if (!begun_.empty()) sink(ChatEvent::textDelta(begun_));
        wait(stop);
        throw ProviderError::cancelled();
    }
    Message complete(const ChatRequest&, const std::string&, std::stop_token stop) override {
        wait(stop);
        throw ProviderError::cancelled();
    }

private:
    static void wait(std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any woken;
        std::unique_lock lock(mutex);
        woken.wait(lock, stop, [] { return false; });
    }

    std::string begun_;
};

// A tab's AI runner whose runs never end by themselves.
inline std::unique_ptr<AIService> endlessAI() {
    return std::make_unique<AIService>([](const AIModel&) { return std::make_unique<EndlessClient>(); });
}

// Starts a run on `ai` that lasts until it is cancelled.
inline void startEndlessRun(AIService& ai) {
    AIModel model;
    model.id = "endless";
    model.provider = ProviderID::openai;
    model.contextWindow = 1000;
    ai.runRawPrompt(std::nullopt, "hello", model, "key");
}

}  // namespace nuvex::test
