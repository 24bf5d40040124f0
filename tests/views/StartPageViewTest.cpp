/*
 * Tests the start page by giving StartPageView two callbacks, one for navigation and one for the
 * AI question, that record their arguments in the fixture's vectors. Each test drives the widget
 * with the test helpers (Return in the field, clicks on the button and tiles) and compares the
 * recorded strings, the field's text afterwards and where each tile sits in the grid. The last
 * test does not check values: it renders the page over a solid, an image and a missing-image theme
 * background and saves screenshots.
 */
#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <string>
#include <vector>

#include "design/ThemeEngine.h"
#include "support/TempHome.h"
#include "support/ui/Gtk.h"
#include "support/ui/WindowCapture.h"
#include "views/ThemeStyle.h"
#include "views/browser/StartPageView.h"

namespace nuvex {
namespace {

// GTK must be ready before any widget is built, so SetUp does that first; every TEST_F gets a new
// fixture, so both vectors start empty.
class StartPageViewTest : public ::testing::Test {
protected:
    void SetUp() override { test::ensureGtk(); }

    // Strings handed to the navigation callback, in the order they were sent.
    std::vector<std::string> navigated;
    // Questions handed to the ask callback; every test except the AI one expects this to stay
    // empty.
    std::vector<std::string> asked;
};

TEST_F(StartPageViewTest, ReturnSendsTheTrimmedTextOnlyWhenSomethingIsLeft) {
    struct Case {
        std::string typed;
        std::vector<std::string> expectedCalls;
        std::string fieldAfter;
    };
    // Blank-only and empty input send nothing and leave the field as typed. Padded text is
    // trimmed, then sent, then the field is cleared. The non-ASCII case shows that blanks beyond
    // ASCII are trimmed too, and "a b" shows that inner spaces stay.
    const std::vector<Case> cases{
        {"   \n\t  ", {}, "   \n\t  "}, {"", {}, ""},
        {"  word  ", {"word"}, ""},     {"\u00A0\u2003what is rust?\u2028\u0085", {"what is rust?"}, ""},
        {"a b", {"a b"}, ""},
    };
    for (const auto& c : cases) {
        // navigated is shared by every case in the loop, so it is cleared each time; asked is
        // checked once, after the loop, because it must stay empty throughout.
        navigated.clear();
        // A new page for each case, so no field text or state carries over from the previous case.
        StartPageView page([this](const std::string& s) { navigated.push_back(s); },
                           [this](const std::string& question) { asked.push_back(question); });
        page.field().set_text(c.typed);
        test::pressReturn(page.field());
        EXPECT_EQ(navigated, c.expectedCalls) << "typed: " << c.typed;
        EXPECT_EQ(page.field().get_text().raw(), c.fieldAfter) << "typed: " << c.typed;
    }
    EXPECT_TRUE(asked.empty());
}

TEST_F(StartPageViewTest, AskAIHandsOverTheTrimmedTextAndKeepsIt) {
    StartPageView page([this](const std::string& s) { navigated.push_back(s); },
                       [this](const std::string& question) { asked.push_back(question); });
    page.field().set_text("  summarise this \n");
    test::click(page.askButton());
    EXPECT_EQ(asked, std::vector<std::string>{"summarise this"});
    EXPECT_TRUE(navigated.empty());
    EXPECT_EQ(page.field().get_text().raw(), "  summarise this \n");
    // With focus-on-click off, clicking the button does not take keyboard focus from the field.
    EXPECT_FALSE(page.askButton().get_focus_on_click());
}

TEST_F(StartPageViewTest, DefaultQuickLinksFillTwoRowsOfThreeInOrder) {
    StartPageView page([this](const std::string& s) { navigated.push_back(s); }, [](const std::string&) {});
    const auto& links = StartPageView::defaultQuickLinks();
    const std::vector<std::string> titles{"Wikipedia", "DuckDuckGo", "GitHub", "Hacker News", "MDN", "arXiv"};
    ASSERT_EQ(links.size(), titles.size());
    ASSERT_EQ(page.linkTiles().size(), titles.size());
    for (std::size_t i = 0; i < links.size(); ++i) {
        EXPECT_EQ(links[i].title, titles[i]);
        // rfind from position 0 returns 0 only when the address begins with the prefix.
        EXPECT_EQ(links[i].address.rfind("https://", 0), 0u) << links[i].address;
        int column = -1, row = -1, w = 0, h = 0;
        // Reads the tile's grid cell; the span values w and h are not checked. For i = 4 the tile
        // should be at column 1, row 1.
        page.linkGrid().query_child(*page.linkTiles()[i], column, row, w, h);
        EXPECT_EQ(column, static_cast<int>(i % 3));
        EXPECT_EQ(row, static_cast<int>(i / 3));
        test::click(*page.linkTiles()[i]);
    }
    std::vector<std::string> addresses;
    for (const auto& l : links) addresses.push_back(l.address);
    // The tiles were clicked in list order, so the navigations must arrive in exactly the list's
    // order.
    EXPECT_EQ(navigated, addresses);
}

TEST_F(StartPageViewTest, QuickLinkPassesItsAddressUntouchedAndASeventhStartsARow) {
    std::vector<QuickLink> links = StartPageView::defaultQuickLinks();
    // A seventh entry at index 6 lands at column 6 % 3 = 0, row 6 / 3 = 2, and its padded, non-URL
    // address must reach the callback unchanged.
    links.push_back({"Odd", "  not a url  "});
    StartPageView page([this](const std::string& s) { navigated.push_back(s); }, [](const std::string&) {},
                       links);
    ASSERT_EQ(page.linkTiles().size(), 7u);
    int column = -1, row = -1, w = 0, h = 0;
    page.linkGrid().query_child(*page.linkTiles()[6], column, row, w, h);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(row, 2);
    test::click(*page.linkTiles()[6]);
    EXPECT_EQ(navigated, std::vector<std::string>{"  not a url  "});
}

// Derives from TempHomeTest, so dataHome() is a temporary directory holding the theme files and
// the backdrop image.
class StartPageLookTest : public test::TempHomeTest {};

TEST_F(StartPageLookTest, ScreenshotsOnSolidAndImageBackgrounds) {
    ThemeEngine theme(dataHome(), Profile::defaultProfile());
    // Never used directly; it only has to live as long as the engine while the shots change the
    // theme.
    ThemeStyle style(theme);
    // A small image for the theme's background, drawn with cairo.
    const auto image = dataHome() / "backdrop.png";
    // A 64×48 picture painted with a diagonal gradient and saved as a PNG, so the image shot has a
    // real file to show.
    auto surface = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, 64, 48);
    auto cr = Cairo::Context::create(surface);
    auto gradient = Cairo::LinearGradient::create(0, 0, 64, 48);
    gradient->add_color_stop_rgb(0, 0.2, 0.3, 0.6);
    gradient->add_color_stop_rgb(1, 0.8, 0.5, 0.3);
    cr->set_source(gradient);
    cr->paint();
    surface->write_to_png(image.string());

