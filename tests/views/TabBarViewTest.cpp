/*
 * Tests TabBarView over a TabManager from TabsFixture, which opens tabs on fake pages and delivers
 * their state only when the test runs the queue. Each test opens tabs, finds their chips by tab
 * identity, and checks the chips' order, CSS classes, visibility, sizes and context menus. These
 * follow selection, hovering, pinning, closing, suspension and loading.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TabsFixture.h"
#include "views/browser/TabBarView.h"
#include "views/browser/TabChip.h"

namespace nuvex {
namespace {

class TabBarViewTest : public test::TabsFixture {
protected:
    // Reads titles in the bar's chip order, so comparing the result checks the order shown on
    // screen.
    std::vector<std::string> titles(TabBarView& bar) {
        std::vector<std::string> out;
        for (TabChip* chip : bar.chips()) out.push_back(chip->tab().title.get());
        return out;
    }
    // Returns the LABEL attribute of the menu item at index, read as a string variant.
    static std::string menuLabel(TabChip& chip, int index) {
        auto value = chip.contextMenu()->get_item_attribute(index, Gio::MenuModel::Attribute::LABEL,
                                                            Glib::VARIANT_TYPE_STRING);
        return Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(value).get();
    }
    // Matches a chip by the address of its tab, not by title; returns nullptr when no chip belongs
    // to the tab, and the tests assert against that.
    TabChip* chipFor(TabBarView& bar, const Tab& tab) {
        for (TabChip* chip : bar.chips())
            if (&chip->tab() == &tab) return chip;
        return nullptr;
    }
};

TEST_F(TabBarViewTest, ChipsFollowTheTabOrderAndMarkTheActiveOne) {
    // Tells the fake pages which title to report for each URL once their state arrives.
    pages.titles = {{"https://a.test/", "A"}, {"https://b.test/", "B"}, {"https://c.test/", "C"}};
    auto tabs = makeTabs();
    // The bar exists before any tab is opened, so every chip here has to appear as its tab opens.
    TabBarView bar(*tabs);
    Tab& a = open(*tabs, "https://a.test/");
    // Only a is opened with the default selection, so it alone should be active: the expectations
    // below are {a true, b false, c false}.
    Tab& b = open(*tabs, "https://b.test/", Select::no);
    Tab& c = open(*tabs, "https://c.test/", Select::no);
    EXPECT_EQ(titles(bar), (std::vector<std::string>{"A", "B", "C"}));

    struct Expect {
        Tab* tab;
        bool active;
    };
    for (const auto& e : std::vector<Expect>{{&a, true}, {&b, false}, {&c, false}}) {
        TabChip* chip = chipFor(bar, *e.tab);
        ASSERT_NE(chip, nullptr);
        EXPECT_EQ(chip->has_css_class("nuvex-active"), e.active);
        EXPECT_EQ(chip->activeMarker().get_visible(), e.active);
        EXPECT_EQ(chip->closeButton().get_visible(), e.active) << "close shows on the active chip only";
        EXPECT_EQ(chip->get_tooltip_text().raw(), e.tab->title.get());
        EXPECT_EQ(chip->property_width_request().get_value(), TabChip::kWidth);
        EXPECT_EQ(chip->property_height_request().get_value(), TabChip::kHeight);
    }

    TabChip* chipB = chipFor(bar, b);
    // Hovering an inactive chip shows its close button and adds nuvex-hover; leaving hides the
    // close button again.
    chipB->setHovering(true);
    EXPECT_TRUE(chipB->closeButton().get_visible());
    EXPECT_TRUE(chipB->has_css_class("nuvex-hover"));
    chipB->setHovering(false);
    EXPECT_FALSE(chipB->closeButton().get_visible());

    // A primary click selects the chip's tab, and the active class moves from a's chip to c's.
    chipFor(bar, c)->clickPrimary();
    EXPECT_EQ(tabs->activeTabID.get(), c.id());
    EXPECT_TRUE(chipFor(bar, c)->has_css_class("nuvex-active"));
    EXPECT_FALSE(chipFor(bar, a)->has_css_class("nuvex-active"));
}

TEST_F(TabBarViewTest, PinningMovesTheChipFirstAndShrinksIt) {
    pages.titles = {{"https://a.test/", "A"}, {"https://b.test/", "B"}, {"https://c.test/", "C"}};
    auto tabs = makeTabs();
    TabBarView bar(*tabs);
    open(*tabs, "https://a.test/");
    open(*tabs, "https://b.test/", Select::no);
    Tab& c = open(*tabs, "https://c.test/", Select::no);
    TabChip* chipC = chipFor(bar, c);
    // An unpinned chip's menu holds two items, checked by label further down.
    EXPECT_EQ(chipC->contextMenu()->get_n_items(), 2);

    // Pinning moves c from last to first place, reuses the same chip object, narrows it to
    // kPinnedWidth and hides the title.
    chipC->activateMenuAction("toggle-pin");
    EXPECT_EQ(titles(bar), (std::vector<std::string>{"C", "A", "B"}));
    EXPECT_EQ(chipFor(bar, c), chipC) << "a moved tab keeps its chip";
    EXPECT_EQ(chipC->property_width_request().get_value(), TabChip::kPinnedWidth);
    EXPECT_FALSE(chipC->titleLabel().get_visible());
    chipC->setHovering(true);
    EXPECT_FALSE(chipC->closeButton().get_visible()) << "a pinned chip closes only from its menu";

    EXPECT_EQ(menuLabel(*chipC, 0), "Unpin Tab");
    EXPECT_EQ(menuLabel(*chipC, 1), "Close Tab");

    chipC->activateMenuAction("toggle-pin");
    EXPECT_EQ(titles(bar), (std::vector<std::string>{"C", "A", "B"}))
        << "unpinning does not move the tab back";
    EXPECT_EQ(menuLabel(*chipC, 0), "Pin Tab");
    EXPECT_TRUE(chipC->titleLabel().get_visible());
}

TEST_F(TabBarViewTest, ClosingFromTheChipNeverSelectsTheClosedTab) {
    pages.titles = {{"https://a.test/", "A"}, {"https://b.test/", "B"}};
    auto tabs = makeTabs();
    TabBarView bar(*tabs);
    Tab& a = open(*tabs, "https://a.test/");
    Tab& b = open(*tabs, "https://b.test/", Select::no);
    // The id is kept as a value because b names a tab that the close below removes.
    const Uuid bID = b.id();
    TabChip* chipB = chipFor(bar, b);
    chipB->setHovering(true);
    // The chip is hovered first, since an inactive chip shows its close button only while hovered.
    test::click(chipB->closeButton());
    // A select that arrives after the close (the chip's own click) finds no tab and changes nothing.
    tabs->selectTab(bID);
    EXPECT_EQ(tabs->activeTabID.get(), a.id());
    EXPECT_EQ(titles(bar), std::vector<std::string>{"A"});

    chipFor(bar, a)->activateMenuAction("close");
    // Lets the tab that replaces the closed last one receive its page state, so its chip exists
    // and is marked active.
    queue.runAll();
    ASSERT_EQ(bar.chips().size(), 1u) << "closing the last tab leaves a new home tab";
    EXPECT_EQ(tabs->activeTabID.get(), bar.chips()[0]->tab().id());
    EXPECT_TRUE(bar.chips()[0]->has_css_class("nuvex-active"));
}

TEST_F(TabBarViewTest, SuspendedInactiveChipsAreDimmedAndLoadingShowsASpinner) {
    auto tabs = makeTabs();
    TabBarView bar(*tabs);
    Tab& a = open(*tabs, "https://a.test/");
    Tab& b = open(*tabs, "https://b.test/");
    // b was opened selected, so a is inactive while suspended and should be dimmed to 0.6.
    a.suspend();
    ASSERT_TRUE(a.isSuspended.get());
    EXPECT_DOUBLE_EQ(chipFor(bar, a)->get_opacity(), 0.6);
    EXPECT_DOUBLE_EQ(chipFor(bar, b)->get_opacity(), 1.0);

    // a's page now holds back its state, so the opacity check below runs before the page has come
    // back.
    pageOf(a).autoCommit = false;
    chipFor(bar, a)->clickPrimary();
    // Full opacity as soon as it is active, before its page has come back.
    EXPECT_DOUBLE_EQ(chipFor(bar, a)->get_opacity(), 1.0);

    // Copies the page's current state and marks it loading at 0.3 progress; the chip reflects it
    // only after the queue runs.
    PageState loading = pageOf(a).current;
    loading.isLoading = true;
    loading.estimatedProgress = 0.3;
    pageOf(a).setState(loading);
    queue.runAll();
    EXPECT_TRUE(chipFor(bar, a)->showsSpinner());
    loading.isLoading = false;
    pageOf(a).setState(loading);
    queue.runAll();
    EXPECT_FALSE(chipFor(bar, a)->showsSpinner());
}

}  // namespace
}  // namespace nuvex
