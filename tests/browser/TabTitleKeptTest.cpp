// Which title a tab shows and keeps while the page it stands for is not there yet: an address asked
// for is named by its host, also when the page that asked whether to leave it lets the navigation
// go on after all.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "browser/SearchSite.h"
#include "browser/Tab.h"
#include "support/ui/FakePage.h"

namespace nuvex {
namespace {

using test::FakePage;
using test::ManualQueue;

PageState loading(const std::string& url, const std::string& title) {
    PageState state;
    state.url = url;
    state.title = title;
    state.estimatedProgress = 0.1;
    state.isLoading = true;
    state.titleIsOfPageBefore = true;
    return state;
}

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
