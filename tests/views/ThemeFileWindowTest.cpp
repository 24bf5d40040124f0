#include <gtest/gtest.h>

#include <string>

#include "WindowFixture.h"
#include "support/TempHome.h"
#include "support/ui/WindowCapture.h"
#include "util/Json.h"
#include "views/browser/BrowserWindowView.h"
#include "views/browser/ToolbarView.h"

namespace nuvex {
namespace {

// A window whose theme file was written before the application starts, as a hand-edited or
// foreign file would be.
class ThemeFileWindowTest : public test::WindowFixture {
protected:
    void SetUp() override {
        json::Json stored = json::Json::object();
        stored["layout"] = {{"tabPosition", "left"},  {"density", "compact"},      {"uiScale", 1000000},
                            {"defaultPageZoom", 1e6}, {"showBookmarksBar", false}, {"translucency", false}};
        stored["customThemes"] = json::Json::array();
        stored["matchSystemAppearance"] = false;
        stored["selectedThemeID"] = "terra";
        stored["lightThemeID"] = "terra";
        stored["darkThemeID"] = "nuvex-dark";
        test::writeFile(dataHome() / ThemeEngine::fileName(Profile::defaultProfile()), json::dump(stored));
        test::WindowFixture::SetUp();
    }
};

TEST_F(ThemeFileWindowTest, LayoutValuesNoControlOffersStillGiveAUsableWindow) {
    EXPECT_EQ(theme().theme().id, "terra") << "the rest of the file is kept";
    BrowserWindow& w = show();
    test::captureWindow(w, "theme-file-huge-ui-scale");

    // The window keeps the size it was given, and its toolbar and address field fit in it.
    EXPECT_LE(w.get_width(), 1200);
    EXPECT_LE(w.get_height(), 800);
    ToolbarView& bar = *w.view().toolbar();
    EXPECT_TRUE(bar.get_mapped());
    EXPECT_GT(bar.get_height(), 0);
    EXPECT_LT(bar.get_height(), 100);
    EXPECT_LE(bar.get_width(), w.get_width());
    EXPECT_GT(bar.omnibox().get_width(), 200);

    // Nothing out of range goes back into the file at the next change.
    theme().select("slate");
    theme().flush();
    auto file = json::parse(test::readFile(theme().storeURL()));
    ASSERT_TRUE(file);
    const json::Json& layout = (*file)["layout"];
    EXPECT_EQ(layout["uiScale"], LayoutSettings::kMaxUIScale);
    EXPECT_EQ(layout["defaultPageZoom"], LayoutSettings::kMaxPageZoom);
    EXPECT_EQ(layout["tabPosition"], "left");
    EXPECT_EQ(layout["density"], "compact");
}

}  // namespace
}  // namespace nuvex
