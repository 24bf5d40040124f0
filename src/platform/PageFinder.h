#pragma once

#include <functional>
#include <optional>
#include <string>

#include "browser/Page.h"
#include "platform/GObjectRef.h"

typedef struct _WebKitWebView WebKitWebView;

namespace nuvex {

// Find in page for one web view, over the engine's find controller.
//
// The engine's find answers do not name their query, so the view has one search at a time in the
// engine: the answer that comes is the running search's. A search asked meanwhile waits, and a later
// one replaces it. The page that owns the view passes the engine's answers on (answer,
// answerNotFoundLater) and says when no answer is coming any more (drop).
class PageFinder {
public:
    // The most matches a search marks in the page. Counting every match of a short query in a long
    // page keeps the web process busy for seconds, and the page shows no count.
    static constexpr unsigned kMatchLimit = 1000;

    // `view` is the owner's view, read at each search: it may be rebuilt or released between them.
    explicit PageFinder(const GObjectRef<WebKitWebView>& view) : view_(view) {}
    ~PageFinder();
    PageFinder(const PageFinder&) = delete;
    PageFinder& operator=(const PageFinder&) = delete;

    void find(const std::string& query, FindDirection direction, std::function<void(bool)> done);
    // The searches asked so far are nobody's concern any more. One the engine is running still
    // answers, and that answer is swallowed, so that it is not taken for the answer of a later search.
    void end();

    // The engine answered the running search.
    void answer(bool found);
    // The engine found nothing. WebKit fails the searches of a web process that died just before it
    // reports the death, in the same turn: "not found" waits for the next idle turn, so that the
    // report can drop it first.
    void answerNotFoundLater();
    // No answer is coming for the running search (its process ended, its view is gone, another
    // document replaced the one it searched): nobody hears of it or of the one waiting behind it.
    void drop();
    // Nobody hears any answer any more (the page is going away).
    void forgetCallers() { pending_ = nullptr; }

private:
    void start(const std::string& query, FindDirection direction, std::function<void(bool)> done);

    struct Request {
        std::string query;
        FindDirection direction;
        std::function<void(bool)> done;
    };

    const GObjectRef<WebKitWebView>& view_;
    bool running_ = false;
    std::function<void(bool)> pending_;  // who hears the running search's answer, if anyone
    std::optional<Request> next_;
    unsigned notFoundIdle_ = 0;
};

}  // namespace nuvex
