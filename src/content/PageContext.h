#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/Json.h"
#include "util/Result.h"

namespace nuvex {

// How the content of a page was obtained.
enum class ExtractionQuality { reader, rawText };

// One heading of the content. `offset` is where its section begins in the Markdown, in code points;
// a smaller `level` is an outer heading.
struct PageHeading {
    int level = 0;
    std::string title;
    std::int64_t offset = 0;

    friend bool operator==(const PageHeading&, const PageHeading&) = default;
    // Strict: every key is required with its type.
    static PageHeading fromJson(const json::Json& j);
    json::OrderedJson toJson() const;
};

// The user's selection in the page at extraction time, with the text of the block around it.
struct PageSelection {
    std::string text;
    std::optional<std::string> context;

    friend bool operator==(const PageSelection&, const PageSelection&) = default;
    static PageSelection fromJson(const json::Json& j);
    json::OrderedJson toJson() const;
};

// One extracted web page, as the page driver reports it. A plain value, never stored.
struct PageContext {
    std::string url;
    std::string canonical;
    std::string title;
    std::optional<std::string> byline;
    std::optional<std::string> description;
    std::optional<std::string> siteName;
    std::optional<std::string> lang;
    std::optional<std::string> published;
    std::optional<std::string> favicon;
    std::string markdown;
    ExtractionQuality quality = ExtractionQuality::rawText;
    std::vector<PageHeading> headings;
    std::optional<PageSelection> selection;
    std::int64_t wordCount = 0;
    bool truncated = false;

    // `canonical` when it is set, else `url`.
    const std::string& id() const { return canonical.empty() ? url : canonical; }

    // A copy with new Markdown and its word count; everything else, headings included, is kept.
    static PageContext cloning(const PageContext& source, std::string markdown);
    // A minimal reader-quality record for pages built without a browser.
    static PageContext baked(std::string title, std::string url, std::string markdown);

    friend bool operator==(const PageContext&, const PageContext&) = default;

    // Lenient: only a missing or unreadable "url" fails (throws json::DecodeError); every other key
    // falls back to its default.
    static PageContext fromJson(const json::Json& j);
    json::OrderedJson toJson() const;
};

// Words are the non-empty pieces between U+0020 spaces; line breaks and tabs do not separate words.
std::int64_t countWords(std::string_view text);

}  // namespace nuvex

namespace nuvex::json {
template <>
struct EnumStrings<ExtractionQuality> {
    static constexpr std::pair<ExtractionQuality, std::string_view> table[] = {
        {ExtractionQuality::reader, "reader"}, {ExtractionQuality::rawText, "rawText"}};
};
}  // namespace nuvex::json

template <>
struct std::hash<nuvex::PageHeading> {
    std::size_t operator()(const nuvex::PageHeading& heading) const noexcept;
};
template <>
struct std::hash<nuvex::PageSelection> {
    std::size_t operator()(const nuvex::PageSelection& selection) const noexcept;
};
template <>
struct std::hash<nuvex::PageContext> {
    std::size_t operator()(const nuvex::PageContext& page) const noexcept;
};
