#pragma once

#include <functional>
#include <string>

#include "util/Date.h"
#include "util/Json.h"
#include "util/Uuid.h"

namespace nuvex {

// A named folder of bookmarks. Folders are kept with the store and carried through unchanged.
struct BookmarkFolder {
    Uuid id;
    std::string name;
    Date createdAt;

    friend bool operator==(const BookmarkFolder&, const BookmarkFolder&) = default;
    static BookmarkFolder fromJson(const json::Json& j);
    json::OrderedJson toJson() const;
};

}  // namespace nuvex

template <>
struct std::hash<nuvex::BookmarkFolder> {
    std::size_t operator()(const nuvex::BookmarkFolder& f) const noexcept;
};
