#include "features/BookmarkFiles.h"

#include "util/ThreadReaper.h"

namespace nuvex {

namespace {

// Progress is reported when it has moved by this much, so a fast file does not flood the mailbox.
constexpr double kProgressStep = 0.01;

}  // namespace

BookmarkFiles::BookmarkFiles(BookmarksService& store)
    : store_(store),
      mailbox_(MainThreadMailbox::create([alive = std::weak_ptr<bool>(alive_)] { return !alive.expired(); })) {}

BookmarkFiles::~BookmarkFiles() {
    // Nothing the worker posts runs after this; an import stops at its next check.
    alive_.reset();
    worker_.request_stop();
}

void BookmarkFiles::importFrom(std::filesystem::path file) { enqueue_({Kind::importing, std::move(file)}); }

void BookmarkFiles::exportTo(std::filesystem::path file) { enqueue_({Kind::exporting, std::move(file)}); }

void BookmarkFiles::enqueue_(Job job) {
    waiting_.push_back(std::move(job));
    if (current_) {
        Progress shown = progress_.get().value_or(Progress{});
        shown.waiting = waiting_.size();
        progress_.set(shown);
        return;
    }
    startNext_();
}

void BookmarkFiles::startNext_() {
    if (waiting_.empty()) {
        progress_.set(std::nullopt);
        return;
    }
    current_ = std::move(waiting_.front());
    waiting_.pop_front();
    const std::uint64_t serial = ++serial_;
    progress_.set(Progress{current_->kind, current_->file.filename().string(), 0, waiting_.size()});
    handover_ = std::make_shared<Handover>();
    // The worker owns copies of all it uses; only the mailbox leads back here, and it drops what
    // arrives after this object is gone.
    auto report = [this, serial, mailbox = mailbox_, reported = 0.0](double fraction) mutable {
        if (fraction - reported < kProgressStep) return;
        reported = fraction;
        mailbox->post([this, serial, fraction] { showProgress_(serial, fraction); });
    };
    auto handOver = [this, serial, handover = handover_, mailbox = mailbox_](Done done) {
        {
            std::lock_guard lock(handover->mutex);
            handover->done = std::move(done);
        }
        mailbox->post([this, serial] {
            if (serial == serial_) end_();
        });
    };
    if (current_->kind == Kind::importing) {
        worker_ = std::jthread([file = current_->file, report, handOver](std::stop_token stop) mutable {
            handOver(BookmarksService::readImport(file, report, stop));
        });
    } else {
        // The bookmarks as they are now, copied here: the store changes only on this thread.
        worker_ = std::jthread([file = current_->file, bookmarks = store_.bookmarks(), report, handOver]() mutable {
            handOver(BookmarksService::writeHTML(file, bookmarks, report));
        });
    }
}

void BookmarkFiles::showProgress_(std::uint64_t serial, double fraction) {
    if (serial != serial_ || !progress_.get()) return;
    Progress shown = *progress_.get();
    shown.fraction = fraction;
    progress_.set(shown);
}

void BookmarkFiles::end_() {
    if (!current_ || !handover_) return;
    std::optional<Done> done;
    {
        std::lock_guard lock(handover_->mutex);
        done = std::move(handover_->done);
    }
    if (!done) return;
    // The worker has handed over its last result and is ending; it is joined off this thread.
    ThreadReaper::shared().adopt(std::move(worker_));
    handover_.reset();

    Outcome outcome;
    outcome.kind = current_->kind;
    outcome.file = std::exchange(current_, std::nullopt)->file;
    if (auto* read = std::get_if<Result<BookmarksService::ReadImport>>(&*done)) {
        if (*read)
            outcome.added = store_.addImport(std::move(**read), &outcome.notAdded, &outcome.cut);
        else
            outcome.added = Result<int>::failure(read->error());
    } else if (const Status& written = std::get<Status>(*done); !written) {
        outcome.added = Result<int>::failure(written.error());
    }
    // The next file is under way before anyone hears of this one, so what they see is current.
    startNext_();
    finished_.emit(outcome);
}

void BookmarkFiles::finish() {
    while (current_) {
        if (worker_.joinable()) worker_.join();
        end_();
    }
}

}  // namespace nuvex
