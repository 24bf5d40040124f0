#pragma once

#include <functional>
#include <string>

#include "util/Date.h"
#include "util/Json.h"
#include "util/Uuid.h"

namespace nuvex {

// One visited page. `url` is the address exactly as the tab reported it.
struct HistoryEntry {
    Uuid id;
    std::string url;
    std::string title;
    Date lastVisit;
    int visitCount = 1;

    friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
    static HistoryEntry fromJson(const json::Json& j);
    json::OrderedJson toJson() const;
};

}  // namespace nuvex

template <>
struct std::hash<nuvex::HistoryEntry> {
    std::size_t operator()(const nuvex::HistoryEntry& e) const noexcept;
};
