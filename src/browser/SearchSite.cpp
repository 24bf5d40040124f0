/*
 * Keeps one process-wide default site and forms a search address from the root, "?q=" and the
 * encoded query.
 */
#include "browser/SearchSite.h"

#include "browser/Url.h"

namespace nuvex {

const SearchSite& SearchSite::standard() {
    static const SearchSite site("https://duckduckgo.com/");
    return site;
}

std::string SearchSite::searchURL(std::string_view query) const {
    return root_ + "?q=" + url::encodeQueryValue(query);
}

}  // namespace nuvex
