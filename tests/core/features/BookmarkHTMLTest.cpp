/*
 * Checks the HTML bookmark format from both sides: `BookmarkHTML::render` must produce an exact
 * text, `decodeReferences` and `parse` must recover links by fixed rules, and
 * `BookmarksService::importHTML`/`exportHTML` must apply those rules to a store and its file. Each
 * service test builds its own `TempDir`, `ManualClock` and store, so no state passes between
 * tests. Table-driven tests run every case under `SCOPED_TRACE`, so a failure names its case.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "features/BookmarkHTML.h"
#include "features/BookmarksService.h"
#include "support/ManualClock.h"
#include "support/TempHome.h"

namespace nuvex {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// Fills notes, tags and `onBar` so the render test can show that none of them reach the exported
// text. `createdAt` takes fractional seconds: the expected output writes 1.9 as "1", -1.9 as "-1"
// and -0.5 as "0".
Bookmark bookmark(std::string title, std::string url, double unixSeconds) {
    Bookmark b;
    b.id = Uuid::random();
    b.title = std::move(title);
    b.url = std::move(url);
    b.notes = "notes are not exported";
    b.tags = {"nor", "tags"};
    b.onBar = true;
    b.createdAt = Date::fromUnix(unixSeconds);
    return b;
}

// Compares the whole rendered string, so any change to spacing, attribute order or escaping fails
// here.
TEST(BookmarkHTML, RendersTheExactFile) {
    struct Case {
        const char* name;
        std::vector<Bookmark> bookmarks;
        std::string expected;
    };
    // The empty case shows that render always writes this header and the closing "</DL><p>", with
    // no newline after it.
    const std::string header =
        "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
        "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
        "<TITLE>Bookmarks</TITLE>\n"
        "<H1>Kelvo Nuvex Bookmarks</H1>\n"
        "<DL><p>\n";
    // The expected text escapes a title and an address differently. In a title, '&' and '<' are
    // escaped while '>' and quotes stay. In HREF, '&', '"', '<' and '>' are all escaped, so a
    // quote in an address cannot end the attribute. 1e20 seconds is written as all twenty-one
    // digits, a value above the largest signed 64-bit integer (about 9.2e18).
    const Case cases[] = {
        {"empty", {}, header + "</DL><p>"},
        {"escaping and dates",
         {bookmark("Fish & <Chips> \"q\" 'a'", "https://a.example/?q=1&r=2", 1.9),
          bookmark("Before 1970", "https://b.example/", -1.9),
          bookmark("Quote in address", "https://c.example/\"><script>x</script>", 1765546000.5),
          bookmark("Just before 1970", "https://d.example/", -0.5),
          bookmark("Far future", "https://e.example/", 1e20)},
         header +
             "    <DT><A HREF=\"https://a.example/?q=1&amp;r=2\" ADD_DATE=\"1\">Fish &amp; &lt;Chips> \"q\" 'a'</A>\n"
             "    <DT><A HREF=\"https://b.example/\" ADD_DATE=\"-1\">Before 1970</A>\n"
             "    <DT><A HREF=\"https://c.example/&quot;&gt;&lt;script&gt;x&lt;/script&gt;\" ADD_DATE=\"1765546000\">"
             "Quote in address</A>\n"
             "    <DT><A HREF=\"https://d.example/\" ADD_DATE=\"0\">Just before 1970</A>\n"
             "    <DT><A HREF=\"https://e.example/\" ADD_DATE=\"100000000000000000000\">Far future</A>\n"
             "</DL><p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BookmarkHTML::render(c.bookmarks), c.expected);
    }
}

// Decoding runs in one pass: "&amp;lt;" gives "&lt;" and not "<", because text produced by one
// reference is never decoded again.
TEST(BookmarkHTML, DecodesCharacterReferencesInOnePass) {
    // Only &amp;, &lt;, &gt;, &quot; and &#39; are decoded, case-sensitively and only with their
    // ';'. Anything else, such as "&nbsp;", "&AMP;" or a bare "&amp", is copied as written. Empty
    // input gives empty output.
    const std::pair<std::string, std::string> cases[] = {
        {"&amp;lt;", "&lt;"},
        {"&amp;amp;", "&amp;"},
        {"a &lt;b&gt; &quot;c&quot; &#39;d&#39;", "a <b> \"c\" 'd'"},
        {"&nbsp; &AMP; & &amp", "&nbsp; &AMP; & &amp"},  // only the five references, as written
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(BookmarkHTML::decodeReferences(in), out) << in;
}

// The links a file gives, as (address, title) pairs.
std::vector<std::pair<std::string, std::string>> linksOf(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> out;
    // Keeps only address and title, so the cases below do not depend on any other field a parsed
    // link carries.
    for (const auto& link : BookmarkHTML::parse(text)) out.emplace_back(link.address, link.title);
    return out;
}

TEST(BookmarkHTML, ReadsAFileAsHTML) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::pair<std::string, std::string>> expected;
    };
    // These cases set the recovery rules. A link with no "</A>" ends at the next <DT, <DD, <A or
    // </DL, or at the end of the text, and keeps its title. Tag names match in any case. A '>'
    // inside quotes does not end a tag. A link cut inside its opening tag is dropped. Only a
    // non-empty, double-quoted HREF makes a link.
    const Case cases[] = {
        {"references in the address are decoded as in the title",
         "<DT><A HREF=\"https://example.com/search?q=a&amp;page=2\">Search &amp; find</A>\n"
         "<DT><A HREF=\"https://example.com/it&#39;s?say=&quot;hi&quot;&amp;x=&lt;&gt;\">Quotes</A>\n",
         {{"https://example.com/search?q=a&page=2", "Search & find"},
          {"https://example.com/it's?say=\"hi\"&x=<>", "Quotes"}}},
        {"what is not one of the five references, or lacks its ';', stays",
         "<A HREF=\"https://x.example/?a=1&b=2&amp&nbsp;&AMP;&amp;amp;\">t</A>",
         {{"https://x.example/?a=1&b=2&amp&nbsp;&AMP;&amp;", "t"}}},
        {"a file the exporter wrote before: raw '&', '\"' as %22, '>' inside the quotes",
         "    <DT><A HREF=\"https://a.example/?q=1&r=2\" ADD_DATE=\"1\">Fish &amp; &lt;Chips></A>\n"
         "    <DT><A HREF=\"https://c.example/%22><script>x</script>\" ADD_DATE=\"2\">Quote</A>\n",
         {{"https://a.example/?q=1&r=2", "Fish & <Chips>"}, {"https://c.example/%22><script>x</script>", "Quote"}}},
        {"links never closed end at the next <DT, <DD, <A or </DL, and at the end of the text",
         "<DL><p>\n"
         "<DT><A HREF=\"https://1.example/\">One\n"
         "<DD>A description\n"
         "<DT><A HREF=\"https://2.example/\">Two\n"
         "<dt><a href=\"https://3.example/\">Three<A HREF=\"https://4.example/\">Four\n"
         "</DL><p>\n"
         "<DT><A HREF=\"https://5.example/\">Five, cut short",
         {{"https://1.example/", "One"},
          {"https://2.example/", "Two"},
          {"https://3.example/", "Three"},
          {"https://4.example/", "Four"},
          {"https://5.example/", "Five, cut short"}}},
        {"one unclosed link swallows none of the closed ones after it",
         "<DT><A HREF=\"https://open.example/\">Open\n"
         "<DT><A HREF=\"https://a.example/\">A</A>\n"
         "<DT><A HREF=\"https://b.example/\">B</A>\n",
         {{"https://open.example/", "Open"}, {"https://a.example/", "A"}, {"https://b.example/", "B"}}},
        {"folders and nested lists keep their links, headings are not links",
         "<DL><p>\n"
         "  <DT><H3 ADD_DATE=\"1\">Folder</H3>\n"
         "  <DL><p>\n"
         "    <DT><A HREF=\"https://in.example/\">In the folder</A>\n"
         "    <DT><H3>Inner</H3>\n"
         "    <DL><p>\n"
         "      <DT><A HREF=\"https://deep.example/\">Deep, unclosed\n"
         "    </DL><p>\n"
         "  </DL><p>\n"
         "  <DT><A HREF=\"https://after.example/\">After</A>\n"
         "</DL><p>",
         {{"https://in.example/", "In the folder"},
          {"https://deep.example/", "Deep, unclosed"},
          {"https://after.example/", "After"}}},
        {"other tags in a link's text stay as text, whatever letter they begin with",
         "<A HREF=\"https://m.example/\">an <abbr>HTML</abbr> <b>page</b> <DIV>x</DIV></A>",
         {{"https://m.example/", "an <abbr>HTML</abbr> <b>page</b> <DIV>x</DIV>"}}},
        {"a file cut inside an address or a tag loses only that link",
         "<A HREF=\"https://whole.example/\">Whole</A>\n<A HREF=\"https://cut.exa",
         {{"https://whole.example/", "Whole"}}},
        {"a file cut after the address but inside the tag",
         "<A HREF=\"https://whole.example/\">Whole</A>\n<A HREF=\"https://cut.example/\" ADD_DA",
         {{"https://whole.example/", "Whole"}}},
        {"a '>' inside another attribute's quotes does not end the tag",
         "<A TITLE=\"a > b\" HREF=\"https://t.example/\" ICON=\"data:>\">Tip</A>",
         {{"https://t.example/", "Tip"}}},
        {"only a double-quoted, non-empty address makes a link",
         "<A HREF='https://single.example/'>s</A><A HREF=https://bare.example/>b</A><A HREF=\"\">e</A>"
         "<A NAME=\"x\">n</A><A HREF=\"https://ok.example/\">ok</A>",
         {{"https://ok.example/", "ok"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(linksOf(c.text), c.expected);
    }
}

// Each title here runs to the next <DT. The expected titles show that the newline before that tag
// is not kept, and that all 20000 unclosed links survive.
TEST(BookmarkHTML, ImportsEveryOneOfTwentyThousandUnclosedLinks) {
    TempDir dir;
    test::ManualClock clock;
    BookmarksService store(dir / "bookmarks.json", clock.clock());
    std::string text = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
    for (int i = 0; i < 20000; ++i)
        text += "<DT><A HREF=\"https://" + std::to_string(i) + ".example/\">Link " + std::to_string(i) + "\n";
    text += "</DL><p>\n";
    writeFile(dir / "unclosed.html", text);

    // `importHTML` returns the number of bookmarks it added, or an error string read through
    // `error()`.
    auto added = store.importHTML(dir / "unclosed.html");
    ASSERT_TRUE(added) << added.error();
    EXPECT_EQ(*added, 20000);
    ASSERT_EQ(store.bookmarks().size(), 20000u);
    EXPECT_EQ(store.bookmarks().front().url, "https://0.example/");
    EXPECT_EQ(store.bookmarks().front().title, "Link 0");
    EXPECT_EQ(store.bookmarks().back().url, "https://19999.example/");
    EXPECT_EQ(store.bookmarks().back().title, "Link 19999");
}

TEST(BookmarkHTML, ImportsTheLinksOfAFileByTheirRules) {
    TempDir dir;
    test::ManualClock clock;
    BookmarksService store(dir / "bookmarks.json", clock.clock());
    // The same address is appended again at the end of the file. The import must skip it and keep
    // the existing title "Existing", which is why 7 are added while 8 bookmarks result.
    store.toggle("Existing", "https://existing.example/");
    writeFile(dir / "import.html", readFile(std::filesystem::path(NUVEX_TEST_SOURCE_DIR) / "tests/fixtures/bookmarks-import.html") +
                                       "<A HREF=\"https://existing.example/\">already there</A>");

    auto added = store.importHTML(dir / "import.html");
    ASSERT_TRUE(added) << added.error();
    EXPECT_EQ(*added, 7);

    // Bookmarks appear in file order after the existing one. "httpfoo" is kept, which shows the
    // address test is only a prefix check. A link with an empty title takes its address as the
    // title.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"https://existing.example/", "Existing"},
        {"https://nested.example/", "Nested & found"},
        {"http://lower.example/", "lower-case anchor"},
        {"httpfoo", "merely begins with http"},
        {"https://two-lines.example/", "first line\nsecond line"},
        {"https://empty.example/", "https://empty.example/"},
        {"https://entities.example/", "&lt;b&gt; <i> \"q\" 'a' &nbsp; <b>bold</b>"},
        {"https://unicode.example/ü", "  Grüße — 日本  "},
    };
    ASSERT_EQ(store.bookmarks().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(store.bookmarks()[i].url, expected[i].first);
        EXPECT_EQ(store.bookmarks()[i].title, expected[i].second);
        // Index 0 is skipped because it was not imported. Imported bookmarks are never put on the
        // bar, and take the manual clock's current time rather than any date the file holds.
        if (i > 0) {
            EXPECT_FALSE(store.bookmarks()[i].onBar);
            EXPECT_EQ(store.bookmarks()[i].createdAt, clock.now());
        }
    }
    // Snapshot the saved file so the second import can be shown to leave its bytes unchanged.
    store.flush();
    const std::string saved = readFile(dir / "bookmarks.json");

    // A second import of the same file adds nothing and writes nothing.
    auto again = store.importHTML(dir / "import.html");
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, 0);
    store.flush();
    EXPECT_EQ(readFile(dir / "bookmarks.json"), saved);
}

TEST(BookmarkHTML, ExportThenImportGivesBackAddressesAndTitles) {
    TempDir dir;
    test::ManualClock clock;
    BookmarksService source(dir / "a.json", clock.clock());
    source.toggle("Plain", "https://plain.example/");
    source.toggle("Tricky & <title> with &lt; typed", "https://tricky.example/?a=1&b=2");
    // This "file:" address is the only one not starting with "http", and it does not come back.
    // That is why 6 of the 7 are added and `expected` filters on the same prefix.
    source.toggle("Not web", "file:///etc/hosts");
    source.toggle("Quoted", "https://quoted.example/\"x\"");
    // Addresses that hold what reads as a character reference, or markup, come back as they were.
    source.toggle("References", "https://refs.example/?a=1&amp;b=2&quot;&#39;&lt;&gt;&c");
    source.toggle("Markup", "https://markup.example/<A HREF=\"https://evil.example/\">x</A>");
    source.toggle("Line break", "https://break.example/a\nb");
    // `exportHTML` returns a value that converts to true on success.
    ASSERT_TRUE(source.exportHTML(dir / "out.html"));

    BookmarksService target(dir / "b.json", clock.clock());
    auto added = target.importHTML(dir / "out.html");
    ASSERT_TRUE(added) << added.error();
    EXPECT_EQ(*added, 6);
    std::vector<std::pair<std::string, std::string>> expected;
    // `expected` keeps the order of `source.bookmarks()`, not the order of the `toggle` calls.
    // Index 3 holds Quoted and index 4 holds Tricky, whereas filtered call order would put
    // References at 3.
    for (const auto& b : source.bookmarks())
        if (b.url.starts_with("http")) expected.emplace_back(b.url, b.title);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& b : target.bookmarks()) got.emplace_back(b.url, b.title);
    EXPECT_EQ(got, expected);
    // A raw quote, a typed "&lt;" in a title and a raw '&' in an address all survive the round
    // trip. Render's escaping and parse's single-pass decoding undo each other exactly.
    EXPECT_EQ(target.bookmarks()[3].url, "https://quoted.example/\"x\"");
    EXPECT_EQ(target.bookmarks()[4].title, "Tricky & <title> with &lt; typed");
    EXPECT_EQ(target.bookmarks()[4].url, "https://tricky.example/?a=1&b=2");
}

// Covers three failures: a byte that is not valid UTF-8 (0xE9 alone), a FIFO in place of a file,
// and a path that does not exist. Each must give a non-empty error.
TEST(BookmarkHTML, ImportFailsOnWhatCannotBeReadAndChangesNothing) {
    TempDir dir;
    test::ManualClock clock;
    BookmarksService store(dir / "bookmarks.json", clock.clock());
    writeFile(dir / "latin1.html", "<A HREF=\"https://x.example/\">caf\xE9</A>");
    // Opening a FIFO for reading blocks until a writer appears. The test finishing with an error
    // therefore shows the import does not simply wait on it.
    ASSERT_EQ(::mkfifo((dir / "fifo.html").c_str(), 0600), 0);
    for (const char* name : {"latin1.html", "fifo.html", "missing.html"}) {
        SCOPED_TRACE(name);
        auto added = store.importHTML(dir / name);
        EXPECT_FALSE(added);
        EXPECT_FALSE(added.error().empty());
    }
    // After a failed import the store holds nothing and no bookmarks.json has been written.
    EXPECT_TRUE(store.bookmarks().empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "bookmarks.json"));
}

// The parent folder does not exist, so the write cannot be created and the export returns false.
TEST(BookmarkHTML, ExportReportsAFailedWrite) {
    TempDir dir;
    test::ManualClock clock;
    BookmarksService store(dir / "bookmarks.json", clock.clock());
    auto written = store.exportHTML(dir / "no-such-folder" / "out.html");
    EXPECT_FALSE(written);
}

// Builds 20000 closed links followed by one link whose title is 4 << 20 = 4,194,304 bytes. The
// parser must return all 20001 links and keep that title whole.
TEST(BookmarkHTML, ParsesALargeFileWithoutTrouble) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "<DT><A HREF=\"https://" + std::to_string(i) + ".example/\">Link " + std::to_string(i) + "</A>\n";
    text += "<A HREF=\"https://long.example/\">" + std::string(4 << 20, 'x') + "</A>";
    auto links = BookmarkHTML::parse(text);
    EXPECT_EQ(links.size(), 20001u);
    EXPECT_EQ(links.back().title.size(), 4u << 20);
}

}  // namespace
}  // namespace nuvex
