// What a real window keeps of a page (a bookmark, a history entry) names one page: an address
// beside that page's own title, or beside a title of its own, never another page's title.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "RealPageWindow.h"
#include "browser/SessionFile.h"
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

// A restored tab whose page is still on its way keeps the title it was saved with until its page
// gives one: a quit meanwhile saves it under that title, the next start names it so, and the page's
// own title, once it comes, is saved by itself.
TEST_F(PageRecordsTest, ARestoredTabKeepsItsSavedTitleUntilItsPageGivesOne) {
    // Each answer of "/tides" is titled with its number; all but the first wait for `later`.
    auto asked = std::make_shared<std::atomic<int>>(0);
    test::RequestGate later;
    server.route(
        "/tides", test::PageServer::Handler([asked, wait = later.waiter()](const test::PageServer::Request&) {
            const int n = ++*asked;
            if (n > 1) wait();
            return test::PageServer::Response{200, "text/html; charset=utf-8",
                                              "<title>Tides " + std::to_string(n) + "</title><p>tides</p>"};
        }));
    const std::string tides = server.url("/tides");
    const auto savedTab = [&] {
        window->view().tabManager().session()->flush();
        auto saved = json::decodeDocument<SavedSession>(
            test::readFile(SessionFile::fileFor(dataHome(), Profile::defaultProfile())));
        if (!saved || saved->tabs.empty()) return std::string("no tab");
        const SavedTab& tab = saved->tabs.at(static_cast<std::size_t>(saved->activeIndex));
        return tab.url + " \"" + tab.title.value_or("(no title)") + "\"";
    };
    // Quits as the program does (the session saved, then the window closed) and starts again.
    const auto restart = [&]() -> Tab& {
        window->view().tabManager().saveSession();
        window->view().tabManager().session()->flush();
        window->close();
        window.reset();
        test::drainMainContext();
        return *open().tabManager().activeTab();
    };

    loadFromAddressBar(open(), tides);
    ASSERT_TRUE(runUntil([&] { return window->view().tabManager().activeTab()->title.get() == "Tides 1"; }));

    for (const char* start : {"second start", "third start"}) {
        SCOPED_TRACE(start);
        const int waiting = later.waiting();
        Tab& restored = restart();
        EXPECT_EQ(restored.title.get(), "Tides 1");
        ASSERT_TRUE(runUntil([&] { return later.waiting() == waiting + 1 && restored.isLoading.get(); }));
        test::drainMainContext();
        EXPECT_EQ(restored.url.get().value_or("none"), tides);
        EXPECT_EQ(restored.title.get(), "Tides 1") << "not its host while its page is on its way";
        EXPECT_EQ(savedTab(), tides + " \"Tides 1\"");
    }

    Tab& tab = *window->view().tabManager().activeTab();
    later.open();
    ASSERT_TRUE(runUntil([&] { return tab.title.get() == "Tides 3" && !tab.isLoading.get(); }));
    test::drainMainContext();
    EXPECT_EQ(savedTab(), tides + " \"Tides 3\"");
}

}  // namespace
}  // namespace nuvex
