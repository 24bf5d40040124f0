#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/AppEnvironment.h"
#include "design/ThemeEngine.h"
#include "features/BookmarksService.h"
#include "support/MainLoop.h"
#include "support/TempHome.h"
#include "support/ui/AppOverPages.h"
#include "support/ui/Gtk.h"
#include "support/ui/UserInput.h"
#include "support/ui/WindowCapture.h"
#include "views/app/BrowserWindow.h"
#include "views/browser/BrowserWindowView.h"
#include "views/browser/SaveNoticeView.h"

namespace nuvex {
namespace {

using test::runUntil;

// The whole application over fake pages, its favorites filled by the program's own imports to
// within a few hundred bytes of what their file keeps. Ctrl+D is pressed as a user presses it.
class FavoritesRefusedInWindowTest : public test::TempHomeTest {
protected:
    void SetUp() override {
        test::ensureGtk();
        app = test::appOverPages(pages, site, appDataDir(), dataHome() / "Downloads");
        ASSERT_TRUE(app->register_application());
    }
    void TearDown() override {
        for (BrowserWindow* w : app->browserWindows()) w->close();
        test::drainMainContext();
        app->themeEngine().flush();
        app.reset();
    }

    // Long links fill the favorites to within one of them, short ones to within one of those.
    void fillFavorites() {
        std::string html = "<DL><p>\n";
        for (int i = 0; i < 1200; ++i)
            html += "<DT><A HREF=\"https://long" + std::to_string(i) +
                    ".example/?q=" + std::string(115000, 'q') + "\">Long " + std::to_string(i) + "</A>\n";
        test::writeFile(dataHome() / "long.html", html);
        html = "<DL><p>\n";
        for (int i = 0; i < 2000; ++i)
            html += "<DT><A HREF=\"https://s" + std::to_string(i) + ".x/\">S</A>\n";
        test::writeFile(dataHome() / "short.html", html);
        for (const char* file : {"long.html", "short.html"}) {
            std::string notAdded;
            ASSERT_TRUE(app->environment().bookmarks().importHTML(dataHome() / file, &notAdded));
            ASSERT_NE(notAdded, "") << file << " was added whole: the favorites are not full";
        }
    }

    // A window whose tabs show these addresses, the last one chosen.
    BrowserWindowView& show(const std::vector<std::string>& addresses) {
        window = &app->openWindow(Profile::defaultProfile());
        EXPECT_TRUE(test::showAndSettle(*window, 1200, 800));
        BrowserWindowView& v = window->view();
        v.openInActiveTab(addresses.front());
        for (std::size_t i = 1; i < addresses.size(); ++i) v.openInNewTab(addresses[i]);
        TabManager& tabs = v.tabManager();
        EXPECT_TRUE(runUntil([&] {
            if (tabs.tabs().size() != addresses.size()) return false;
            for (std::size_t i = 0; i < addresses.size(); ++i)
                if (tabs.tabs()[i]->url.get() != addresses[i]) return false;
            return true;
        }));
        return v;
    }

    // Presses `keys` and waits until the foot of the window says `said` (nothing when empty).
    bool footSays(BrowserWindowView& v, const char* keys, const std::string& said) {
        if (!test::pressKeys(*window, keys)) return false;
        return runUntil(
            [&] { return v.saveNotice().text() == said && v.saveNotice().get_mapped() == !said.empty(); },
            std::chrono::seconds(5));
    }

    test::FakePageFactory pages;
    SearchSite site{"https://search.test/"};
    Glib::RefPtr<KelvoNuvexApp> app;
    BrowserWindow* window = nullptr;
};

// A Ctrl+D that adds nothing says so at the foot of the window, and why; the line goes with the
// page it was about, and a Ctrl+D that adds takes it away.
TEST_F(FavoritesRefusedInWindowTest, ACtrlDThatAddsNothingSaysWhyAtTheFootOfTheWindow) {
    if (!test::canPressKeys()) GTEST_SKIP() << "no XTEST display";
    fillFavorites();
    ASSERT_FALSE(HasFatalFailure());
    BookmarksService& favorites = app->environment().bookmarks();
    const std::size_t stored = favorites.bookmarks().size();

    const std::string fits = "https://fits.example/";
    const std::string full = "https://full.example/?pad=" + std::string(1000, 'p');
    const std::string tooLong =
        "https://long.example/?q=" + std::string(BookmarksService::kMaxAddressBytes, 'q');
    BrowserWindowView& v = show({fits, full, tooLong});
    TabManager& tabs = v.tabManager();

    const std::string noRoom =
        "This page was not added to Favorites. The favorites would take more than 127 MiB, the most "
        "their file keeps.";
    const std::string addressTooLong =
        "This page was not added to Favorites. The address is longer than 2 MiB.";
    struct Step {
        const char* keys;  // what chooses the tab
        std::size_t tab;   // the tab chosen
        std::string said;  // what the foot then says after Ctrl+D
    };
    const Step steps[] = {
        {"<Control>2", 1, noRoom},
        {"<Control>3", 2, addressTooLong},
        {"<Control>2", 1, noRoom},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.keys);
        // The line about the page left goes with it.
        EXPECT_TRUE(footSays(v, step.keys, ""))
            << "the foot still says \u201c" << v.saveNotice().text() << "\u201d";
        ASSERT_EQ(tabs.activeTab(), tabs.tabs()[step.tab].get());
        EXPECT_TRUE(footSays(v, "<Control>d", step.said))
            << "the foot says \u201c" << v.saveNotice().text() << "\u201d";
        // The same again says the same.
        EXPECT_TRUE(footSays(v, "<Control>d", step.said))
            << "the foot says \u201c" << v.saveNotice().text() << "\u201d";
        EXPECT_EQ(favorites.bookmarks().size(), stored);
    }

    // Room made (as the sheet's delete makes it), the next Ctrl+D on the same page adds it, and the
    // line goes; so does one on another page.
    favorites.remove(favorites.bookmarks().front().id);
    EXPECT_TRUE(footSays(v, "<Control>d", ""));
    EXPECT_TRUE(favorites.bookmarks().front().url == full) << "the page was not added";
    EXPECT_TRUE(footSays(v, "<Control>1", ""));
    ASSERT_EQ(tabs.activeTab(), tabs.tabs().front().get());
    EXPECT_TRUE(footSays(v, "<Control>d", ""));
    EXPECT_TRUE(favorites.bookmarks().front().url == fits) << "the page was not added";
    EXPECT_EQ(favorites.bookmarks().size(), stored + 1);
}

}  // namespace
}  // namespace nuvex
