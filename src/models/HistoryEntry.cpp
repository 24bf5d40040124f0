/*
 * Maps one history entry to and from a JSON object with a key per field, and hashes all five
 * fields in declaration order.
 */
#include "models/HistoryEntry.h"

#include "util/Hash.h"

namespace nuvex {

HistoryEntry HistoryEntry::fromJson(const json::Json& j) {
    // The braced list follows member order id, url, title, lastVisit, visitCount; reordering the
    // keys here would assign them to the wrong fields.
    return {json::get<Uuid>(j, "id"), json::get<std::string>(j, "url"), json::get<std::string>(j, "title"),
            json::get<Date>(j, "lastVisit"), json::get<int>(j, "visitCount")};
}

json::OrderedJson HistoryEntry::toJson() const {
    json::OrderedJson j = json::OrderedJson::object();
    json::put(j, "id", id);
    json::put(j, "url", url);
    json::put(j, "title", title);
    json::put(j, "lastVisit", lastVisit);
    json::put(j, "visitCount", visitCount);
    return j;
}

}  // namespace nuvex

std::size_t std::hash<nuvex::HistoryEntry>::operator()(const nuvex::HistoryEntry& e) const noexcept {
    std::size_t h = 0;
    nuvex::hashCombine(h, e.id);
    nuvex::hashCombine(h, e.url);
    nuvex::hashCombine(h, e.title);
    nuvex::hashCombine(h, e.lastVisit.referenceSeconds());
    nuvex::hashCombine(h, e.visitCount);
    return h;
}