    struct Shot {
        std::string name;
        std::function<void()> prepare;
    };
    // The shots run in order and build on each other: the missing-image shot copies the current
    // theme, which is the "Backdrop" copy made by the shot before it, and only repoints its image
    // path at a file that is never written.
    const std::vector<Shot> shots{
        {"start-page-light", [&] { theme.select("nuvex-light"); }},
        {"start-page-image",
         [&] {
             NuvexTheme copy = theme.duplicateForEditing(theme.theme(), "Backdrop");
             copy.background.kind = BackgroundStyle::Kind::image;
             copy.background.imagePath = image.string();
             theme.updateCustom(copy);
         }},
        {"start-page-missing-image",
         [&] {
             NuvexTheme copy = theme.theme();
             copy.background.imagePath = (dataHome() / "gone.png").string();
             theme.updateCustom(copy);
         }},
    };
    for (const auto& shot : shots) {
        shot.prepare();
        Gtk::Window window;
        window.add_css_class("nuvex-browser");
        // The window owns the managed page once it is set as its child; passing &theme lets the
        // page follow the theme's background.
        auto* page = Gtk::make_managed<StartPageView>([](const std::string&) {}, [](const std::string&) {},
                                                      StartPageView::defaultQuickLinks(), &theme);
        window.set_child(*page);
        // If the window fails to show and settle at 1000×700, the test stops before any capture is
        // attempted.
        ASSERT_TRUE(test::showAndSettle(window, 1000, 700));
        // For people to look at; a screenshot that could not be taken fails nothing.
        test::captureWindow(window, shot.name);
        window.close();
    }
    theme.flush();
}

}  // namespace
}  // namespace nuvex
