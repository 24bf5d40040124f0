#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "browser/SearchSite.h"

namespace nuvex {

// What text typed into the address bar means: an address to open, or words to search for. A host
// typed without a scheme opens over https, except localhost and IP address literals (IPv6 ones in
// brackets), which open over http.
class OmniIntent {
public:
    enum class Kind { navigate, search };

    static OmniIntent navigate(std::string address) { return OmniIntent(Kind::navigate, std::move(address)); }
    static OmniIntent search(std::string text) { return OmniIntent(Kind::search, std::move(text)); }

    static OmniIntent resolve(std::string_view text);

    Kind kind() const { return kind_; }
    // The address of a navigate intent, the search text of a search intent.
    const std::string& payload() const { return payload_; }

    // The address to load; none when no address can be formed.
    std::optional<std::string> url(const SearchSite& site = SearchSite::standard()) const;

    friend bool operator==(const OmniIntent&, const OmniIntent&) = default;

    // The host heuristic: "localhost", a dotted IPv4 address, or a dotted name whose last label is
    // at least two letters. A path and a port are ignored.
    static bool looksLikeHost(std::string_view text);

private:
    OmniIntent(Kind kind, std::string payload) : kind_(kind), payload_(std::move(payload)) {}

    Kind kind_;
    std::string payload_;
};

}  // namespace nuvex
