// What a real window keeps of a page (a bookmark, a history entry) names one page: an address
// beside that page's own title, or beside a title of its own, never another page's title.
#include <gtest/gtest.h>

#include <string>

#include "RealPageWindow.h"
#include "features/BookmarksService.h"
#include "features/HistoryService.h"
#include "views/app/MenuCommands.h"

namespace nuvex {
namespace {

using test::runUntil;

class PageRecordsTest : public test::RealPageWindow {
protected:
    static constexpr const char* kArticleTitle = "The Lighthouse Keepers of Skerryvore";
    static constexpr const char* kSlowTitle = "Tides of the Sound";

    PageRecordsTest() {
        server.route("/", {200, "text/html; charset=utf-8", "<title>Search the web</title><p>home</p>"});
        server.route("/article.html",
                     {200, "text/html; charset=utf-8",
                      std::string("<title>") + kArticleTitle + "</title><p>The keepers kept the light.</p>"});
        // A page whose server answers only once the test lets it.
        server.route("/slow",
                     test::PageServer::Handler([wait = slowGate.waiter()](const test::PageServer::Request&) {
                         wait();
                         return test::PageServer::Response{
                             200, "text/html; charset=utf-8",
                             std::string("<title>") + kSlowTitle + "</title><p>tides</p>"};
                     }));
    }

    const HistoryEntry* visit(const std::string& url) const {
        for (const auto& e : env->history().entries())
            if (e.url == url) return &e;
        return nullptr;
    }

    test::RequestGate slowGate;  // opens, at the latest, before the server goes
};

// Ctrl+D while an address typed over an article loads: the bookmark is the article with its title,
// or the address asked for with its host as title, and stays so once that page has arrived. Each
// page's history entry carries its own title.
TEST_F(PageRecordsTest, ABookmarkMadeWhileATypedAddressLoadsNamesOnePage) {
    const std::string article = server.url("/article.html");
    const std::string slow = server.url("/slow");
    BrowserWindowView& view = open();
    loadFromAddressBar(view, article);
    Tab& tab = *view.tabManager().activeTab();
    ASSERT_TRUE(runUntil([&] { return tab.title.get() == kArticleTitle; }));

    OmniboxView& omnibox = view.toolbar()->omnibox();
    omnibox.field().grab_focus();
    omnibox.field().set_text(slow);
    test::pressReturn(omnibox.field());
    ASSERT_TRUE(runUntil([&] { return slowGate.waiting() == 1 && tab.url.get() == slow; }));
    test::drainMainContext();
    window->perform(Command::bookmarkPage);  // Ctrl+D

    const auto namesOnePage = [&](const Bookmark& b) {
        return (b.url == article && b.title == kArticleTitle) || (b.url == slow && b.title == "127.0.0.1");
    };
    ASSERT_EQ(env->bookmarks().bookmarks().size(), 1u);
    const Bookmark made = env->bookmarks().bookmarks()[0];
    EXPECT_TRUE(namesOnePage(made)) << "\"" << made.title << "\" at " << made.url;

    slowGate.open();
    ASSERT_TRUE(runUntil([&] { return tab.title.get() == kSlowTitle && !tab.isLoading.get(); }));
    test::drainMainContext();
    ASSERT_EQ(env->bookmarks().bookmarks().size(), 1u);
    EXPECT_EQ(env->bookmarks().bookmarks()[0].title, made.title);
    EXPECT_EQ(env->bookmarks().bookmarks()[0].url, made.url);

    ASSERT_TRUE(runUntil([&] { return visit(slow) != nullptr; }));
    ASSERT_NE(visit(article), nullptr);
    EXPECT_EQ(visit(article)->title, kArticleTitle);
    EXPECT_EQ(visit(slow)->title, kSlowTitle);
}

}  // namespace
}  // namespace nuvex
