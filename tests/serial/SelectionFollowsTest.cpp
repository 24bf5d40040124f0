#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/AppEnvironment.h"
#include "browser/MainQueue.h"
#include "content/ContentExtractor.h"
#include "design/ThemeEngine.h"
#include "platform/ProfileStore.h"
#include "platform/WebKitPage.h"
#include "support/FakeProvider.h"
#include "support/MainLoop.h"
#include "support/PageServer.h"
#include "support/TempHome.h"
#include "support/ui/Pixels.h"
#include "support/ui/TestWebView.h"
#include "support/ui/WindowCapture.h"
#include "views/ThemeStyle.h"
#include "views/ai/SelectionToolbar.h"
#include "views/app/BrowserWindow.h"

namespace nuvex {
namespace {

using test::runUntil;
using namespace std::chrono_literals;

constexpr const char* kPassage = "Otters keep a favourite stone.";

// A real web view in a real window: the page scrolls and reflows under a selection, and the bar must
// follow it.
class SelectionFollowsTest : public test::TempHomeTest {
protected:
    SelectionFollowsTest() {
        std::filesystem::create_directories(appDataDir());
        server.route("/", {200, "text/html; charset=utf-8", "<title>Home</title><p>home</p>"});
        server.route("/long",
                     {200, "text/html; charset=utf-8",
                      "<html><body style='margin:0'><p id='passage' style='margin-top:300px'>" +
                          std::string(kPassage) + "</p><div style='height:3000px'></div></body></html>"});
    }
    void TearDown() override {
        if (window) window->close();
        window.reset();
        test::drainMainContext();
        theme.flush();
    }

    SelectionToolbar* bar() {
        if (!window->view().content()) return nullptr;
        for (Gtk::Widget* c = window->view().content()->get_first_child(); c; c = c->get_next_sibling())
            if (auto* b = dynamic_cast<SelectionToolbar*>(c)) return b;
        return nullptr;
    }
    // The bar's centre where the selection's rectangle puts it now.
    void expectBarOverTheSelection() {
        ASSERT_TRUE(test::waitForPaint(*window));
        const SelectionRect& r = tab->selectionRect.get();
        Gtk::Widget& area = *window->view().content();
        const auto want =
            SelectionToolbar::centre(area.get_width(), area.get_height(), {r.x, r.y, r.width, r.height});
        const Gtk::Allocation placed = bar()->get_allocation();
        EXPECT_TRUE(bar()->get_visible());
        EXPECT_NEAR(placed.get_y() + placed.get_height() / 2.0, want.y, 1.0);
    }
    bool selectionTopNear(double y) { return std::abs(tab->selectionRect.get().y - y) < 2; }
    // Captures the window as `name` and tells whether the picture shows the page's selection highlight
    // where the tab reports the selection now: the page's own frame has caught up with a scroll or
    // reflow, so the bar and its text are seen together. The row two pixels below the selection's top
    // is above the glyphs, so nearly all of it is the highlight's blue.
    bool captureShowsTheSelection(const std::string& name) {
        const std::optional<test::Pixels> pixels = test::Pixels::load(test::captureWindow(*window, name));
        if (!pixels) return false;
        const SelectionRect& r = tab->selectionRect.get();
        Gtk::Widget& area = *window->view().content();
        int samples = 0, blue = 0;
        for (double x = r.x + 2; x < r.x + r.width - 2; x += 4, ++samples) {
            const std::uint32_t c = pixels->at(area, x, r.y + 2);
            if (static_cast<int>(c & 0xFF) - static_cast<int>(c >> 16 & 0xFF) >= 30) ++blue;
        }
        return samples > 0 && blue * 10 >= samples * 9;
    }

    test::PageServer server;
    SearchSite site{server.url("/")};
    ProfileStore store{dataHome() / "website-data", dataHome() / "website-cache"};
    WebKitPageFactory pages{store, [](WebKitUserContentManager* manager) {
                                ContentExtractor::install(manager, test::builtResourceBundle());
                            }};
    std::shared_ptr<AppEnvironment> env;
    ThemeEngine theme{dataHome(), Profile::defaultProfile()};
    ThemeStyle style{theme};
    std::unique_ptr<BrowserWindow> window;
    Tab* tab = nullptr;
};

TEST_F(SelectionFollowsTest, TheBarMovesWithAScrolledOrReflowedSelectionAndHidesWhileItIsOutOfView) {
    env = std::make_shared<AppEnvironment>(appDataDir());
    window = std::make_unique<BrowserWindow>(
        Profile::defaultProfile(),
        WindowServices{theme, env,
                       TabServices{pages, MainQueue::main(), [] { return std::make_unique<AIService>(); },
                                   dataHome(), site, dataHome() / "Downloads"}});
    ASSERT_TRUE(test::showAndSettle(*window, 1280, 820));
    tab = window->view().tabManager().activeTab();
    ASSERT_NE(tab, nullptr);
    // The home page loads first; the page under test replaces it once it is there.
    ASSERT_TRUE(runUntil([&] { return tab->url.get().has_value() && !tab->isLoading.get(); }));
    window->view().openInActiveTab(server.url("/long"));
    ASSERT_TRUE(runUntil([&] { return tab->url.get() == server.url("/long") && !tab->isLoading.get(); }));
    tab->page().runPageScript(
        "var r = document.createRange(); r.selectNodeContents(document.getElementById('passage'));"
        "getSelection().removeAllRanges(); getSelection().addRange(r); null");
    ASSERT_TRUE(runUntil([&] { return tab->selectionText.get() == kPassage; }));
    ASSERT_NE(bar(), nullptr);
    const double top = tab->selectionRect.get().y;
    EXPECT_GT(top, 250);
    expectBarOverTheSelection();

    // The page scrolls: the selection is reported again, higher up, and the bar goes with it.
    tab->page().runPageScript("window.scrollBy(0, 120); null");
    ASSERT_TRUE(runUntil([&] { return selectionTopNear(top - 120); }, 10s)) << tab->selectionRect.get().y;
    expectBarOverTheSelection();
    // The picture is kept for people to look at, so it is taken once the page has drawn the scrolled
    // frame: the page draws in its own process and its frames reach the window later than the report.
    EXPECT_TRUE(runUntil([&] { return captureShowsTheSelection("selection-toolbar-after-scroll"); }, 10s));

    // The page reflows above the selection: it moves down, and so does the bar.
    tab->page().runPageScript("document.body.style.paddingTop = '100px'; null");
    ASSERT_TRUE(runUntil([&] { return selectionTopNear(top - 20); }, 10s))
        << tab->selectionRect.get().y << " " << tab->selectionRect.get().height << " '"
        << tab->selectionText.get() << "'";
    expectBarOverTheSelection();

    // Scrolled out of view, the selection keeps its text but the bar hides; back in view, it returns.
    tab->page().runPageScript("window.scrollTo(0, 2000); null");
    ASSERT_TRUE(runUntil([&] { return tab->selectionRect.get().y < -1000; }, 10s));
    EXPECT_EQ(tab->selectionText.get(), kPassage);
    EXPECT_FALSE(bar()->get_visible());
    tab->page().runPageScript("window.scrollTo(0, 0); null");
    ASSERT_TRUE(runUntil([&] { return selectionTopNear(top + 100); }, 10s));
    expectBarOverTheSelection();
}

}  // namespace
}  // namespace nuvex
