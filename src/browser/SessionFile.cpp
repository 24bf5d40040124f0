#include "browser/SessionFile.h"

#include <system_error>

namespace nuvex {

SavedTab SavedTab::fromJson(const json::Json& j) {
    SavedTab tab{json::get<std::string>(j, "url"), json::get<bool>(j, "pinned"), std::nullopt};
    // A title of the wrong type costs the tab only its title.
    if (auto it = j.find("title"); it != j.end() && it->is_string()) tab.title = it->get<std::string>();
    return tab;
}

json::OrderedJson SavedTab::toJson() const {
    json::OrderedJson j = json::OrderedJson::object();
    json::put(j, "url", url);
    json::put(j, "pinned", pinned);
    json::putOptional(j, "title", title);
    return j;
}

SavedSession SavedSession::fromJson(const json::Json& j) {
    return SavedSession{json::get<std::vector<SavedTab>>(j, "tabs"),
                        json::get<std::int64_t>(j, "activeIndex")};
}

json::OrderedJson SavedSession::toJson() const {
    json::OrderedJson j = json::OrderedJson::object();
    json::put(j, "tabs", tabs);
    json::put(j, "activeIndex", activeIndex);
    return j;
}

SessionFile::SessionFile(std::filesystem::path file, Clock clock)
    : store_(std::move(file), std::move(clock)) {}

std::filesystem::path SessionFile::fileFor(const std::filesystem::path& folder, const Profile& profile) {
    return folder / ("session-" + profile.id.string() + ".json");
}

std::optional<SavedSession> SessionFile::load() {
    loaded_ = true;
    return store_.load<SavedSession>(
        [](std::string_view bytes) { return json::decodeDocument<SavedSession>(bytes); });
}

void SessionFile::save(const SavedSession& session) {
    // The file on disk is judged before it is first replaced, so a damaged one is kept aside.
    if (!loaded_) load();
    std::error_code ec;
    std::filesystem::create_directories(path().parent_path(), ec);
    store_.save([session] { return json::dump(session.toJson()); });
}

}  // namespace nuvex
