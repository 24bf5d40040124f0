#include "browser/SessionFile.h"

#include <fstream>
#include <sstream>
#include <system_error>

namespace nuvex {

SavedTab SavedTab::fromJson(const json::Json& j) {
    return SavedTab{json::get<std::string>(j, "url"), json::get<bool>(j, "pinned")};
}

json::OrderedJson SavedTab::toJson() const {
    json::OrderedJson j = json::OrderedJson::object();
    json::put(j, "url", url);
    json::put(j, "pinned", pinned);
    return j;
}

SavedSession SavedSession::fromJson(const json::Json& j) {
    return SavedSession{json::get<std::vector<SavedTab>>(j, "tabs"), json::get<std::int64_t>(j, "activeIndex")};
}

json::OrderedJson SavedSession::toJson() const {
    json::OrderedJson j = json::OrderedJson::object();
    json::put(j, "tabs", tabs);
    json::put(j, "activeIndex", activeIndex);
    return j;
}

SessionFile::SessionFile(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path SessionFile::fileFor(const std::filesystem::path& folder, const Profile& profile) {
    return folder / ("session-" + profile.id.string() + ".json");
}

std::optional<SavedSession> SessionFile::load() {
    checkedExisting_ = true;
    unreadable_ = false;
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec) && !ec) return std::nullopt;

    std::ifstream in(file_, std::ios::binary);
    std::ostringstream bytes;
    if (in) bytes << in.rdbuf();
    if (!in || in.bad()) {
        unreadable_ = true;
        return std::nullopt;
    }
    auto session = json::decodeDocument<SavedSession>(bytes.str());
    if (!session) {
        unreadable_ = true;
        return std::nullopt;
    }
    return std::move(session).value();
}

void SessionFile::moveAsideIfUnreadable() {
    if (!checkedExisting_) load();
    if (!unreadable_) return;
    unreadable_ = false;
    std::error_code ec;
    std::filesystem::path aside = file_;
    aside += ".unreadable";
    for (int n = 2; std::filesystem::exists(aside, ec); ++n) {
        aside = file_;
        aside += ".unreadable-" + std::to_string(n);
    }
    std::filesystem::rename(file_, aside, ec);
}

void SessionFile::save(const SavedSession& session) {
    moveAsideIfUnreadable();
    std::string bytes;
    try {
        bytes = json::dump(session.toJson());
    } catch (const std::exception&) {
        return;  // nothing in a session can fail to encode; a failed write is dropped anyway
    }
    if (!writer_) {
        std::error_code ec;
        std::filesystem::create_directories(file_.parent_path(), ec);
        writer_ = std::make_unique<SnapshotWriter>(file_);
    }
    writer_->submit(std::move(bytes));
}

void SessionFile::flush() {
    if (writer_) writer_->flush();
}

}  // namespace nuvex
