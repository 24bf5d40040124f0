// Which title a tab shows and keeps while the page it stands for is not there yet: a tab brought
// back keeps its own, and an address asked for is named by its host, also when the page that asked
// whether to leave it lets the navigation go on after all.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "browser/SearchSite.h"
#include "browser/Tab.h"
#include "support/ui/FakePage.h"

namespace nuvex {
namespace {

using test::FakePage;
using test::ManualQueue;

constexpr const char* kRestored = "https://a.test/x";

PageState loading(const std::string& url, const std::string& title) {
    PageState state;
    state.url = url;
    state.title = title;
    state.estimatedProgress = 0.1;
    state.isLoading = true;
    state.titleIsOfPageBefore = true;
    return state;
}

struct ComingBackCase {
    const char* what;
    std::function<void(FakePage& page, Tab& tab)> then;
    std::string title;
    std::optional<std::string> kept;
    friend std::ostream& operator<<(std::ostream& out, const ComingBackCase& c) { return out << c.what; }
};

class TabComingBack : public ::testing::TestWithParam<ComingBackCase> {
protected:
    ManualQueue queue_;
    SearchSite site_{"https://search.test/"};
};

// A restored tab on its way back to its page keeps the title it was saved with until that page
// gives one, or turns out to have none; our page explaining a failed load is not its page.
TEST_P(TabComingBack, KeepsItsTitleUntilItsPageGivesOne) {
    const ComingBackCase& c = GetParam();
    auto owned = std::make_unique<FakePage>();
    FakePage& page = *owned;
    page.released = true;
    page.hadView = false;
    page.autoCommit = false;
    Tab tab(Profile::defaultProfile(), std::move(owned), test::endlessAI(), queue_, site_);
    tab.suspendAsPlaceholder(kRestored, std::string("Tides"));
    tab.unsuspendIfNeeded();
    page.loadStarted.emit();
    page.setState(loading(kRestored, ""));
    queue_.runAll();
    ASSERT_EQ(tab.title.get(), "Tides");

    c.then(page, tab);
    queue_.runAll();
    EXPECT_EQ(tab.title.get(), c.title);
    EXPECT_EQ(tab.keptTitle(), c.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Tab, TabComingBack,
    ::testing::Values(ComingBackCase{"ItsPageCommitsWithNoTitleYet",
                                     [](FakePage& page, Tab&) {
                                         PageState committed = loading(kRestored, "");
                                         committed.titleIsOfPageBefore = false;
                                         page.setState(committed);
                                         page.loadCommitted.emit();
                                     },
                                     "Tides", "Tides"},
                      ComingBackCase{"ItsPageGivesATitle",
                                     [](FakePage& page, Tab&) { page.commit(kRestored, "Tides today"); },
                                     "Tides today", "Tides today"},
                      ComingBackCase{"ItsPageHasNone",
                                     [](FakePage& page, Tab&) { page.commit(kRestored, ""); }, "a.test",
                                     std::nullopt},
                      ComingBackCase{"OurErrorPageShowsInstead",
                                     [](FakePage& page, Tab&) {
                                         PageState failed;
                                         failed.url = kRestored;
                                         failed.title = "This page couldn't be loaded";
                                         failed.estimatedProgress = 1;
                                         failed.showsErrorPage = true;
                                         page.setState(failed);
                                         page.loadFinished.emit(LoadResult{false, std::nullopt, {}});
                                     },
                                     "Tides", "Tides"},
                      ComingBackCase{"TheUserGoesElsewhere",
                                     [](FakePage& page, Tab& tab) {
                                         tab.loadOmnibox("b.test");
                                         page.loadStarted.emit();
                                         page.setState(loading("https://b.test/", ""));
                                     },
                                     "b.test", std::nullopt}),
    [](const auto& info) { return std::string(info.param.what); });

// An address typed over a page that asks whether to leave it: the question declines the load, and
// the tab stands at the page again; once the user leaves, the engine starts the same navigation,
// and the tab stands for the address asked for, named by its host, as for any address typed.
TEST(TabLeavingAPage, TheNavigationThePageHeldGoesOnToTheAddressAskedFor) {
    ManualQueue queue;
    SearchSite site{"https://search.test/"};
    auto owned = std::make_unique<FakePage>();
    FakePage& page = *owned;
    Tab tab(Profile::defaultProfile(), std::move(owned), test::endlessAI(), queue, site);
    page.commit("https://a.test/", "Unload page");
    queue.runAll();

    page.autoCommit = false;
    tab.loadOmnibox("b.test/next");
    page.setState(loading("https://b.test/next", "Unload page"));
    queue.runAll();
    PageState asking = page.current;
    asking.url = "https://a.test/";
    asking.isLoading = false;
    asking.titleIsOfPageBefore = false;
    page.setState(asking);
    page.loadFinished.emit(LoadResult{false, std::nullopt, {}, true});
    queue.runAll();
    EXPECT_EQ(tab.url.get().value_or("none"), "https://a.test/");
    EXPECT_EQ(tab.title.get(), "Unload page");

    page.current = loading("https://b.test/next", "Unload page");
    page.loadStarted.emit();
    page.stateChanged.emit();
    queue.runAll();
    EXPECT_EQ(tab.url.get().value_or("none"), "https://b.test/next");
    EXPECT_EQ(tab.title.get(), "b.test");
    EXPECT_EQ(tab.keptTitle(), std::nullopt);
    EXPECT_EQ(tab.ownTitle(), "b.test");
    EXPECT_TRUE(tab.showsProgress.get());

    // Stopped before anything arrived, it ends as a typed address does: the tab stays at it.
    page.setState(asking);
    page.loadFinished.emit(LoadResult{false, std::nullopt, {}});
    queue.runAll();
    EXPECT_EQ(tab.url.get().value_or("none"), "https://b.test/next");
    EXPECT_TRUE(tab.awaitsItsPage());
}

}  // namespace
}  // namespace nuvex
