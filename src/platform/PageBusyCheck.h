#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <sigc++/connection.h>

#include "util/MainLoopTimer.h"
#include "util/ResourceBundle.h"

typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _GCancellable GCancellable;
typedef struct _JSCValue JSCValue;

namespace nuvex {

// Tells whether the user would lose something if a page's view were dropped: text typed or a control
// changed, in any frame of the page and in its shadow roots, or media that plays.
//
// Our watch script runs in a private script world of every frame and answers for its own document.
// The browser asks the main frame, which passes the question down the frame tree; every frame below
// it answers through our handler, naming the frame that asked it and how many frames it asked in
// turn, so that the check knows which answers to wait for, in whatever order they arrive. The page's
// own scripts neither see the questions nor can post to the handler.
//
// Whatever keeps the check from seeing the whole page (its scripts missing from the bundle, a frame
// that does not answer within the wait, a frame that cannot look) counts as busy: when in doubt,
// the page is kept.
class PageBusyCheck {
public:
    // Where the frames of a page answer.
    static constexpr const char* kHandler = "nuvexBusy";
    // How long a page, all its frames included, may take to answer before it counts as busy.
    static constexpr std::chrono::milliseconds kAnswerTimeout{5000};
    // The page scripts in the resource bundle: the watch installed in every frame, and the body of
    // the function that asks the main frame, whose argument is `token`.
    static constexpr std::string_view kWatchScript = "NuvexBusyWatch";
    static constexpr std::string_view kQuestionScript = "NuvexBusyQuestion";

    struct Scripts {
        std::optional<std::string> watch;
        std::optional<std::string> question;

        bool complete() const { return watch && question; }
        // Reads them from `bundle`; one that is missing or unreadable stays empty.
        static Scripts load(const ResourceBundle& bundle);
        // Those of the process's bundle, read once; a script missing there is reported once.
        static const Scripts& shared();
    };

    // `timer` waits for the answers. The scripts are copied.
    explicit PageBusyCheck(OneShotTimer timer, const Scripts& scripts = Scripts::shared());
    ~PageBusyCheck();
    PageBusyCheck(const PageBusyCheck&) = delete;
    PageBusyCheck& operator=(const PageBusyCheck&) = delete;

    // Adds the watch to every frame of the pages of `manager`, at document start, and registers the
    // handler, both in `world`. Frames' answers arrive as the handler's messages: hand them to take().
    void install(WebKitUserContentManager* manager, const char* world) const;

    // Asks the page in `view` (its scripts in `world`); `done` runs once, on the main thread, unless
    // the check is dropped first. A question still waiting is answered "busy" first. The view's
    // answer is cut off with `cancellable`, which must be cancelled before this check is destroyed
    // or the view is given up.
    void ask(WebKitWebView* view, const char* world, GCancellable* cancellable, std::function<void(bool busy)> done);

    // One frame's message to the handler.
    void take(JSCValue* message);

    // Answers the question waiting, if any, with `busy`.
    void answer(bool busy);

    // Forgets the question waiting without answering it.
    void drop();

private:
    // One frame's answer to a question, as our script sends it.
    struct FrameAnswer {
        std::string token;
        std::string frame;
        std::string parent;  // empty for the main frame
        bool busy = true;
        int children = 0;
    };
    static std::optional<FrameAnswer> readFrameAnswer(JSCValue* value);
    void takeFrameAnswer(const FrameAnswer& frame);

    OneShotTimer timer_;
    Scripts scripts_;
    std::function<void(bool)> pending_;
    sigc::connection armed_;
    unsigned questions_ = 0;
    std::string token_;
    // The frames that answered the question waiting "idle" so far: each by its own id, with the frame
    // that asked it and how many frames it asked in turn.
    struct Answered {
        std::string parent;
        int children = 0;
    };
    std::map<std::string, Answered> answers_;
};

}  // namespace nuvex
