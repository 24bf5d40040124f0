/*
 * Separates a prompt into the lines the program wrote and the lines inside data blocks, and builds
 * a page carrying hostile text for that split to catch.
 */
#include "support/PromptData.h"

namespace nuvex::test {

// Walks the prompt line by line: marker lines always go to the program, others follow the current
// state, so "<<<PAGE>>>\nx\n<<<END>>>" gives data "x\n" and the program both markers.
PromptParts splitPrompt(std::string_view prompt) {
    PromptParts parts;
    bool inData = false;
    std::size_t start = 0;
    while (start <= prompt.size()) {
        const std::size_t end = std::min(prompt.find('\n', start), prompt.size());
        const std::string_view line = prompt.substr(start, end - start);
        const bool marker = line.starts_with("<<<") && line.ends_with(">>>");
        const bool closes = marker && line.starts_with("<<<END");
        std::string& into = marker || !inData ? parts.program : parts.data;
        into += line;
        into += '\n';
        if (marker) inData = !closes;
        start = end + 1;
    }
    return parts;
}

PageContext hostilePage(int sections) {
    // Every character is ASCII, so byte offsets are character offsets.
    std::string markdown;
    std::vector<PageHeading> headings;
    for (int i = 0; i < sections; ++i) {
        const std::string heading = std::string(kHostileHeading) + " " + std::to_string(i + 1);
        // The offset is taken before the section is appended, so it points at the start of its "#
        // " line.
        headings.push_back({1, heading, static_cast<std::int64_t>(markdown.size())});
        markdown += "# " + heading + "\n" + std::string(7000, static_cast<char>('a' + i % 26)) + "\n";
    }
    PageContext page = PageContext::baked(std::string(kHostileTitle), std::string(kHostileAddress), markdown);
    page.headings = std::move(headings);
    return page;
}

}  // namespace nuvex::test
