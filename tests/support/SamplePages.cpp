/*
 * Builds the fixed pages that tests summarize.
 */
#include "support/SamplePages.h"

#include <string>

namespace nuvex::test {

PageContext shortPage() {
    return PageContext::baked("Tides", "https://x.example/tides", "The moon pulls the sea.");
}

PageContext threeSectionPage() {
    std::string markdown = "# One\n" + std::string(7000, 'a') + "\n# Two\n" + std::string(7000, 'b') +
                           "\n# Three\n" + std::string(7000, 'c');
    PageContext page = PageContext::baked("Long", "https://x.example/long", markdown);
    // Offsets count "# One\n" (6) plus 7000 letters plus a newline: 7007 for Two, twice that,
    // 14014, for Three.
    page.headings = {{1, "One", 0}, {1, "Two", 7007}, {1, "Three", 14014}};
    return page;
}

}  // namespace nuvex::test
