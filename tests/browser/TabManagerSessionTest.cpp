/*
 * Tests how a window's tab manager writes its tabs to the session file and brings them back. Each
 * test writes or removes the file in the temporary directory, makes managers through the fixture,
 * then calls restoreSessionOrOpenHome or openAddresses and runs the manual queue. It compares what
 * the tabs hold (keptTabs) and what sessionBytes flushes to disk. Partly readable files are driven
 * from a parameter table: every window that decodes comes back in the order the managers were
 * made, and the first save follows only after the original bytes have been copied aside under a
 * ".corrupt-" name.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "TabManagerFixture.h"

namespace nuvex {
namespace {

using test::FakePage;
using test::kHome;
using test::TabManagerTest;
namespace fs = std::filesystem;

// The engine may not show the address a tab loads yet, or show none any more: the tab is saved
// with the address it stands for.
TEST_F(TabManagerTest, ATabWhoseAddressTheEngineDoesNotShowIsSaved) {
    auto m = make();
    auto tabs = open(*m, {"https://a.test/"});
    // From here on, fake pages do not commit what they are asked to load, so the engine shows no
    // address for b.
    factory_.autoCommit = false;
    Tab& loading = m->newTab(std::string("https://b.test/"), Select::no);
    // Keeps a active, so the expected bytes carry activeIndex 0.
    m->selectTab(0);
    EXPECT_EQ(
        sessionBytes(*m),
        R"({"tabs":[{"url":"https://a.test/","pinned":false},{"url":"https://b.test/","pinned":false}],"activeIndex":0})");

    page(loading).setState({});  // stopped before anything arrived
    queue_.runAll();
    m->selectTab(0);
    // The tab still reports the address it was asked to load, even though the page state now has
    // none.
    EXPECT_EQ(loading.url.get(), "https://b.test/");
    EXPECT_EQ(
        sessionBytes(*m),
        R"({"tabs":[{"url":"https://a.test/","pinned":false},{"url":"https://b.test/","pinned":false}],"activeIndex":0})");
}

// What a window's tabs keep: each tab's address (a placeholder's too) and which pages were built.
struct KeptTabs {
    std::vector<std::string> addresses;
    std::vector<std::string> loaded;  // addresses of the tabs whose page was asked to load
    // Position of the active tab in m.tabs(); it stays 0 if no tab is active.
    std::size_t active = 0;
    // The defaulted comparison checks addresses, loads and active position together, so one
    // EXPECT_EQ covers all three.
    friend bool operator==(const KeptTabs&, const KeptTabs&) = default;
    // Printed by gtest when a comparison fails.
    friend std::ostream& operator<<(std::ostream& out, const KeptTabs& k) {
        out << "{";
        for (const auto& a : k.addresses) out << a << " ";
        out << "loaded:";
        for (const auto& a : k.loaded) out << " " << a;
        return out << " active " << k.active << "}";
    }
};

// Walks the tabs in order, taking each tab's address and appending every load its fake page was
// asked for, so `loaded` shows which pages were actually built.
KeptTabs keptTabs(const TabManager& m) {
    KeptTabs out;
    for (std::size_t i = 0; i < m.tabs().size(); ++i) {
        Tab& t = *m.tabs()[i];
        // A suspended tab answers with suspendedURL; a tab with no address comes out as "", which
        // the tables use for tabs whose saved address could not be read.
        out.addresses.push_back((t.isSuspended.get() ? t.suspendedURL() : t.url.get()).value_or(""));
        const auto& loads = static_cast<FakePage&>(t.page()).loads;
        out.loaded.insert(out.loaded.end(), loads.begin(), loads.end());
        if (m.activeTab() == &t) out.active = i;
    }
    return out;
}

struct PartlyReadableCase {
    const char* name;
    std::string bytes;
    // The first inner list belongs to the first manager made, the next to the second, and so on.
    std::vector<std::vector<std::string>> windows;  // the addresses each window brings back
};

class SessionPartlyReadable : public TabManagerTest,
                              public ::testing::WithParamInterface<PartlyReadableCase> {};

TEST_P(SessionPartlyReadable, BringsBackEveryWindowThatCanBeReadAndKeepsTheFileAside) {
    const auto& c = GetParam();
    test::writeFile(sessionPath(), c.bytes);
    std::vector<std::unique_ptr<TabManager>> windows;
    windows.push_back(make());
    // The first manager claims the first readable window when it is made, so the rest are
    // unclaimed: 1 when two windows are expected. Every case expects at least one window, so the
    // subtraction cannot wrap.
    EXPECT_EQ(windows.front()->session()->unclaimedWindows(), c.windows.size() - 1);
    while (windows.size() < c.windows.size()) windows.push_back(make());
    std::vector<std::vector<std::string>> restored;
    for (auto& m : windows) {
        m->restoreSessionOrOpenHome();
        restored.push_back(keptTabs(*m).addresses);
    }
    EXPECT_EQ(restored, c.windows);

    // The first save writes what was read, after the file as it was has been set aside.
    windows.front()->saveSession();
    const std::string rewritten = sessionBytes(*windows.front());
    // Decoded as SavedWindows only to count the windows written; on failure the bytes are printed.
    auto read = json::decodeDocument<SavedWindows>(rewritten);
    ASSERT_TRUE(read) << rewritten;
    EXPECT_EQ(read->windows.size(), c.windows.size());
    std::vector<std::string> aside;
    // Collects every file named "<session file name>.corrupt-…"; exactly one must exist, and it
    // must hold the original bytes unchanged.
    for (const auto& entry : fs::directory_iterator(dir_.path()))
        if (entry.path().filename().string().starts_with(sessionPath().filename().string() + ".corrupt-"))
            aside.push_back(test::readFile(entry.path()));
    EXPECT_EQ(aside, std::vector<std::string>{c.bytes});
}

// Windows that fail to decode are skipped while the others still come back. Dropping the first
// window for its missing index moves b and c into the first manager. A tab whose address cannot be
// read stays in its place with "".
INSTANTIATE_TEST_SUITE_P(
    Table, SessionPartlyReadable,
    ::testing::Values(
        PartlyReadableCase{
            "a later window of the wrong shape",
            R"({"tabs":[{"url":"https://a.test/","pinned":false}],"activeIndex":0,"otherWindows":[)"
            R"({"tabs":"https://x.test/","activeIndex":0},{"tabs":[{"url":"https://b.test/","pinned":false}],"activeIndex":0}]})",
            {{"https://a.test/"}, {"https://b.test/"}}},
        PartlyReadableCase{
            "the first window without its index",
            R"({"tabs":[{"url":"https://a.test/","pinned":false}],"otherWindows":[)"
            R"({"tabs":[{"url":"https://b.test/","pinned":false},{"url":"https://c.test/","pinned":true}],"activeIndex":1}]})",
            {{"https://b.test/", "https://c.test/"}}},
        PartlyReadableCase{
            "a window that is not an object",
            R"({"tabs":[{"url":"https://a.test/","pinned":false}],"activeIndex":0,"otherWindows":[7,)"
            R"({"tabs":[{"url":"https://b.test/","pinned":false}],"activeIndex":0}]})",
            {{"https://a.test/"}, {"https://b.test/"}}},
        PartlyReadableCase{
            "other windows that are not a list",
            R"({"tabs":[{"url":"https://a.test/","pinned":false}],"activeIndex":0,"otherWindows":{"tabs":[]}})",
            {{"https://a.test/"}}},
        // A tab whose address is no address comes back empty, which no save keeps: the file is
        // set aside first.
        PartlyReadableCase{
            "a tab whose address is words",
            R"({"tabs":[{"url":"https://a.test/","pinned":false},{"url":"not a url at all","pinned":true}],"activeIndex":1})",
            {{"https://a.test/", ""}}},
        PartlyReadableCase{
            "a tab whose address is a NUL",
            R"({"tabs":[{"url":"\u0000","pinned":false},{"url":"https://b.test/","pinned":false}],"activeIndex":0,"otherWindows":[)"
            R"({"tabs":[{"url":"https://c.test/","pinned":false},{"url":"https://c.test/\u0000","pinned":false}],"activeIndex":0}]})",
            {{"", "https://b.test/"}, {"https://c.test/", ""}}}),
    [](const auto& info) {
        // gtest parameter names may hold only letters, digits and underscores, so every other
        // character becomes '_': "a tab whose address is a NUL" becomes
        // "a_tab_whose_address_is_a_NUL".
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// An address written by hand without its scheme is read as the address bar reads it; nothing of
// the file is lost, so it is not set aside.
TEST_F(TabManagerTest, AnAddressWrittenWithoutItsSchemeComesBackAsTheAddressBarReadsIt) {
    // An IPv4 address with a port and an IPv6 literal are expected to gain http, while the bare
    // domain gains https.
    test::writeFile(
        sessionPath(),
        R"({"tabs":[{"url":"127.0.0.1:8000/page.html","pinned":false},{"url":"[::1]:8080/x","pinned":false},)"
        R"({"url":"example.com/a?b=c","pinned":true}],"activeIndex":0})");
    auto m = make();
    m->restoreSessionOrOpenHome();
    queue_.runAll();
    const std::vector<std::string> expected = {"http://127.0.0.1:8000/page.html", "http://[::1]:8080/x",
                                               "https://example.com/a?b=c"};
    // Only the active tab 0 was loaded on restore; the other two are placeholders.
    EXPECT_EQ(keptTabs(*m), (KeptTabs{expected, {expected.front()}, 0}));
    m->selectTab(2);
    // Showing tab 2 loads it; tab 1, never shown, still has no load.
    EXPECT_EQ(keptTabs(*m).loaded, (std::vector<std::string>{expected[0], expected[2]}));

    // The file now holds the addresses with their schemes, not the text written by hand.
    auto saved = json::decodeDocument<SavedSession>(sessionBytes(*m));
    ASSERT_TRUE(saved);
    std::vector<std::string> savedAddresses;
    for (const auto& t : saved->tabs) savedAddresses.push_back(t.url);
    EXPECT_EQ(savedAddresses, expected);
    for (const auto& entry : fs::directory_iterator(dir_.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(sessionPath().filename().string() + ".corrupt-"))
            << entry.path();
}

// Addresses handed to a window (a command line, a file manager opening many files) build one page
// however many there are: the one shown. The others keep their addresses as placeholders.
TEST_F(TabManagerTest, AddressesHandedToAWindowBuildOnlyTheShownPage) {
    // 300 addresses, so a single entry in `loaded` shows that only one page was built for the
    // whole batch.
    std::vector<std::string> many;
    for (int i = 0; i < 300; ++i) many.push_back("https://many.test/" + std::to_string(i));
    const std::string savedTwo =
        R"({"tabs":[{"url":"https://x.test/","pinned":false},{"url":"https://y.test/","pinned":false}],"activeIndex":1})";
    struct Case {
        const char* name;
        std::optional<std::string> session;  // the saved session; none: a fresh profile
        bool opened;                         // the window is open already, on a.test
        std::vector<std::string> addresses;
        KeptTabs expected;
    };
    // Returns `first` followed by `rest`.
    auto after = [](std::vector<std::string> first, const std::vector<std::string>& rest) {
        first.insert(first.end(), rest.begin(), rest.end());
        return first;
    };
    // In the open window, the 300 addresses follow a.test and the last one is shown at position 1
    // + 299 = 300. A fresh profile's home tab gives way to the handed addresses, and the last of
    // them, c, is shown. Restored x and y stay placeholders while c is appended and shown at 2.
    // With nothing handed, the restored active y is the only page built.
    const std::vector<Case> cases = {
        {"to an open window",
         std::nullopt,
         true,
         many,
         {after({"https://a.test/"}, many), {"https://a.test/", many.back()}, 300}},
        {"in place of the home tab",
         std::nullopt,
         false,
         {"https://b.test/", "https://c.test/"},
         {{"https://b.test/", "https://c.test/"}, {"https://c.test/"}, 1}},
        {"after restored tabs, which stay placeholders",
         savedTwo,
         false,
         {"https://c.test/"},
         {{"https://x.test/", "https://y.test/", "https://c.test/"}, {"https://c.test/"}, 2}},
        {"nothing to open",
         savedTwo,
         false,
         {},
         {{"https://x.test/", "https://y.test/"}, {"https://y.test/"}, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's file, so each case starts from its own session or from none.
        fs::remove(sessionPath());
        if (c.session) test::writeFile(sessionPath(), *c.session);
        auto m = make();
        if (c.opened) {
            m->restoreSessionOrOpenHome();
            // The home tab is sent to a.test, so the window is open on it before the addresses
            // arrive.
            m->tabs().front()->load("https://a.test/");
            queue_.runAll();
            m->openAddresses(c.addresses);
        } else {
            m->restoreSessionOrOpenHome(c.addresses);
        }
        queue_.runAll();
        KeptTabs kept = keptTabs(*m);
        // In an already open window the first tab loaded the home page before a.test; that load is
        // dropped so only a.test and the shown address remain.
        if (c.opened) std::erase(kept.loaded, std::string(kHome));
        EXPECT_EQ(kept, c.expected);
        // Every address is in the session, the placeholders' included.
        auto saved = json::decodeDocument<SavedSession>(sessionBytes(*m));
        ASSERT_TRUE(saved);
        std::vector<std::string> savedAddresses;
        for (const auto& t : saved->tabs) savedAddresses.push_back(t.url);
        EXPECT_EQ(savedAddresses, c.expected.addresses);
        // SavedSession keeps the index as a signed 64-bit value, hence the cast.
        EXPECT_EQ(saved->activeIndex, static_cast<std::int64_t>(c.expected.active));
    }
}

}  // namespace
}  // namespace nuvex
