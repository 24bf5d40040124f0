#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "browser/SessionFile.h"
#include "support/TempHome.h"
#include "util/Json.h"
#include "util/StoreFile.h"

namespace nuvex {
namespace {

std::string addressOf(const std::string& name, std::size_t bytes) {
    std::string url = "https://" + name + ".example/?q=";
    return url + std::string(bytes - url.size(), 'q');
}

// However many tabs a user keeps open, and however long their addresses and titles, the session
// file written is read whole at the next start: a title is cut, a tab whose address is longer than
// a saved tab keeps is left out, and so are the tabs that find the file full, from the last ones
// on. The active tab keeps its place among those kept.
TEST(SessionFileBounds, TabsPastTheBoundsAreLeftOutAndWhatIsWrittenIsReadBackWhole) {
    test::TempDir dir;
    const auto path = dir / "session.json";
    SavedSession first;
    first.tabs.push_back({addressOf("too-long", SessionFile::kMaxAddressBytes + 1), false, "Too long"});
    first.tabs.push_back({"https://short.example/", true, std::string(2 << 20, '\x01')});
    for (int i = 0; i < 40; ++i)
        first.tabs.push_back({addressOf("first" + std::to_string(i), SessionFile::kMaxAddressBytes), false,
                              "First " + std::to_string(i)});
    first.activeIndex = 2;
    SavedSession second;
    for (int i = 0; i < 40; ++i)
        second.tabs.push_back(
            {addressOf("second" + std::to_string(i), SessionFile::kMaxAddressBytes), i == 0, std::nullopt});
    second.activeIndex = 39;
    {
        SessionFile file(path);
        auto a = file.join();
        auto b = file.join();
        file.save(a.id, first);
        file.save(b.id, second);
        file.flush();
    }
    ASSERT_LE(std::filesystem::file_size(path), StoreFile::kMaxBytes);

    SessionFile again(path);
    const auto a = again.join().restore;
    const auto b = again.join().restore;
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    // The first window: all but the tab of the too long address, the title cut.
    ASSERT_EQ(a->tabs.size(), 41u);
    EXPECT_EQ(a->tabs[0].url, "https://short.example/");
    EXPECT_EQ(a->tabs[0].title, std::string(SessionFile::kMaxTitleBytes / 6, '\x01'));
    EXPECT_EQ(a->tabs[1], first.tabs[2]);
    EXPECT_EQ(a->activeIndex, 1);
    // The second window: its first tabs, as many as fit beside the first window's; its active tab
    // was one of those left out, so the first is active.
    // The first window takes 512 + 22 + 2,046 bytes for its short tab and 40 × (512 + 2,097,152) + 310
    // for the others, 83,909,450 in all; of the 133,169,152 the tabs may take, that leaves room for 23
    // more of 512 + 2,097,152.
    const std::size_t room = 23;
    EXPECT_EQ(b->tabs.size(), room);
    EXPECT_EQ(b->tabs.front(), second.tabs.front());
    EXPECT_EQ(b->tabs.back(), second.tabs[room - 1]);
    EXPECT_EQ(b->activeIndex, 0);
}

}  // namespace
}  // namespace nuvex
