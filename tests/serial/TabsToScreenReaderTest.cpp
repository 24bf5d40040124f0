#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "design/LayoutSettings.h"
#include "support/ui/AccessibleTree.h"
#include "support/ui/UserInput.h"
#include "views/WindowFixture.h"
#include "views/browser/BrowserWindowView.h"
#include "views/browser/TabBarView.h"
#include "views/browser/TabChip.h"
#include "views/browser/VerticalTabBarView.h"
#include "views/browser/VerticalTabRow.h"

namespace nuvex {
namespace {

using ::testing::Contains;
using ::testing::Not;

const std::vector<std::string> kTitles{"First page about rivers", "Second page about rivers",
                                       "Third page about rivers"};

// What a screen reader hears of a window's tabs, read over AT-SPI, with the tab placed at the top
// and at the left. A tab is chosen with a real click through the X server.
class TabsToScreenReaderTest : public test::WindowFixture, public ::testing::WithParamInterface<TabPosition> {
protected:
    void SetUp() override {
        test::WindowFixture::SetUp();
        if (!test::canPressKeys()) GTEST_SKIP() << "no XTEST display";
        theme().updateLayout([](LayoutSettings& l) { l.tabPosition = GetParam(); });
        pages.titles = {{"https://one.test/", kTitles[0]},
                        {"https://two.test/", kTitles[1]},
                        {"https://three.test/", kTitles[2]}};
    }

    struct Heard {
        std::vector<std::string> tabs;          // page tabs, in order
        std::vector<std::string> selected;      // page tabs in the selected state
        std::vector<std::string> outsideLists;  // page tabs not directly inside a page tab list
        std::vector<std::string> buttons;       // every push button's name
    };

    Heard listen() {
        const test::AccessibleTree tree = test::readAccessibleTree();
        EXPECT_EQ(tree.error, "");
        Heard heard;
        for (const test::AccessibleNode& node : tree.nodes) {
            if (node.role == test::atspi::pushButton) heard.buttons.push_back(node.name);
            if (node.role != test::atspi::pageTab) continue;
            heard.tabs.push_back(node.name);
            if (node.has(test::atspi::selected)) heard.selected.push_back(node.name);
            if (node.parentRole != test::atspi::pageTabList) heard.outsideLists.push_back(node.where);
        }
        return heard;
    }

    Gtk::Widget* drawnTab(BrowserWindow& w, std::size_t index) {
        if (GetParam() == TabPosition::top) {
            auto chips = w.view().tabBar()->chips();
            return index < chips.size() ? chips[index] : nullptr;
        }
        auto rows = w.view().verticalTabBar()->rows();
        return index < rows.size() ? rows[index] : nullptr;
    }
};

TEST_P(TabsToScreenReaderTest, TabsArePageTabsInATabListWithTheActiveOneSelected) {
    BrowserWindow& w = show();
    TabManager& tabs = w.view().tabManager();
    // The home tab becomes the first page, and two more open behind it.
    tabs.activeTab()->loadOmnibox("https://one.test/");
    queue.runAll();
    open(tabs, "https://two.test/", Select::no);
    open(tabs, "https://three.test/", Select::no);
    test::settleMainContext();
    ASSERT_TRUE(test::waitForPaint(w));

    Heard heard = listen();
    EXPECT_EQ(heard.tabs, kTitles);
    EXPECT_EQ(heard.selected, std::vector<std::string>{kTitles[0]});
    EXPECT_EQ(heard.outsideLists, std::vector<std::string>{});
    EXPECT_THAT(heard.buttons, Contains("Close \u201c" + kTitles[0] + "\u201d"))
        << "the active tab's close button says which tab it closes";

    Gtk::Widget* third = drawnTab(w, 2);
    ASSERT_NE(third, nullptr);
    ASSERT_TRUE(test::clickWidget(*third));
    queue.runAll();
    test::settleMainContext();
    ASSERT_EQ(tabs.activeTab(), tabs.tabs()[2].get());

    heard = listen();
    EXPECT_EQ(heard.tabs, kTitles);
    EXPECT_EQ(heard.selected, std::vector<std::string>{kTitles[2]}) << "the selection follows the click";
    EXPECT_THAT(heard.buttons, Contains("Close \u201c" + kTitles[2] + "\u201d"));
    EXPECT_THAT(heard.buttons, Not(Contains("Close tab")))
        << "no close button leaves out which tab it closes";

    // A retitled tab is heard by its new title, its close button too.
    pageOf(*tabs.tabs()[2]).commit("https://three.test/", "Renamed river");
    queue.runAll();
    test::settleMainContext();
    heard = listen();
    EXPECT_EQ(heard.selected, std::vector<std::string>{"Renamed river"});
    EXPECT_THAT(heard.buttons, Contains("Close \u201cRenamed river\u201d"));
}

INSTANTIATE_TEST_SUITE_P(Placements, TabsToScreenReaderTest,
                         ::testing::Values(TabPosition::top, TabPosition::left),
                         [](const ::testing::TestParamInfo<TabPosition>& info) {
                             return std::string(info.param == TabPosition::top ? "Strip" : "List");
                         });

}  // namespace
}  // namespace nuvex
