#include "providers/ProviderEndpoints.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <iostream>

#include "util/TerminalText.h"

namespace nuvex {

namespace {

bool isDecimalOctet(std::string_view s) {
    // One to three characters that from_chars reads in full with a value of at most 255. For
    // example, "007" passes and "256" fails.
    if (s.empty() || s.size() > 3) return false;
    int value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size() && value <= 255;
}

bool isLoopbackIPv4(std::string_view host) {
    int parts = 0;
    std::string_view first;
    while (true) {
        auto dot = host.find('.');
        auto part = host.substr(0, dot);
        if (!isDecimalOctet(part)) return false;
        if (parts == 0) first = part;
        ++parts;
        if (dot == std::string_view::npos) break;
        host.remove_prefix(dot + 1);
    }
    return parts == 4 && first == "127";
}

bool isPort(std::string_view s) {
    // The port must parse fully and fall within 1 to 65535, so "0" and "65536" are rejected.
    if (s.empty() || s.size() > 5) return false;
    int value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size() && value >= 1 && value <= 65535;
}

// "http://host[:port]" when `text` is such an origin (a single trailing slash allowed).
std::optional<std::string_view> loopbackOrigin(std::string_view text) {
    constexpr std::string_view scheme = "http://";
    if (!text.starts_with(scheme)) return std::nullopt;
    auto origin = text;
    // Only one trailing slash is dropped, and the returned origin excludes it.
    if (origin.ends_with('/')) origin.remove_suffix(1);
    auto authority = origin.substr(scheme.size());
    std::string_view host = authority;
    std::string_view port;
    // A bracketed host is IPv6; any text after the bracket must be ":" followed by a port.
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(0, close + 1);
        auto rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            port = rest.substr(1);
            if (!isPort(port)) return std::nullopt;
        }
        // [::1] is the only IPv6 host accepted.
        if (host != "[::1]") return std::nullopt;
    } else {
        auto colon = authority.find(':');
        if (colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
            if (!isPort(port)) return std::nullopt;
        }
        if (host != "localhost" && !isLoopbackIPv4(host)) return std::nullopt;
    }
    return origin;
}

}  // namespace

std::optional<std::string> rebasedOntoLoopback(std::string_view base, std::string_view origin) {
    auto loopback = loopbackOrigin(origin);
    if (!loopback) return std::nullopt;
    auto schemeEnd = base.find("://");
    if (schemeEnd == std::string_view::npos) return std::nullopt;
    auto pathStart = base.find('/', schemeEnd + 3);
    // A base with no path after its host yields the bare origin.
    auto path = pathStart == std::string_view::npos ? std::string_view() : base.substr(pathStart);
    return std::string(*loopback) + std::string(path);
}

std::optional<std::string> providerBaseURL(ProviderID provider) {
    auto base = defaultBaseURL(provider);
    const char* value = std::getenv(kApiBaseVariable);
    // An empty variable counts as unset, and a provider with no default stays none.
    if (!base || !value || !*value) return base;

    // Process-wide flags, so each message prints at most once across all providers and threads.
    static std::atomic<bool> announced{false};
    static std::atomic<bool> warned{false};
    auto rebased = rebasedOntoLoopback(*base, value);
    // The value is said back as it was given, but never as controls for the terminal.
    const std::string shown = TerminalText::shown(value, TerminalText::Lines::join);
    if (!rebased) {
        if (!warned.exchange(true))
            std::cerr << "Warning: ignoring " << kApiBaseVariable << "=" << shown
                      << ": it must be an http URL on a loopback address.\n";
        return base;
    }
    if (!announced.exchange(true))
        std::cerr << kApiBaseVariable << " is in effect: every provider request goes to " << shown
                  << ", not to the live providers.\n";
    return rebased;
}

std::string appendingPathComponent(std::string_view base, std::string_view component) {
    std::string out(base);
    while (out.ends_with('/')) out.pop_back();
    out += '/';
    out += component;
    return out;
}

bool hasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass, so UTF-8 text in a key is not flagged.
        return u < 0x20 || u == 0x7F;
    });
}

}  // namespace nuvex
