#include "features/BookmarkHTML.h"

#include <glib.h>
#include <glibmm/init.h>
#include <glibmm/regex.h>

#include <array>
#include <cmath>
#include <memory>

#include <fmt/format.h>

namespace nuvex::BookmarkHTML {

namespace {

std::string escapeTitle(std::string_view title) {
    std::string out;
    out.reserve(title.size());
    for (char c : title) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else out += c;
    }
    return out;
}

// A double quote would end the attribute and let an address write markup into the file.
std::string escapeAddress(std::string_view url) {
    std::string out;
    out.reserve(url.size());
    for (char c : url) {
        if (c == '"') out += "%22";
        else out += c;
    }
    return out;
}

struct MatchInfoDeleter {
    void operator()(GMatchInfo* info) const { g_match_info_free(info); }
};
struct ErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};

// The text is checked for UTF-8 once before matching. In UTF mode PCRE2 would check the whole
// subject again on every match, which makes a large file take quadratic time. Byte mode finds the
// same matches here: the pattern's letters are ASCII, and '"', '>' and "</A>" are ASCII bytes that
// never occur inside a multi-byte sequence, so no group can end inside a character.
const Glib::RefPtr<Glib::Regex>& anchorPattern() {
    static const Glib::RefPtr<Glib::Regex> pattern = [] {
        Glib::init();
        return Glib::Regex::create("<A[^>]*HREF=\"([^\"]+)\"[^>]*>(.*?)</A>",
                                   Glib::Regex::CompileFlags::CASELESS | Glib::Regex::CompileFlags::DOTALL |
                                       Glib::Regex::CompileFlags::RAW);
    }();
    return pattern;
}

std::string group(GMatchInfo* info, std::string_view text, int index) {
    int start = -1;
    int end = -1;
    if (!g_match_info_fetch_pos(info, index, &start, &end) || start < 0) return {};
    return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

}  // namespace

std::string render(const std::vector<Bookmark>& bookmarks) {
    std::string out =
        "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
        "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
        "<TITLE>Bookmarks</TITLE>\n"
        "<H1>Kelvo Nuvex Bookmarks</H1>\n"
        "<DL><p>\n";
    for (const auto& b : bookmarks) {
        // Printed from the double, so a date far outside any integer type still prints exactly;
        // adding 0.0 turns the -0 of a time just before 1970 into 0.
        double added = std::trunc(b.createdAt.unixSeconds()) + 0.0;
        out += fmt::format("    <DT><A HREF=\"{}\" ADD_DATE=\"{:.0f}\">{}</A>\n", escapeAddress(b.url), added,
                           escapeTitle(b.title));
    }
    out += "</DL><p>";
    return out;
}

std::string decodeReferences(std::string_view text) {
    static constexpr std::array<std::pair<std::string_view, char>, 5> kReferences{{
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&#39;", '\''}, {"&quot;", '"'}}};
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '&') {
            bool replaced = false;
            for (const auto& [reference, character] : kReferences) {
                if (text.substr(i, reference.size()) == reference) {
                    out += character;
                    i += reference.size();
                    replaced = true;
                    break;
                }
            }
            if (replaced) continue;
        }
        out += text[i++];
    }
    return out;
}

Result<std::vector<Link>> parse(std::string_view text) {
    std::vector<Link> links;
    GMatchInfo* rawInfo = nullptr;
    GError* rawError = nullptr;
    g_regex_match_full(anchorPattern()->gobj(), text.data(), static_cast<gssize>(text.size()), 0,
                       static_cast<GRegexMatchFlags>(0), &rawInfo, &rawError);
    std::unique_ptr<GMatchInfo, MatchInfoDeleter> info(rawInfo);
    std::unique_ptr<GError, ErrorDeleter> error(rawError);
    while (!error && info && g_match_info_matches(info.get())) {
        if (g_match_info_get_match_count(info.get()) == 3)
            links.push_back({group(info.get(), text, 1), decodeReferences(group(info.get(), text, 2))});
        GError* nextError = nullptr;
        g_match_info_next(info.get(), &nextError);
        error.reset(nextError);
    }
    if (error)
        return Result<std::vector<Link>>::failure(
            fmt::format("The bookmark file could not be read: {}", error->message ? error->message : ""));
    return links;
}

}  // namespace nuvex::BookmarkHTML
