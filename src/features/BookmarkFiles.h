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
#include <variant>
#include <vector>

#include "features/BookmarksService.h"
#include "util/MainThreadMailbox.h"
#include "util/Published.h"
#include "util/Result.h"

namespace nuvex {

// The bookmark files being imported into the store or exported from it, one after another.
// Reading or writing a file of a hundred megabytes takes seconds, so the file work runs on a worker
// thread while `progress` tells how far it is:
// - an import is read, parsed and made into bookmarks on the worker
//   (BookmarksService::readImport); the bookmarks are then added on the main thread in one step
//   (BookmarksService::addImport), which takes time in proportion to the links and the store, not
//   to the file;
// - an export writes the bookmarks as they are when its turn comes: they are copied on the main
//   thread and rendered and written on the worker (BookmarksService::writeHTML).
//
// The jobs belong to the store, not to the sheet that asked for them: a sheet that closes midway
// loses nothing, and the next sheet shows the job still under way. A file asked for while another
// is read or written waits its turn, so an import sees what the one before it added and an export
// holds what was imported before it. At exit finish() completes what is under way and waiting
// before the store writes its last file. Main thread only, but for the worker.
class BookmarkFiles {
public:
    enum class Kind { importing, exporting };

    // The job under way.
    struct Progress {
        Kind kind = Kind::importing;
        std::string fileName;
        double fraction = 0;      // of the work on the file, from 0 to 1
        std::size_t waiting = 0;  // files asked for after it

        friend bool operator==(const Progress&, const Progress&) = default;
    };

    // How a job ended. An import: how many links were added or why the file could not be read,
    // the store's sentences on the links it left out (empty when it left none out) and on the
    // titles it cut. An export: 0, or why the file could not be written.
    struct Outcome {
        Kind kind = Kind::importing;
        std::filesystem::path file;
        Result<int> added = 0;
        std::string notAdded;
        std::string cut;  // the sentence on titles cut, empty when none was
    };

    explicit BookmarkFiles(BookmarksService& store);
    ~BookmarkFiles();
    BookmarkFiles(const BookmarkFiles&) = delete;
    BookmarkFiles& operator=(const BookmarkFiles&) = delete;

    // Imports the file, or exports every bookmark to it, once the jobs asked for before have ended.
    void importFrom(std::filesystem::path file);
    void exportTo(std::filesystem::path file);

    // None while no job runs.
    const Published<std::optional<Progress>>& progress() const { return progress_; }
    sigc::signal<void()>& signalProgressChanged() { return progress_.changed(); }
    // Emitted on the main thread after each job, once an import's links are in the store.
    sigc::signal<void(const Outcome&)>& signalFinished() { return finished_; }

    // Blocks until every job asked for has ended (at exit, and in tests).
    void finish();

private:
    struct Job {
        Kind kind;
        std::filesystem::path file;
    };
    using Done = std::variant<Result<BookmarksService::ReadImport>, Status>;
    // What the worker hands over once it is done.
    struct Handover {
        std::mutex mutex;
        std::optional<Done> done;
    };

    void enqueue_(Job job);
    void startNext_();
    // Ends the job under way, if the worker has handed it over, and starts the next.
    void end_();
    void showProgress_(std::uint64_t serial, double fraction);

    BookmarksService& store_;
    std::deque<Job> waiting_;
    std::optional<Job> current_;
    // Which job a report of progress from a worker belongs to.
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
