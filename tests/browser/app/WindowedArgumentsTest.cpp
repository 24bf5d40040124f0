/*
 * Checks how WindowedArguments::parse turns the words after the program name into addresses to
 * open and reports an unknown option. Full URLs pass through, bare host names get https, and paths
 * relative to the given folder or absolute become file URLs. Anything else becomes a search URL
 * from OmniIntent on the standard search site.
 */
#include <gtest/gtest.h>

#include "app/WindowedArguments.h"
#include "browser/OmniIntent.h"
#include "browser/SearchSite.h"
#include "support/TempHome.h"

namespace nuvex {
namespace {

TEST(WindowedArguments, AddressesAreCompletedAndOptionsAreUnknown) {
    test::TempDir dir;
    test::writeFile(dir / "page.html", "<p>x</p>");
    // weakly_canonical gives the absolute path that both the relative and the absolute forms of
    // the file must resolve to.
    const std::string fileAddress = "file://" + std::filesystem::weakly_canonical(dir / "page.html").string();
    const std::string search = *OmniIntent::resolve("two words").url(SearchSite::standard());
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> addresses;
        std::optional<std::string> unknown;
    };
    const std::vector<Case> cases = {
        {{}, {}, std::nullopt},
        {{"https://a.test/x?y=1"}, {"https://a.test/x?y=1"}, std::nullopt},
        {{"example.com"}, {"https://example.com"}, std::nullopt},
        {{"page.html"}, {fileAddress}, std::nullopt},
        {{(dir / "page.html").string()}, {fileAddress}, std::nullopt},
        {{"two words"}, {search}, std::nullopt},
        // A blank argument (an unset variable in a script) asks for nothing, not the working folder.
        {{""}, {}, std::nullopt},
        {{"", "https://a.test/", "  "}, {"https://a.test/"}, std::nullopt},
        {{"https://a.test/", "--frob", "-x"}, {"https://a.test/"}, "--frob"},
        {{"--", "-page.html"}, {*OmniIntent::resolve("-page.html").url(SearchSite::standard())}, std::nullopt},
    };
    for (const auto& c : cases) {
        // parse expects the full argument vector, so a program name is put first.
        std::vector<std::string> arguments{"kelvo-nuvex"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto parsed = WindowedArguments::parse(arguments, dir.path());
        std::string shown;
        for (const auto& a : c.arguments) shown += "[" + a + "]";
        EXPECT_EQ(parsed.addresses, c.addresses) << shown;
        EXPECT_EQ(parsed.unknownOption, c.unknown) << shown;
    }
}

}  // namespace
}  // namespace nuvex
