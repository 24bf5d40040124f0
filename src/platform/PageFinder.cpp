#include "platform/PageFinder.h"

#include <webkit/webkit.h>

#include <utility>

#include "platform/Guarded.h"

namespace nuvex {

PageFinder::~PageFinder() {
    if (notFoundIdle_ != 0) g_source_remove(notFoundIdle_);
}

void PageFinder::find(const std::string& query, FindDirection direction, std::function<void(bool)> done) {
    if (!view_) {
        if (done) done(false);
        return;
    }
    // A search that waits for the running one is replaced, unanswered: the engine never ran it.
    if (running_) {
        next_ = Request{query, direction, std::move(done)};
        return;
    }
    start(query, direction, std::move(done));
}

void PageFinder::start(const std::string& query, FindDirection direction, std::function<void(bool)> done) {
    running_ = true;
    pending_ = std::move(done);
    guint32 options = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
    if (direction == FindDirection::backward) options |= WEBKIT_FIND_OPTIONS_BACKWARDS;
    webkit_find_controller_search(webkit_web_view_get_find_controller(view_.get()), query.c_str(), options,
                                  kMatchLimit);
}

void PageFinder::end() {
    if (notFoundIdle_ != 0) {
        g_source_remove(std::exchange(notFoundIdle_, 0));
        running_ = false;  // its answer came already
    }
    pending_ = nullptr;
    next_.reset();
    if (view_) webkit_find_controller_search_finish(webkit_web_view_get_find_controller(view_.get()));
}

// The next search, if any, goes to the engine first, then the running one's caller hears its own
// answer.
void PageFinder::answer(bool found) {
    if (!running_) return;  // a search dropped with its page or its process
    running_ = false;
    auto done = std::exchange(pending_, nullptr);
    if (auto next = std::exchange(next_, std::nullopt)) start(next->query, next->direction, std::move(next->done));
    if (done) done(found);
}

void PageFinder::answerNotFoundLater() {
    if (!running_ || notFoundIdle_ != 0) return;
    notFoundIdle_ = g_idle_add(
        [](gpointer self) -> gboolean {
            auto* finder = static_cast<PageFinder*>(self);
            finder->notFoundIdle_ = 0;
            guarded([&] { finder->answer(false); });
            return G_SOURCE_REMOVE;
        },
        this);
}

void PageFinder::drop() {
    if (notFoundIdle_ != 0) g_source_remove(std::exchange(notFoundIdle_, 0));
    running_ = false;
    pending_ = nullptr;
    next_.reset();
}

}  // namespace nuvex
