/*
 * Splits absolute addresses with GLib's GUri parser into a lower-case scheme and a host, on which
 * host() and isSecure() build, and percent-encodes query values byte by byte.
 */
#include "browser/Url.h"

#include <glib.h>

#include <memory>

namespace nuvex::url {

namespace {

struct UriDeleter {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};

// Works on bytes: space, C0 controls and DEL reject the text, while the bytes of multi-byte UTF-8
// (0x80 and up) pass.
bool hasBlankOrControl(std::string_view text) {
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7F) return true;
    return false;
}

}  // namespace

std::optional<Parts> parse(std::string_view text) {
    if (text.empty() || hasBlankOrControl(text)) return std::nullopt;
    // g_uri_parse needs a NUL-terminated string, which a string_view does not promise.
    std::string owned(text);
    std::unique_ptr<GUri, UriDeleter> uri(g_uri_parse(owned.c_str(), G_URI_FLAGS_ENCODED, nullptr));
    if (!uri) return std::nullopt;
    const char* scheme = g_uri_get_scheme(uri.get());
    if (!scheme || !*scheme) return std::nullopt;
    Parts parts;
    for (const char* p = scheme; *p; ++p) parts.scheme += g_ascii_tolower(*p);
    if (const char* host = g_uri_get_host(uri.get())) parts.host = host;
    return parts;
}

std::string host(std::string_view address) {
    auto parts = parse(address);
    return parts ? parts->host : std::string();
}

bool isSecure(std::string_view address) {
    auto parts = parse(address);
    return parts && parts->scheme == "https";
}

std::string encodeQueryValue(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        // Example: a space (0x20) becomes "%20", and "é", whose UTF-8 bytes are C3 A9, becomes
        // "%C3%A9". The reserve above covers this worst case of three output bytes per input byte.
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

}  // namespace nuvex::url
