/*
 * Checks how PageContext decodes from JSON, where only url is required and every other key falls
 * back on its own when missing or of the wrong type. Also checks how it encodes, hashes, counts
 * words and is built by baked and cloning. The decode helper parses text and calls fromJson, so a
 * bad url surfaces as the DecodeError that fromJson throws.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "content/PageContext.h"

namespace nuvex {
namespace {

PageContext decode(const std::string& text) {
    return PageContext::fromJson(json::Json::parse(text));
}

TEST(PageContextTest, OnlyUrlGivesDefaults) {
    // With only url given, canonical copies it, quality is rawText, counts are zero and every
    // optional field is absent.
    PageContext page = decode(R"({"url":"https://a.example/x"})");
    EXPECT_EQ(page.url, "https://a.example/x");
    EXPECT_EQ(page.canonical, "https://a.example/x");
    EXPECT_EQ(page.title, "");
    EXPECT_EQ(page.markdown, "");
    EXPECT_EQ(page.quality, ExtractionQuality::rawText);
    EXPECT_TRUE(page.headings.empty());
    EXPECT_FALSE(page.selection);
    EXPECT_EQ(page.wordCount, 0);
    EXPECT_FALSE(page.truncated);
    EXPECT_FALSE(page.byline || page.description || page.siteName || page.lang || page.published ||
                 page.favicon);
}

TEST(PageContextTest, MissingOrUnreadableUrlFails) {
    // A url that is missing, null or not a string throws rather than falling back, even when the
    // other keys are valid.
    for (const char* text : {R"({})", R"({"url":null})", R"({"url":5,"title":"t"})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(decode(text), json::DecodeError);
    }
}

TEST(PageContextTest, EachKeyFallsBackOnItsOwn) {
    struct Case {
        const char* json;
        std::function<void(const PageContext&)> check;
    };
    // canonical falls back to url only when missing or not a string; an empty string is kept.
    // quality matches "reader" exactly, case included. wordCount must be an integer and truncated
    // a real boolean. selection needs a text string, and a null context is read as absent.
    const Case cases[] = {
        {R"({"url":"u","canonical":null})", [](const PageContext& p) { EXPECT_EQ(p.canonical, "u"); }},
        {R"({"url":"u","canonical":3})", [](const PageContext& p) { EXPECT_EQ(p.canonical, "u"); }},
        {R"({"url":"u","canonical":""})", [](const PageContext& p) { EXPECT_EQ(p.canonical, ""); }},
        {R"({"url":"u","title":["x"]})", [](const PageContext& p) { EXPECT_EQ(p.title, ""); }},
        {R"({"url":"u","byline":7,"lang":"de"})",
         [](const PageContext& p) {
             EXPECT_FALSE(p.byline);
             EXPECT_EQ(p.lang, "de");
         }},
        {R"({"url":"u","quality":"reader"})",
         [](const PageContext& p) { EXPECT_EQ(p.quality, ExtractionQuality::reader); }},
        {R"({"url":"u","quality":"Reader"})",
         [](const PageContext& p) { EXPECT_EQ(p.quality, ExtractionQuality::rawText); }},
        {R"({"url":"u","quality":"READER"})",
         [](const PageContext& p) { EXPECT_EQ(p.quality, ExtractionQuality::rawText); }},
        {R"({"url":"u","quality":1})",
         [](const PageContext& p) { EXPECT_EQ(p.quality, ExtractionQuality::rawText); }},
        {R"({"url":"u","wordCount":"12"})", [](const PageContext& p) { EXPECT_EQ(p.wordCount, 0); }},
        {R"({"url":"u","wordCount":1.5})", [](const PageContext& p) { EXPECT_EQ(p.wordCount, 0); }},
        {R"({"url":"u","wordCount":12})", [](const PageContext& p) { EXPECT_EQ(p.wordCount, 12); }},
        {R"({"url":"u","truncated":"true"})", [](const PageContext& p) { EXPECT_FALSE(p.truncated); }},
        {R"({"url":"u","truncated":true})", [](const PageContext& p) { EXPECT_TRUE(p.truncated); }},
        {R"({"url":"u","selection":{"text":"s"}})",
         [](const PageContext& p) {
             EXPECT_EQ(p.selection, (PageSelection{"s", std::nullopt}));
         }},
        {R"({"url":"u","selection":{"text":"s","context":null}})",
         [](const PageContext& p) {
             EXPECT_EQ(p.selection, (PageSelection{"s", std::nullopt}));
         }},
        {R"({"url":"u","selection":{"text":"s","context":"c"}})",
         [](const PageContext& p) {
             EXPECT_EQ(p.selection, (PageSelection{"s", "c"}));
         }},
        {R"({"url":"u","selection":{"context":"c"}})",
         [](const PageContext& p) { EXPECT_FALSE(p.selection); }},
        {R"({"url":"u","selection":"s"})", [](const PageContext& p) { EXPECT_FALSE(p.selection); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        c.check(decode(c.json));
    }
}

TEST(PageContextTest, OneMalformedHeadingEmptiesTheListOnly) {
    // Each entry is bad in one way: a missing offset, a string level, a null title, a fractional
    // offset, or not an object at all.
    const char* bad[] = {
        R"({"level":2,"title":"B"})",
        R"({"level":"2","title":"B","offset":5})",
        R"({"level":2,"title":null,"offset":5})",
        R"({"level":2,"title":"B","offset":5.5})",
        R"("B")",
    };
    for (const char* heading : bad) {
        SCOPED_TRACE(heading);
        PageContext page = decode(std::string(R"({"url":"u","title":"T","markdown":"m","headings":[)") +
                                  R"({"level":1,"title":"A","offset":0},)" + heading + "]}");
        // One bad entry empties the whole list, even the valid heading before it, while the other
        // keys still decode.
        EXPECT_TRUE(page.headings.empty());
        EXPECT_EQ(page.title, "T");
        EXPECT_EQ(page.markdown, "m");
    }
    PageContext good = decode(
        R"({"url":"u","headings":[{"level":1,"title":"A","offset":0},{"level":3,"title":"B","offset":9}]})");
    // Well-formed entries keep their order and levels, even when a level is skipped.
    EXPECT_EQ(good.headings, (std::vector<PageHeading>{{1, "A", 0}, {3, "B", 9}}));
}

TEST(PageContextTest, IdPrefersCanonical) {
    PageContext page;
    page.url = "U";
    // An empty canonical falls back to url.
    EXPECT_EQ(page.id(), "U");
    page.canonical = "C";
    EXPECT_EQ(page.id(), "C");
}

TEST(PageContextTest, WordsAreSeparatedBySpacesOnly) {
    // Only the space character separates words, so a newline or tab joins its neighbours: "a b\nc
    // d" is three words.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"", 0},      {"   ", 0},      {"one", 1},         {"two  words", 2},
        {" a b ", 2}, {"a b\nc d", 3}, {"tab\tjoined", 1}, {"caf\u00e9 na\u00efve", 2},
    };
    for (const auto& [text, words] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(countWords(text), words);
    }
}

TEST(PageContextTest, EncodingLeavesOutAbsentFieldsAndRoundTrips) {
    PageContext page = PageContext::baked("Title", "https://x.example/", "Hello brave world");
    page.selection = PageSelection{"brave", std::nullopt};
    page.headings = {{2, "H", 6}};
    page.lang = "en";
    const std::string encoded = json::dump(page.toJson());
    // Absent optionals, such as byline and the selection's context, are left out rather than
    // written as null, and keys follow a fixed order.
    EXPECT_EQ(
        encoded,
        R"({"url":"https://x.example/","canonical":"https://x.example/","title":"Title","lang":"en",)"
        R"("markdown":"Hello brave world","quality":"reader","headings":[{"level":2,"title":"H","offset":6}],)"
        R"("selection":{"text":"brave"},"wordCount":3,"truncated":false})");
    EXPECT_EQ(decode(encoded), page);
    EXPECT_EQ(std::hash<PageContext>{}(decode(encoded)), std::hash<PageContext>{}(page));
}

TEST(PageContextTest, BakedAndClonedRecords) {
    PageContext baked = PageContext::baked("T", "https://x.example/a", "one two  three");
    EXPECT_EQ(baked.url, "https://x.example/a");
    EXPECT_EQ(baked.canonical, "https://x.example/a");
    EXPECT_EQ(baked.quality, ExtractionQuality::reader);
    // baked sets canonical to url and quality to reader, and counts words: "one two  three" is
    // three despite the double space.
    EXPECT_EQ(baked.wordCount, 3);
    EXPECT_FALSE(baked.truncated);

    PageContext source = decode(R"({"url":"u","canonical":"c","title":"t","byline":"b","markdown":"a b c d",)"
                                R"("quality":"reader","headings":[{"level":1,"title":"A","offset":2}],)"
                                R"("selection":{"text":"s","context":"x"},"wordCount":99,"truncated":true})");
    // cloning copies every field of the source except the markdown and recounts words. wordCount
    // goes from 99 to 2, while truncated, headings and selection stay as they were.
    PageContext clone = PageContext::cloning(source, "just two");
    EXPECT_EQ(clone.markdown, "just two");
    EXPECT_EQ(clone.wordCount, 2);
    PageContext expected = source;
    expected.markdown = "just two";
    expected.wordCount = 2;
    EXPECT_EQ(clone, expected);
}

}  // namespace
}  // namespace nuvex
