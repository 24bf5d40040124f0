#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TabsFixture.h"
#include "views/browser/FindBarView.h"

namespace nuvex {
namespace {

// The find bar over a page without an engine, whose answers the test gives in any order.
class FindBarAnswersTest : public test::TabsFixture {
protected:
    void SetUp() override {
        TabsFixture::SetUp();
        tabs = makeTabs();
        Tab& tab = open(*tabs, "https://words.test/");
        page = &pageOf(tab);
        bar = std::make_unique<FindBarView>(tab, [] {});
    }
    void TearDown() override {
        bar.reset();
        tabs.reset();
    }

    // Edits the field as keys do: characters added at the end, or a new text in one change.
    void type(const std::string& text) {
        const std::string now = bar->field().get_text();
        if (text.size() <= now.size() || text.compare(0, now.size(), now) != 0) {
            bar->field().set_text(text);
            return;
        }
        for (std::size_t i = now.size(); i < text.size(); ++i) {
            int at = static_cast<int>(i);
            bar->field().insert_text(text.substr(i, 1), 1, at);
        }
    }
    // Answers the search that was asked for `query` last.
    void answer(const std::string& query, bool found) {
        for (auto it = page->finds.rbegin(); it != page->finds.rend(); ++it) {
            if (it->query == query && it->done) {
                std::exchange(it->done, nullptr)(found);
                return;
            }
        }
        ADD_FAILURE() << "no search waits for \"" << query << "\"";
    }
    bool red() const { return bar->noMatch(); }

    std::unique_ptr<TabManager> tabs;
    test::FakePage* page = nullptr;
    std::unique_ptr<FindBarView> bar;
};

// Only the query in the field gets a verdict: the answers of the words typed on the way there,
// whatever order they come in, leave the field as it is.
TEST_F(FindBarAnswersTest, OnlyTheAnswerForTheQueryInTheFieldColoursIt) {
    type("q");
    type("qu");
    type("qux");
    answer("q", false);
    EXPECT_FALSE(red()) << "\"no match\" shown for a query the field no longer holds";
    answer("qux", false);
    EXPECT_TRUE(red());
    answer("qu", true);
    EXPECT_TRUE(red()) << "an old query's answer took the verdict of the query in the field";

    // A query that holds the one not found cannot be found either; any other edit leaves no verdict
    // until its own answer comes.
    struct Case {
        std::string typed;
        bool redAtOnce;
        bool found;
    };
    for (const Case& c : {Case{"quxe", true, false}, Case{"quxes", true, false}, Case{"qu", false, true},
                          Case{"quo", false, false}, Case{"q", false, true}}) {
        SCOPED_TRACE(c.typed);
        type(c.typed);
        EXPECT_EQ(red(), c.redAtOnce);
        answer(c.typed, c.found);
        EXPECT_EQ(red(), !c.found);
    }
}

}  // namespace
}  // namespace nuvex
