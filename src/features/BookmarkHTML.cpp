#include "features/BookmarkHTML.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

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

// The address is written as a double-quoted attribute value with the references parse() decodes:
// '&' (so "&amp;" in an address comes back as written, not as '&'), '"' (which would end the
// attribute), and '<' and '>' (which a reader that scans for tags without minding quotes would
// take for markup). Everything else is written as it is, so reading the file back gives every
// address exactly.
std::string escapeAddress(std::string_view url) {
    std::string out;
    out.reserve(url.size());
    for (char c : url) {
        if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The scanner below reads the text once, front to back: every step moves forward, and nothing is
// looked at again except the few bytes of a tag name. All delimiters are ASCII, which never occurs
// inside a multi-byte UTF-8 sequence, so the text is read byte by byte.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    std::vector<Link> links(const Progress& progress = {}, std::stop_token stop = {}) {
        std::vector<Link> out;
        std::size_t pos = 0;
        std::size_t nextReport = kReportEvery;
        while ((pos = text_.find('<', pos)) != std::string_view::npos) {
            if (pos >= nextReport) {
                if (stop.stop_requested()) break;
                if (progress) progress(pos);
                nextReport = pos + kReportEvery;
            }
            if (!isTag(pos, "a")) {
                ++pos;
                continue;
            }
            auto tag = anchorTag(pos + 2);
            // A tag the file ends inside is no tag, and nothing after it can be one.
            if (!tag) break;
            pos = tag->end;
            if (!tag->address || tag->address->empty()) continue;
            const std::size_t textEnd = linkTextEnd(pos);
            std::string_view linkText = text_.substr(pos, textEnd - pos);
            if (isEndTag(textEnd, "a")) {
                pos = textEnd + 3;
            } else {
                // The link was never closed: what ends it is the list's layout, not its text.
                while (!linkText.empty() && isSpace(linkText.back())) linkText.remove_suffix(1);
                pos = textEnd;
            }
            // The address is an attribute value and carries references as the text does. Files
            // written here before addresses were escaped hold '&' raw; those read the same, since a
            // '&' that does not begin one of the five references stays. Such a file holding one of
            // the five in an address reads it decoded: an address like that came, nearly always,
            // from another browser's file that an earlier import did not decode, and decoded it is
            // the address that page meant.
            out.push_back({decodeReferences(*tag->address), decodeReferences(linkText)});
        }
        return out;
    }

private:
    // How far the scanner reads between two reports of where it is.
    static constexpr std::size_t kReportEvery = 1u << 20;

    struct AnchorTag {
        std::size_t end = 0;  // just past its '>'
        std::optional<std::string_view> address;  // the first HREF in double quotes
    };

    // Whether `name` (lower case) stands at `at`, in any letter case, as a whole tag name.
    bool nameAt(std::size_t at, std::string_view name) const {
        if (text_.size() - at < name.size()) return false;
        for (std::size_t i = 0; i < name.size(); ++i)
            if (lower(text_[at + i]) != name[i]) return false;
        const std::size_t after = at + name.size();
        return after == text_.size() || isSpace(text_[after]) || text_[after] == '>' || text_[after] == '/';
    }
    // "<name" at `at`.
    bool isTag(std::size_t at, std::string_view name) const { return nameAt(at + 1, name); }
    // "</name" at `at`.
    bool isEndTag(std::size_t at, std::string_view name) const {
        return at + 1 < text_.size() && text_[at + 1] == '/' && nameAt(at + 2, name);
    }

    // The attributes of an anchor tag whose name ends before `pos`, up to its '>'. Quoted values
    // may hold '>'. Nothing when the text ends first.
    std::optional<AnchorTag> anchorTag(std::size_t pos) const {
        AnchorTag tag;
        const std::size_t n = text_.size();
        while (pos < n) {
            const char c = text_[pos];
            if (c == '>') {
                tag.end = pos + 1;
                return tag;
            }
            if (isSpace(c) || c == '/') {
                ++pos;
                continue;
            }
            const std::size_t nameStart = pos;
            while (pos < n && !isSpace(text_[pos]) && text_[pos] != '=' && text_[pos] != '>' && text_[pos] != '/')
                ++pos;
            const std::string_view name = text_.substr(nameStart, pos - nameStart);
            while (pos < n && isSpace(text_[pos])) ++pos;
            if (pos >= n || text_[pos] != '=') continue;
            ++pos;
            while (pos < n && isSpace(text_[pos])) ++pos;
            if (pos >= n) break;
            const char quote = text_[pos];
            std::string_view value;
            if (quote == '"' || quote == '\'') {
                const std::size_t close = text_.find(quote, pos + 1);
                if (close == std::string_view::npos) break;
                value = text_.substr(pos + 1, close - pos - 1);
                pos = close + 1;
            } else {
                const std::size_t valueStart = pos;
                while (pos < n && !isSpace(text_[pos]) && text_[pos] != '>') ++pos;
                value = text_.substr(valueStart, pos - valueStart);
            }
            // Only a double-quoted address makes a link, as it always has here.
            if (!tag.address && quote == '"' && name.size() == 4 && lower(name[0]) == 'h' && lower(name[1]) == 'r' &&
                lower(name[2]) == 'e' && lower(name[3]) == 'f')
                tag.address = value;
        }
        return std::nullopt;
    }

    // Where the text of a link starting at `pos` ends: at its "</A>", or at the next "<A", "<DT",
    // "<DD" or "</DL" when it was never closed, or at the end of the text.
    std::size_t linkTextEnd(std::size_t pos) const {
        while ((pos = text_.find('<', pos)) != std::string_view::npos) {
            if (isEndTag(pos, "a") || isTag(pos, "a") || isTag(pos, "dt") || isTag(pos, "dd") || isEndTag(pos, "dl"))
                return pos;
            ++pos;
        }
        return text_.size();
    }

    std::string_view text_;
};

}  // namespace

std::string render(const std::vector<Bookmark>& bookmarks, const std::function<void(std::size_t rendered)>& rendered) {
    std::string out =
        "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
        "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
        "<TITLE>Bookmarks</TITLE>\n"
        "<H1>Kelvo Nuvex Bookmarks</H1>\n"
        "<DL><p>\n";
    for (std::size_t i = 0; i < bookmarks.size(); ++i) {
        const Bookmark& b = bookmarks[i];
        if (rendered && i % 64 == 0) rendered(i);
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
        // The text between references is copied a run at a time: an address can be megabytes long.
        const std::size_t amp = std::min(text.find('&', i), text.size());
        out.append(text, i, amp - i);
        i = amp;
        if (i == text.size()) break;
        bool replaced = false;
        for (const auto& [reference, character] : kReferences) {
            if (text.substr(i, reference.size()) == reference) {
                out += character;
                i += reference.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) out += text[i++];
    }
    return out;
}

std::vector<Link> parse(std::string_view text) { return Scanner(text).links(); }

std::vector<Link> parse(std::string_view text, const Progress& progress, std::stop_token stop) {
    auto links = Scanner(text).links(progress, stop);
    if (progress && !stop.stop_requested()) progress(text.size());
    return links;
}

}  // namespace nuvex::BookmarkHTML
