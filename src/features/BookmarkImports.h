#pragma once

#include <sigc++/signal.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "features/BookmarksService.h"
#include "util/MainThreadMailbox.h"
#include "util/Published.h"
#include "util/Result.h"

namespace nuvex {

// The bookmark files being imported into the store, one after another. Reading a file of a
// hundred megabytes and parsing it takes seconds, so each file is read and made into bookmarks on
// a worker thread (BookmarksService::readImport) while `progress` tells how far it is; the
// bookmarks are then added on the main thread in one step (BookmarksService::addImport), which
// takes time in proportion to the links and the store, not to the file.
//
// The imports belong to the store, not to the sheet that asked for them: a sheet that closes
// mid-import loses nothing, and the next sheet shows the import still under way. A file asked for
// while another is read waits its turn, so each import sees what the one before it added. At exit
// finish() adds what is under way and waiting before the store writes its last file. Main thread
// only, but for the worker.
class BookmarkImports {
public:
    // The import under way.
    struct Progress {
        std::string fileName;
        double fraction = 0;  // of the file read, from 0 to 1
        std::size_t waiting = 0;  // files asked for after it

        friend bool operator==(const Progress&, const Progress&) = default;
    };

    // How an import ended: how many links were added or why the file could not be read, and the
    // sentence the store said about what it did not add whole (empty when it added it whole).
    struct Outcome {
        std::filesystem::path file;
        Result<int> added = 0;
        std::string notAdded;
    };

    explicit BookmarkImports(BookmarksService& store);
    ~BookmarkImports();
    BookmarkImports(const BookmarkImports&) = delete;
    BookmarkImports& operator=(const BookmarkImports&) = delete;

    // Imports the file once the imports asked for before it have ended.
    void start(std::filesystem::path file);

    // None while no import runs.
    const Published<std::optional<Progress>>& progress() const { return progress_; }
    sigc::signal<void()>& signalProgressChanged() { return progress_.changed(); }
    // Emitted on the main thread after each import, once its links are in the store.
    sigc::signal<void(const Outcome&)>& signalFinished() { return finished_; }

    // Blocks until every import asked for has been added to the store (at exit, and in tests).
    void finish();

private:
    // What the worker hands over: the read file, once it is there.
    struct Handover {
        std::mutex mutex;
        std::optional<Result<BookmarksService::ReadImport>> read;
    };

    void startNext_();
    // Adds the read file to the store, if the worker has handed it over, and starts the next.
    void addRead_();
    void showProgress_(std::uint64_t serial, double fraction);

    BookmarksService& store_;
    std::deque<std::filesystem::path> waiting_;
    std::optional<std::filesystem::path> current_;
    // Which import a report of progress from a worker belongs to.
    std::uint64_t serial_ = 0;
    std::shared_ptr<Handover> handover_;
    Published<std::optional<Progress>> progress_;
    sigc::signal<void(const Outcome&)> finished_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::shared_ptr<MainThreadMailbox> mailbox_;
    // Last: stopped and joined first, while everything it could reach still exists.
    std::jthread worker_;
};

}  // namespace nuvex
