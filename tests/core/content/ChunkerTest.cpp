/*
 * Checks how Chunker splits a page's markdown into sections at its headings, then into windows
 * sized from a target, with overlap. Each section's heading path joins the titles of its open
 * headings with " > ". Ranges are code-point offsets into the markdown, and texts are trimmed
 * while ranges are not. Shape reduces chunks to id, path and range so that whole lists compare at
 * once.
 */
#include <gtest/gtest.h>

#include "content/Chunker.h"
#include "util/Utf8.h"

namespace nuvex {
namespace {

PageContext page(std::string markdown, std::vector<PageHeading> headings = {}) {
    PageContext p = PageContext::baked("T", "https://x.example/", std::move(markdown));
    p.headings = std::move(headings);
    return p;
}

// A compact view of the chunks: id, path and range.
struct Shape {
    int id;
    std::string path;
    std::int64_t start;
    std::int64_t end;
    friend bool operator==(const Shape&, const Shape&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Shape& s) {
        return os << "{" << s.id << ", \"" << s.path << "\", " << s.start << ", " << s.end << "}";
    }
};

std::vector<Shape> shapes(const std::vector<Chunk>& chunks) {
    std::vector<Shape> out;
    for (const auto& c : chunks) out.push_back({c.id, c.headingPath, c.rangeStart, c.rangeEnd});
    return out;
}

TEST(ChunkerTest, Sections) {
    const std::string text400(400, 'x');
    struct Case {
        const char* name;
        PageContext page;
        // A window is the target times four characters: 3000 gives 12000, and target 10 with
        // overlap 5 gives windows of 40 with a step of (10 - 5) * 4 = 20. When the overlap reaches
        // the target, the step is one. Windows never cross a section's end, and a target of zero
        // or less keeps each section whole.
        int target;
        int overlap;
        std::vector<Shape> expected;
    };
    // A deeper heading extends the path of the nearest shallower one, and a heading closes those
    // at its level or deeper, so C at level 2 replaces B at level 3 under A. Text before the first
    // heading has an empty path. Headings are sorted by offset; a second heading at an offset
    // already used is dropped, as are offsets below zero or past the end.
    const Case cases[] = {
        {"empty page", page(""), 3000, 0, {}},
        {"no headings, three windows",
         page(std::string(30000, 'a')),
         3000,
         0,
         {{0, "", 0, 12000}, {1, "", 12000, 24000}, {2, "", 24000, 30000}}},
        {"nested headings",
         page(text400, {{1, "A", 0}, {2, "B", 100}, {2, "C", 200}, {1, "D", 300}}),
         3000,
         0,
         {{0, "A", 0, 100}, {1, "A > B", 100, 200}, {2, "A > C", 200, 300}, {3, "D", 300, 400}}},
        {"deeper then shallower",
         page(text400, {{1, "A", 0}, {3, "B", 100}, {2, "C", 200}}),
         3000,
         0,
         {{0, "A", 0, 100}, {1, "A > B", 100, 200}, {2, "A > C", 200, 400}}},
        {"leading section before the first heading",
         page(text400, {{1, "A", 50}}),
         3000,
         0,
         {{0, "", 0, 50}, {1, "A", 50, 400}}},
        {"two headings at one offset",
         page(text400, {{1, "A", 100}, {2, "B", 100}}),
         3000,
         0,
         {{0, "", 0, 100}, {1, "A", 100, 400}}},
        {"headings out of order are sorted",
         page(text400, {{1, "D", 300}, {1, "A", 0}}),
         3000,
         0,
         {{0, "A", 0, 300}, {1, "D", 300, 400}}},
        {"windows stay inside a section",
         page(std::string(6000, 'x'), {{1, "A", 0}, {1, "B", 5000}}),
         3000,
         0,
         {{0, "A", 0, 5000}, {1, "B", 5000, 6000}}},
        {"overlap below the window",
         page(std::string(100, 'x')),
         10,
         5,
         {{0, "", 0, 40}, {1, "", 20, 60}, {2, "", 40, 80}, {3, "", 60, 100}}},
        {"overlap at the window advances by one",
         page(std::string(12, 'x')),
         2,
         2,
         {{0, "", 0, 8}, {1, "", 1, 9}, {2, "", 2, 10}, {3, "", 3, 11}, {4, "", 4, 12}}},
        {"heading past the end is dropped",
         page(text400, {{1, "A", 0}, {2, "Gone", 900}}),
         3000,
         0,
         {{0, "A", 0, 400}}},
        {"negative heading offset is dropped",
         page(text400, {{1, "Gone", -5}, {1, "A", 200}}),
         3000,
         0,
         {{0, "", 0, 200}, {1, "A", 200, 400}}},
        {"zero target keeps sections whole",
         page(std::string(30000, 'a'), {{1, "A", 10000}}),
         0,
         0,
         {{0, "", 0, 10000}, {1, "A", 10000, 30000}}},
        {"negative target keeps sections whole", page(text400, {{1, "A", 0}}), -3, 0, {{0, "A", 0, 400}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shapes(Chunker::chunk(c.page, c.target, c.overlap)), c.expected);
    }
}

TEST(ChunkerTest, BlankWindowsAreDroppedWithoutUsingANumber) {
    // Windows of 8 code points: text, blanks, text.
    std::string markdown = "  abcd  " + std::string(8, ' ') + "\n\t\n\n \n\n " + "efgh    ";
    // Target 2 gives windows of 8 code points. The two middle windows are blank after trimming and
    // are dropped, and ids stay consecutive, so "efgh" is chunk 1 although it comes from the
    // fourth window, at offset 24.
    auto chunks = Chunker::chunk(page(markdown), 2, 0);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].id, 0);
    EXPECT_EQ(chunks[0].text, "abcd");
    EXPECT_EQ(chunks[1].id, 1);
    EXPECT_EQ(chunks[1].text, "efgh");
    EXPECT_EQ(chunks[1].rangeStart, 24);

    EXPECT_TRUE(Chunker::chunk(page(std::string(50, '\n')), 3000, 0).empty());
}

TEST(ChunkerTest, PositionsCountCodePoints) {
    // Two-byte and four-byte characters: positions are code points, texts are whole sequences.
    std::string markdown = "\u00e9\u00e9\u00e9\u00e9\U0001F600\U0001F600\U0001F600\U0001F600\u00e9\u00e9";
    // Target 1 gives 4-code-point windows. The heading at 4 ends the first section after the four
    // é, and the six-code-point second section splits into 4 and 2.
    auto chunks = Chunker::chunk(page(markdown, {{1, "Smiles", 4}}), 1, 0);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].text, "\u00e9\u00e9\u00e9\u00e9");
    EXPECT_EQ(chunks[1].text, "\U0001F600\U0001F600\U0001F600\U0001F600");
    EXPECT_EQ(chunks[1].headingPath, "Smiles");
    EXPECT_EQ(chunks[2].text, "\u00e9\u00e9");
    EXPECT_EQ(chunks[2].rangeStart, 8);
    EXPECT_EQ(chunks[2].rangeEnd, 10);
}

TEST(ChunkerTest, TextIsTrimmedOfUnicodeSpace) {
    auto chunks = Chunker::chunk(page("\u00a0\u2003 hello world \u3000\r\n"), 3000, 0);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].text, "hello world");
    // The range runs to 18, the full untrimmed length: three leading spaces, eleven letters and
    // four trailing characters.
    EXPECT_EQ(chunks[0].rangeEnd, 18);
}

}  // namespace
}  // namespace nuvex
