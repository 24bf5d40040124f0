#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "views/TabsFixture.h"
#include "app/AppEnvironment.h"
#include "app/WindowState.h"
#include "design/ThemeEngine.h"
#include "services/SecureKeyStore.h"
#include "support/FakeModel.h"
#include "support/FakeProvider.h"
#include "support/MainLoop.h"
#include "support/ui/PointerClick.h"
#include "views/SheetWindow.h"
#include "views/ThemeStyle.h"
#include "views/app/BrowserWindow.h"
#include "views/library/BookmarksManagerView.h"
#include "views/library/HistoryView.h"

namespace nuvex {
namespace {

using test::FakeProvider;
using test::FakeReply;
using test::runUntil;
using test::ScriptStep;

// The two library sheets as the window builds them, over the real environment in a temporary data
// folder, with the providers pointed at a loopback fake.
class LibrarySheetsInWindowTest : public test::TabsFixture {
protected:
    void SetUp() override {
        test::TabsFixture::SetUp();
        env_.set("KELVO_NUVEX_API_BASE", fake.origin());
        SecureKeyStore(appDataDir() / "vault.kv").saveKeys({{"openai", "sk-test-key-0123456789"}});
        env = std::make_shared<AppEnvironment>(appDataDir());
        model = env->catalog().models(ProviderID::openai).front();
        env->actionModels().choose(AIActionClass::standard, ModelSelection{model.provider, model.id});
    }
    void TearDown() override {
        if (window) window->close();
        window.reset();
        test::settleMainContext();
        theme.flush();
    }
    BrowserWindowView& show() {
        window = std::make_unique<BrowserWindow>(
            Profile::defaultProfile(),
            WindowServices{theme, env,
                           TabServices{pages, queue, [] { return test::endlessAI(); }, dataHome(), site,
                                       dataHome() / "Downloads"}});
        EXPECT_TRUE(test::showAndSettle(*window, 1200, 800));
        queue.runAll();
        return window->view();
    }
    template <class View>
    View* contentOf(SheetWindow& sheet) {
        return sheet.window() ? dynamic_cast<View*>(sheet.window()->get_child()) : nullptr;
    }

    FakeProvider fake;
    std::shared_ptr<AppEnvironment> env;
    AIModel model;
    ThemeEngine theme{dataHome(), Profile::defaultProfile()};
    ThemeStyle style{theme};
    std::unique_ptr<BrowserWindow> window;
};

TEST_F(LibrarySheetsInWindowTest, ClosingTheHistorySheetMidAnswerStopsTheRequest) {
    env->history().record("https://maps.example/", "Maps of the world");
    BrowserWindowView& v = show();
    v.windowState().showHistory.set(true);
    SheetWindow& sheet = *v.sheets()[1];
    auto* history = contentOf<HistoryView>(sheet);
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(sheet.window()->get_title(), "History");
    EXPECT_EQ(history->modelNote().get_text().raw(),
              "Model: " + model.displayName + " (OpenAI)");

    fake.enqueue(FakeReply::eventStream(
        {ScriptStep::send(test::chatDelta("Maps of the world")),
         ScriptStep::holdUntilClientLeaves()}));
    history->askField().set_text("which maps page?");
    test::pressReturn(history->askField());
    ASSERT_TRUE(runUntil([&] { return history->answerView().get_buffer()->get_text() == "Maps of the world"; }));
    EXPECT_EQ(fake.requests()[0].header("Authorization"), "Bearer sk-test-key-0123456789");
    for (int i = 0; i < 3; ++i) test::waitForPaint(*sheet.window());
    EXPECT_FALSE(test::captureWindow(*sheet.window(), "history-sheet-in-window").empty());

    sheet.window()->close();
    EXPECT_FALSE(v.windowState().showHistory.get());
    test::settleMainContext();
    EXPECT_TRUE(fake.waitForDisconnects(1));
    test::settleMainContext();
}

TEST_F(LibrarySheetsInWindowTest, AScriptBookmarkOpensTheHomePageInsteadAndTheSheetCloses) {
    env->bookmarks().toggle("Bookmarklet", "javascript:alert(document.cookie)");
    env->bookmarks().toggle("Docs", "https://docs.example/");
    BrowserWindowView& v = show();
    v.windowState().showBookmarksManager.set(true);
    SheetWindow& sheet = *v.sheets()[2];
    auto* favorites = contentOf<BookmarksManagerView>(sheet);
    ASSERT_NE(favorites, nullptr);
    EXPECT_EQ(sheet.window()->get_title(), "Favorites");
    test::settleMainContext();
    EXPECT_FALSE(test::captureWindow(*sheet.window(), "bookmarks-manager-in-window").empty());

    BookmarkRow* row = favorites->row(1);
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->address().get_text().raw(), "javascript:alert(document.cookie)");
    double x = 0;
    double y = 0;
    ASSERT_TRUE(test::centreIn(row->title(), row->content(), x, y));
    test::pointerClickAt(row->content(), x, y);
    queue.runAll();
    EXPECT_FALSE(v.windowState().showBookmarksManager.get());
    ASSERT_EQ(v.tabManager().tabs().size(), 2u);
    Tab& opened = *v.tabManager().tabs().back();
    EXPECT_EQ(v.tabManager().activeTabID.get(), opened.id());
    for (const auto& load : pageOf(opened).loads) EXPECT_EQ(load.find("javascript"), std::string::npos) << load;
    EXPECT_EQ(pageOf(opened).loads.front(), pageOf(*v.tabManager().tabs().front()).loads.front());
    test::settleMainContext();
}

}  // namespace
}  // namespace nuvex
