/*
 * Tests the bookmarks bar view against a real `BookmarksService` stored in a temporary home. It
 * checks that the chips follow store changes as they happen, newest first, and that the hint shows
 * only while the bar is empty. Each chip's tooltip and click carry the stored address untouched,
 * and its title is plain text rather than markup. A bar with many bookmarks keeps a fixed height.
 */
#include <gtest/gtest.h>
#include <gtkmm/label.h>

#include <string>
#include <vector>

#include "features/BookmarksService.h"
#include "support/TempHome.h"
#include "support/ui/Gtk.h"
#include "support/ui/WindowCapture.h"
#include "views/browser/BookmarksBarView.h"

namespace nuvex {
namespace {

class BookmarksBarViewTest : public test::TempHomeTest {
protected:
    void SetUp() override { test::ensureGtk(); }
    void TearDown() override { service.flush(); }

    std::vector<std::string> tooltips(BookmarksBarView& bar) {
        std::vector<std::string> out;
        for (auto* chip : bar.chips()) out.push_back(chip->get_tooltip_text());
        return out;
    }

    // Built during construction, before `SetUp`, from the temporary home's data folder.
    BookmarksService service{dataHome() / "bookmarks.json"};
    std::vector<std::string> opened;
};

TEST_F(BookmarksBarViewTest, FollowsTheStoreLive) {
    BookmarksBarView bar(service, [this](const std::string& u) { opened.push_back(u); });
    EXPECT_TRUE(bar.chips().empty());
    // The hint is parented only while no chip shows, and is unparented once a bookmark reaches the
    // bar.
    EXPECT_NE(bar.hint().get_parent(), nullptr);
    EXPECT_EQ(bar.hint().get_text().raw(), "Bookmark a page (Ctrl+D) to add it here");

    service.toggle("Alpha", "https://a.example/");
    service.toggle("Beta", "https://b.example/");
    // New bookmarks go to the front of the store, so the newest chip comes first.
    EXPECT_EQ(tooltips(bar), (std::vector<std::string>{"https://b.example/", "https://a.example/"}));
    EXPECT_EQ(bar.hint().get_parent(), nullptr);

    // Index 1 is Alpha, since Beta was added later and sits at the front.
    Bookmark alpha = service.bookmarks()[1];
    alpha.onBar = false;
    service.update(alpha);
    EXPECT_EQ(tooltips(bar), std::vector<std::string>{"https://b.example/"});

    // Toggling an address that is already stored removes it, so with Alpha off the bar the view
    // ends empty.
    service.toggle("Beta", "https://b.example/");
    EXPECT_TRUE(bar.chips().empty());
    EXPECT_NE(bar.hint().get_parent(), nullptr);
}

TEST_F(BookmarksBarViewTest, ChipOpensTheStoredAddressUnchanged) {
    struct Case {
        std::string title;
        std::string url;
        // An empty title gives a chip with no label at all, so its expected count is 0.
        int labelCount;
    };
    const std::vector<Case> cases{
        {"Docs", "https://docs.example/a b?x=<y>", 1},
        {"", "not a url at all", 0},
        {"Markup <b>stays</b> & text", "https://m.example/", 1},
    };
    for (const auto& c : cases) service.toggle(c.title, c.url);
    // The store titles an empty title with its address; give the second one back its blank title.
    service.modifyBookmarks([](std::vector<Bookmark>& list) {
        for (auto& b : list)
            if (b.url == "not a url at all") b.title = "";
    });
    BookmarksBarView bar(service, [this](const std::string& u) { opened.push_back(u); });
    ASSERT_EQ(bar.chips().size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Chips run newest first, so chip 0 belongs to the last case added.
        const Case& c = cases[cases.size() - 1 - i];
        Gtk::Button* chip = bar.chips()[i];
        EXPECT_EQ(chip->get_tooltip_text().raw(), c.url);
        test::click(*chip);
        EXPECT_EQ(opened.back(), c.url);
        int labels = 0;
        std::string text;
        for (auto* child = chip->get_child()->get_first_child(); child; child = child->get_next_sibling()) {
            if (auto* label = dynamic_cast<Gtk::Label*>(child)) {
                ++labels;
                text = label->get_text();
                // With markup off, the tags in the third title stay literal text and the label
                // equals the title exactly.
                EXPECT_FALSE(label->get_use_markup());
            }
        }
        EXPECT_EQ(labels, c.labelCount) << c.url;
        if (labels) {
            EXPECT_EQ(text, c.title);
        }
    }
}

TEST_F(BookmarksBarViewTest, KeepsItsHeightWithManyBookmarks) {
    for (int i = 0; i < 40; ++i)
        service.toggle("Bookmark number " + std::to_string(i), "https://" + std::to_string(i) + ".example/");
    BookmarksBarView bar(service, [](const std::string&) {});
    int minimum = 0, natural = 0, b1 = 0, b2 = 0;
    // The two baseline outputs are not used.
    bar.measure(Gtk::Orientation::VERTICAL, -1, minimum, natural, b1, b2);
    // Forty chips must not raise the natural height above 30. The EXTERNAL policy scrolls them
    // sideways without a visible scrollbar taking space.
    EXPECT_EQ(natural, 30);
    EXPECT_EQ(bar.scroller().property_hscrollbar_policy().get_value(), Gtk::PolicyType::EXTERNAL);
}

}  // namespace
}  // namespace nuvex
