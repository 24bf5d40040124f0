#include "browser/OmniIntent.h"

#include <glib.h>

#include <array>
#include <vector>

#include "browser/Url.h"

namespace nuvex {

namespace {

constexpr std::array<std::string_view, 5> kDirectSchemes = {"http", "https", "file", "about", "data"};

// Trims Unicode white space and line breaks from both ends. Text that is not valid UTF-8 is only
// trimmed of ASCII blanks.
std::string_view trim(std::string_view text) {
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        auto isBlank = [](char c) {
            return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
        };
        while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
        while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
        return text;
    }
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    while (begin < end && g_unichar_isspace(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
    while (end > begin) {
        const char* last = g_utf8_find_prev_char(begin, end);
        if (!last || !g_unichar_isspace(g_utf8_get_char(last))) break;
        end = last;
    }
    return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

std::vector<std::string_view> splitDroppingEmpty(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// Only ASCII digits count: a number written in other scripts is no part of an IPv4 address.
bool isOctet(std::string_view piece) {
    if (piece.empty() || piece.size() > 3) return false;
    int value = 0;
    for (char c : piece) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value <= 255;
}

bool isLetterLabel(std::string_view label) {
    if (!g_utf8_validate(label.data(), static_cast<gssize>(label.size()), nullptr)) return false;
    long count = 0;
    for (const char* p = label.data(); p < label.data() + label.size(); p = g_utf8_next_char(p)) {
        if (!g_unichar_isalpha(g_utf8_get_char(p))) return false;
        ++count;
    }
    return count >= 2;
}

// The host of typed text without a scheme: the text before the first "/", without a port.
std::string_view hostPartOf(std::string_view text) {
    std::string_view hostPart = text;
    if (auto pieces = splitDroppingEmpty(hostPart, '/'); !pieces.empty()) hostPart = pieces.front();
    if (auto pieces = splitDroppingEmpty(hostPart, ':'); !pieces.empty()) hostPart = pieces.front();
    return hostPart;
}

bool isIPv4Literal(std::string_view host) {
    int pieces = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = host.find('.', start);
        if (!isOctet(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start)))
            return false;
        ++pieces;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return pieces == 4;
}

// An IPv6 literal in brackets, alone or followed by a port or a path: "[::1]", "[::1]:8080/x".
bool startsWithIPv6Literal(std::string_view text) {
    if (!text.starts_with('[')) return false;
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    const std::string inside(text.substr(1, close - 1));
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && rest.front() != ':' && rest.front() != '/') return false;
    return inside.find(':') != std::string::npos && g_hostname_is_ip_address(inside.c_str());
}

// A server on this machine or one addressed by number is a local one (a development server, a
// router's settings page), and those rarely speak TLS: over https they would only fail.
bool isLocalServer(std::string_view text) {
    if (startsWithIPv6Literal(text)) return true;
    const std::string_view host = hostPartOf(text);
    return host == "localhost" || isIPv4Literal(host);
}

}  // namespace

bool OmniIntent::looksLikeHost(std::string_view text) {
    std::string_view hostPart = hostPartOf(text);

    if (hostPart == "localhost") return true;

    auto labels = splitDroppingEmpty(hostPart, '.');
    if (labels.size() == 4) {
        bool allOctets = true;
        for (auto label : labels) allOctets = allOctets && isOctet(label);
        if (allOctets) return true;
    }

    std::size_t dot = hostPart.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    return isLetterLabel(hostPart.substr(dot + 1));
}

OmniIntent OmniIntent::resolve(std::string_view text) {
    std::string_view trimmed = trim(text);
    if (trimmed.empty()) return search("");

    if (auto parts = url::parse(trimmed)) {
        for (auto scheme : kDirectSchemes)
            if (parts->scheme == scheme) return navigate(std::string(trimmed));
    }

    if (trimmed.find(' ') == std::string_view::npos) {
        std::string candidate;
        if (isLocalServer(trimmed))
            candidate = "http://" + std::string(trimmed);
        else if (looksLikeHost(trimmed))
            candidate = "https://" + std::string(trimmed);
        if (!candidate.empty() && url::parse(candidate)) return navigate(std::move(candidate));
    }
    return search(std::string(trimmed));
}

std::optional<std::string> OmniIntent::url(const SearchSite& site) const {
    if (kind_ == Kind::navigate) return payload_;
    std::string address = site.searchURL(payload_);
    if (!url::parse(address)) return std::nullopt;
    return address;
}

}  // namespace nuvex
