/*
 * Converts page records, headings and selections to and from JSON, and hashes them. Headings and
 * selections decode strictly through json::get. PageContext::fromJson requires only "url" and
 * reads every other key through lenient(), so a malformed field falls back to its default instead
 * of failing the record. countWords supplies wordCount for records built in code rather than
 * decoded.
 */
#include "content/PageContext.h"

#include <functional>
#include <string>

#include "util/Hash.h"

namespace nuvex {

namespace {

// A lenient read: anything but a value of the right type gives nullopt.
template <class T>
std::optional<T> lenient(const json::Json& object, std::string_view key) {
    // A missing key and a value json::decode rejects both give nullopt, so callers cannot tell the
    // two apart.
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    try {
        return json::decode<T>(*it);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

PageHeading PageHeading::fromJson(const json::Json& j) {
    PageHeading h;
    h.level = json::get<int>(j, "level");
    h.title = json::get<std::string>(j, "title");
    h.offset = json::get<std::int64_t>(j, "offset");
    return h;
}

json::OrderedJson PageHeading::toJson() const {
    json::OrderedJson j = json::OrderedJson::object();
    json::put(j, "level", level);
    json::put(j, "title", title);
    json::put(j, "offset", offset);
    return j;
}

PageSelection PageSelection::fromJson(const json::Json& j) {
    PageSelection s;
    s.text = json::get<std::string>(j, "text");
    s.context = json::getOptional<std::string>(j, "context");
    return s;
}

json::OrderedJson PageSelection::toJson() const {
    json::OrderedJson j = json::OrderedJson::object();
    json::put(j, "text", text);
    json::putOptional(j, "context", context);
    return j;
}

std::int64_t countWords(std::string_view text) {
    std::int64_t count = 0;
    bool inWord = false;
    // Example: "a  b\nc" counts 2, since only U+0020 ends a word, so "b\nc" stays one word, and a
    // run of spaces adds nothing.
    for (char c : text) {
        if (c == ' ') {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++count;
        }
    }
    return count;
}

PageContext PageContext::cloning(const PageContext& source, std::string markdown) {
    PageContext copy = source;
    copy.markdown = std::move(markdown);
    copy.wordCount = countWords(copy.markdown);
    return copy;
}

PageContext PageContext::baked(std::string title, std::string url, std::string markdown) {
    PageContext page;
    // canonical is copied before url is moved from, because the move leaves url unspecified.
    page.canonical = url;
    page.url = std::move(url);
    page.title = std::move(title);
    page.markdown = std::move(markdown);
    // A baked page always claims reader quality and counts its own words.
    page.quality = ExtractionQuality::reader;
    page.wordCount = countWords(page.markdown);
    return page;
}

PageContext PageContext::fromJson(const json::Json& j) {
    PageContext page;
    page.url = json::get<std::string>(j, "url");
    // A missing or non-string canonical falls back to the url.
    page.canonical = lenient<std::string>(j, "canonical").value_or(page.url);
    page.title = lenient<std::string>(j, "title").value_or("");
    page.byline = lenient<std::string>(j, "byline");
    page.description = lenient<std::string>(j, "description");
    page.siteName = lenient<std::string>(j, "siteName");
    page.lang = lenient<std::string>(j, "lang");
    page.published = lenient<std::string>(j, "published");
    page.favicon = lenient<std::string>(j, "favicon");
    page.markdown = lenient<std::string>(j, "markdown").value_or("");
    // Only the exact text "reader" vouches for a reader extraction; anything else is plain text.
    page.quality = lenient<std::string>(j, "quality") == std::optional<std::string>("reader")
                       ? ExtractionQuality::reader
                       : ExtractionQuality::rawText;
    // If decoding the list throws, the whole list falls back to empty rather than keeping the
    // headings that did decode.
    page.headings = lenient<std::vector<PageHeading>>(j, "headings").value_or(std::vector<PageHeading>{});
    page.selection = lenient<PageSelection>(j, "selection");
    // wordCount is taken as sent and defaults to 0; it is not recounted from the Markdown here.
    page.wordCount = lenient<std::int64_t>(j, "wordCount").value_or(0);
    // truncated defaults to false when it is absent or not a boolean.
    page.truncated = lenient<bool>(j, "truncated").value_or(false);
    return page;
}

json::OrderedJson PageContext::toJson() const {
    json::OrderedJson j = json::OrderedJson::object();
    json::put(j, "url", url);
    json::put(j, "canonical", canonical);
    json::put(j, "title", title);
    json::putOptional(j, "byline", byline);
    json::putOptional(j, "description", description);
    json::putOptional(j, "siteName", siteName);
    json::putOptional(j, "lang", lang);
    json::putOptional(j, "published", published);
    json::putOptional(j, "favicon", favicon);
    json::put(j, "markdown", markdown);
    json::put(j, "quality", quality);
    json::put(j, "headings", headings);
    json::putOptional(j, "selection", selection);
    json::put(j, "wordCount", wordCount);
    json::put(j, "truncated", truncated);
    return j;
}

}  // namespace nuvex

// Each hash covers every field the defaulted operator== compares, so equal values hash equally.
std::size_t std::hash<nuvex::PageHeading>::operator()(const nuvex::PageHeading& h) const noexcept {
    return nuvex::hash::fields(h.level, h.title, h.offset);
}

std::size_t std::hash<nuvex::PageSelection>::operator()(const nuvex::PageSelection& s) const noexcept {
    return nuvex::hash::fields(s.text, s.context);
}

// All fifteen fields of PageContext are combined, in declaration order.
std::size_t std::hash<nuvex::PageContext>::operator()(const nuvex::PageContext& p) const noexcept {
    return nuvex::hash::fields(p.url, p.canonical, p.title, p.byline, p.description, p.siteName, p.lang,
                               p.published, p.favicon, p.markdown, p.quality, p.headings, p.selection,
                               p.wordCount, p.truncated);
}
