/*
 * Converts a bookmark folder to and from a JSON object with keys id, name and createdAt, and
 * hashes the same three fields.
 */
#include "models/BookmarkFolder.h"

#include "util/Hash.h"

namespace nuvex {

BookmarkFolder BookmarkFolder::fromJson(const json::Json& j) {
    return {json::get<Uuid>(j, "id"), json::get<std::string>(j, "name"), json::get<Date>(j, "createdAt")};
}

json::OrderedJson BookmarkFolder::toJson() const {
    json::OrderedJson j = json::OrderedJson::object();
    json::put(j, "id", id);
    json::put(j, "name", name);
    json::put(j, "createdAt", createdAt);
    return j;
}

}  // namespace nuvex

std::size_t std::hash<nuvex::BookmarkFolder>::operator()(const nuvex::BookmarkFolder& f) const noexcept {
    std::size_t h = 0;
    nuvex::hashCombine(h, f.id);
    nuvex::hashCombine(h, f.name);
    // The date enters the hash through its referenceSeconds value.
    nuvex::hashCombine(h, f.createdAt.referenceSeconds());
    return h;
}
