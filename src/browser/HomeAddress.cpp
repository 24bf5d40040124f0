/*
 * Turns an address into a comparable form with GLib's URI parser, and treats two addresses as
 * equal when their forms match.
 */
#include "browser/HomeAddress.h"

#include <glib.h>

#include <algorithm>
#include <cctype>

namespace nuvex {

std::string normalizedAddress(std::string_view address) {
    const std::string text(address);
    GError* error = nullptr;
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, &error);
    // Text GLib cannot parse is compared as it was given.
    if (!uri) {
        g_clear_error(&error);
        return text;
    }
    std::string scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    if (host.rfind("www.", 0) == 0) host.erase(0, 4);
    int port = g_uri_get_port(uri);
    if ((scheme == "http" && port == 80) || (scheme == "https" && port == 443)) port = -1;
    if (scheme == "http") scheme = "https";
    std::string path = g_uri_get_path(uri) ? g_uri_get_path(uri) : "";
    while (!path.empty() && path.back() == '/') path.pop_back();
    // The fragment is never read, so "#section" never affects the result.
    const char* query = g_uri_get_query(uri);

    std::string out = scheme + "://" + host;
    if (port > 0) out += ":" + std::to_string(port);
    out += path;
    if (query) out += std::string("?") + query;
    g_uri_unref(uri);
    return out;
}

bool isHomeAddress(std::string_view address, std::string_view home) {
    return normalizedAddress(address) == normalizedAddress(home);
}

}  // namespace nuvex
