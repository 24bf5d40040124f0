/*
 * Reads and writes a bookmark as a JSON object with one key per field, and hashes it field by
 * field with hashCombine.
 */
#include "models/Bookmark.h"

#include "util/Hash.h"

namespace nuvex {

using json::get;
using json::getOptional;
using json::put;
using json::putOptional;

Bookmark Bookmark::fromJson(const json::Json& j) {
    Bookmark b;
    b.id = get<Uuid>(j, "id");
    b.title = get<std::string>(j, "title");
    b.url = get<std::string>(j, "url");
    b.notes = get<std::string>(j, "notes");
    b.tags = get<std::vector<std::string>>(j, "tags");
    b.folderID = getOptional<Uuid>(j, "folderID");
    b.onBar = get<bool>(j, "onBar");
    b.createdAt = get<Date>(j, "createdAt");
    return b;
}

json::OrderedJson Bookmark::toJson() const {
    json::OrderedJson j = json::OrderedJson::object();
    put(j, "id", id);
    put(j, "title", title);
    put(j, "url", url);
    put(j, "notes", notes);
    put(j, "tags", tags);
    putOptional(j, "folderID", folderID);
    put(j, "onBar", onBar);
    put(j, "createdAt", createdAt);
    return j;
}

}  // namespace nuvex

std::size_t std::hash<nuvex::Bookmark>::operator()(const nuvex::Bookmark& b) const noexcept {
    using nuvex::hashCombine;
    std::size_t h = 0;
    hashCombine(h, b.id);
    hashCombine(h, b.title);
    hashCombine(h, b.url);
    hashCombine(h, b.notes);
    // Tags are folded in one by one, so their order changes the hash, as it changes == on the
    // vector.
    for (const auto& tag : b.tags) hashCombine(h, tag);
    // The presence flag is folded in as well, so an absent folder and a folder holding the default
    // Uuid feed different inputs.
    hashCombine(h, b.folderID.value_or(nuvex::Uuid()));
    hashCombine(h, b.folderID.has_value());
    hashCombine(h, b.onBar);
    hashCombine(h, b.createdAt.referenceSeconds());
    return h;
}
