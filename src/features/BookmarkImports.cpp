#include "features/BookmarkImports.h"

#include "util/ThreadReaper.h"

namespace nuvex {

namespace {

// Progress is reported when it has moved by this much, so a fast file does not flood the mailbox.
constexpr double kProgressStep = 0.01;

}  // namespace

BookmarkImports::BookmarkImports(BookmarksService& store)
    : store_(store),
      mailbox_(MainThreadMailbox::create([alive = std::weak_ptr<bool>(alive_)] { return !alive.expired(); })) {}

BookmarkImports::~BookmarkImports() {
    // Nothing the worker posts runs after this; the worker itself stops at its next check.
    alive_.reset();
    worker_.request_stop();
}

void BookmarkImports::start(std::filesystem::path file) {
    waiting_.push_back(std::move(file));
    if (current_) {
        Progress shown = progress_.get().value_or(Progress{});
        shown.waiting = waiting_.size();
        progress_.set(shown);
        return;
    }
    startNext_();
}

void BookmarkImports::startNext_() {
    if (waiting_.empty()) {
        progress_.set(std::nullopt);
        return;
    }
    current_ = std::move(waiting_.front());
    waiting_.pop_front();
    const std::uint64_t serial = ++serial_;
    progress_.set(Progress{current_->filename().string(), 0, waiting_.size()});
    handover_ = std::make_shared<Handover>();
    // The worker owns copies of all it uses; only the mailbox leads back here, and it drops what
    // arrives after this object is gone.
    worker_ = std::jthread([this, file = *current_, serial, handover = handover_,
                            mailbox = mailbox_](std::stop_token stop) {
        double reported = 0;
        auto read = BookmarksService::readImport(
            file,
            [&](double fraction) {
                if (fraction - reported < kProgressStep) return;
                reported = fraction;
                mailbox->post([this, serial, fraction] { showProgress_(serial, fraction); });
            },
            stop);
        {
            std::lock_guard lock(handover->mutex);
            handover->read = std::move(read);
        }
        mailbox->post([this, serial] {
            if (serial == serial_) addRead_();
        });
    });
}

void BookmarkImports::showProgress_(std::uint64_t serial, double fraction) {
    if (serial != serial_ || !progress_.get()) return;
    Progress shown = *progress_.get();
    shown.fraction = fraction;
    progress_.set(shown);
}

void BookmarkImports::addRead_() {
    if (!current_ || !handover_) return;
    std::optional<Result<BookmarksService::ReadImport>> read;
    {
        std::lock_guard lock(handover_->mutex);
        read = std::move(handover_->read);
    }
    if (!read) return;
    // The worker has handed over its last result and is ending; it is joined off this thread.
    ThreadReaper::shared().adopt(std::move(worker_));
    handover_.reset();

    Outcome outcome;
    outcome.file = *std::exchange(current_, std::nullopt);
    if (*read)
        outcome.added = store_.addImport(std::move(**read), &outcome.notAdded);
    else
        outcome.added = Result<int>::failure(read->error());
    // The next file is under way before anyone hears of this one, so what they see is current.
    startNext_();
    finished_.emit(outcome);
}

void BookmarkImports::finish() {
    while (current_) {
        if (worker_.joinable()) worker_.join();
        addRead_();
    }
}

}  // namespace nuvex
