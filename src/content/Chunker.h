#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "content/PageContext.h"

namespace nuvex {

// One piece of a page for section-by-section summaries.
struct Chunk {
    int id = 0;               // numbered from 0 over the whole page
    std::string headingPath;  // enclosing heading titles joined by " > "; empty before the first heading
    std::string text;         // trimmed
    // Code-point positions in the Markdown of the untrimmed window, half open.
    std::int64_t rangeStart = 0;
    std::int64_t rangeEnd = 0;

    friend bool operator==(const Chunk&, const Chunk&) = default;
};

// Cuts a page's Markdown at its headings, then each heading's section into windows of
// targetTokens × 4 code points, so no piece spans two headings.
class Chunker {
public:
    Chunker() = delete;

    // Heading offsets outside the Markdown are ignored. A target of zero or less keeps each section
    // whole; a negative overlap counts as none.
    static std::vector<Chunk> chunk(const PageContext& page, int targetTokens, int overlapTokens);
};

}  // namespace nuvex
