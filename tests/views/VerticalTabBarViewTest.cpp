/*
 * Tests the vertical tab bar over tabs made by the tab fixture, with a real theme engine. One test
 * switches density and checks that spacing follows at once while row height stays fixed. Another
 * checks that the new-tab button only runs the callback it was given. A third opens, pins, hovers,
 * selects and closes tabs and reads the row list, which updates as the tab manager changes.
 */
#include <gtest/gtest.h>

#include "TabsFixture.h"
#include "design/ThemeEngine.h"
#include "views/browser/VerticalTabBarView.h"
#include "views/browser/VerticalTabRow.h"

namespace nuvex {
namespace {

class VerticalTabBarViewTest : public test::TabsFixture {
protected:
    void TearDown() override { theme.flush(); }

    ThemeEngine theme{dataHome(), Profile::defaultProfile()};
};

TEST_F(VerticalTabBarViewTest, SpacingFollowsDensityLiveAndRowsKeepTheirHeight) {
    auto tabs = makeTabs();
    open(*tabs, "https://a.test/");
    open(*tabs, "https://b.test/");
    // Built after two tabs are open, so its rows come from the tabs that already exist.
    VerticalTabBarView bar(*tabs, theme, [] {});
    struct Case {
        Density density;
        int spacing;
    };
    // The list returns to compact at the end, which shows the spacing follows a change in either
    // direction. Rows stay 30 high in every density.
    for (const auto& c :
         {Case{Density::compact, 4}, Case{Density::comfortable, 8}, Case{Density::compact, 4}}) {
        theme.updateLayout([&](LayoutSettings& l) { l.density = c.density; });
        EXPECT_EQ(bar.column().get_spacing(), c.spacing);
        EXPECT_EQ(bar.list().get_spacing(), c.spacing);
        for (VerticalTabRow* row : bar.rows()) EXPECT_EQ(row->property_height_request().get_value(), 30);
    }
    EXPECT_EQ(bar.property_width_request().get_value(), VerticalTabBarView::kWidth);
    EXPECT_EQ(bar.headerTitle().get_text().raw(), "Kelvo Nuvex");
}

TEST_F(VerticalTabBarViewTest, NewTabButtonAppendsAndSelects) {
    auto tabs = makeTabs();
    Tab& first = open(*tabs, "https://a.test/");
    // The bar adds no tab itself. The callback opens one, and the queue must run before the new
    // row appears.
    VerticalTabBarView bar(*tabs, theme, [&] { tabs->newTab(std::nullopt, Select::yes); });
    test::click(bar.newTabButton());
    queue.runAll();
    ASSERT_EQ(bar.rows().size(), 2u);
    EXPECT_EQ(&bar.rows()[0]->tab(), &first);
    EXPECT_EQ(tabs->activeTabID.get(), bar.rows()[1]->tab().id());
    EXPECT_TRUE(bar.rows()[1]->has_css_class("nuvex-active"));
    EXPECT_FALSE(bar.newTabButton().get_focus_on_click());
}

TEST_F(VerticalTabBarViewTest, RowsSelectCloseAndListPinnedTabsFirst) {
    pages.titles = {{"https://a.test/", "A"}, {"https://b.test/", "B"}, {"https://c.test/", "C"}};
    auto tabs = makeTabs();
    // Built before any tab opens, so every row here comes from live updates. Pinned C moves to the
    // front although it was opened last.
    VerticalTabBarView bar(*tabs, theme, [] {});
    open(*tabs, "https://a.test/");
    open(*tabs, "https://b.test/", Select::no);
    Tab& c = open(*tabs, "https://c.test/", Select::no);
    tabs->togglePin(c.id());
    auto titles = [&] {
        std::vector<std::string> out;
        for (VerticalTabRow* row : bar.rows()) out.push_back(row->titleLabel().get_text());
        return out;
    };
    EXPECT_EQ(titles(), (std::vector<std::string>{"C", "A", "B"}));

    VerticalTabRow* rowC = bar.rows()[0];
    EXPECT_FALSE(rowC->closeButton().get_visible());
    // The close button shows on hover and stays shown once the row is active.
    rowC->setHovering(true);
    EXPECT_TRUE(rowC->closeButton().get_visible());
    rowC->clickPrimary();
    EXPECT_EQ(tabs->activeTabID.get(), c.id());
    EXPECT_TRUE(rowC->closeButton().get_visible());
    // Suspended rows look like any other inactive row.
    EXPECT_DOUBLE_EQ(bar.rows()[1]->get_opacity(), 1.0);

    test::click(rowC->closeButton());
    EXPECT_EQ(titles(), (std::vector<std::string>{"A", "B"}));
    for (VerticalTabRow* row : bar.rows()) test::click(row->closeButton());
    queue.runAll();
    // Closing every row does not empty the bar, because the manager replaces the last closed tab
    // with a home tab.
    ASSERT_EQ(bar.rows().size(), 1u) << "closing every tab leaves one home tab";
    EXPECT_EQ(tabs->activeTabID.get(), bar.rows()[0]->tab().id());
}

}  // namespace
}  // namespace nuvex
