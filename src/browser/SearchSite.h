#pragma once

#include <string>
#include <string_view>

namespace nuvex {

// The web-search site: its root is the home page, and "?q=" on that root carries a search.
// Tests point it at a loopback server.
class SearchSite {
public:
    // `root` is an absolute address ending in "/".
    explicit SearchSite(std::string root) : root_(std::move(root)) {}

    static const SearchSite& standard();

    const std::string& homeURL() const { return root_; }
    std::string searchURL(std::string_view query) const;

private:
    std::string root_;
};

}  // namespace nuvex
