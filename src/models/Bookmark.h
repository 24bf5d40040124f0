#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/Date.h"
#include "util/Json.h"
#include "util/Uuid.h"

namespace nuvex {

// A saved link ("Favorites" in the interface). The address is kept as given, never validated.
struct Bookmark {
    Uuid id;
    std::string title;
    std::string url;
    std::string notes;
    std::vector<std::string> tags;
    std::optional<Uuid> folderID;
    bool onBar = false;
    Date createdAt;

    friend bool operator==(const Bookmark&, const Bookmark&) = default;
    static Bookmark fromJson(const json::Json& j);
    json::OrderedJson toJson() const;
};

}  // namespace nuvex

template <>
struct std::hash<nuvex::Bookmark> {
    std::size_t operator()(const nuvex::Bookmark& b) const noexcept;
};
