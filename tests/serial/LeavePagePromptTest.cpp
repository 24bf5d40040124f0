// A page that asks whether to leave it ("leave this page?") when an address is typed over it, in a
// real window. The engine lets a page ask only once the user has used it: the click into the page
// goes through the X server, so the test runs alone. The answer is given where the engine asks for
// it, its script dialog.
#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <string>

#include "app/WindowState.h"
#include "browser/SessionFile.h"
#include "support/ui/UserInput.h"
#include "views/ai/AIPanelWindow.h"
#include "views/ai/AISidebarView.h"

namespace nuvex {
namespace {

using test::runUntil;

class LeavePagePromptTest : public test::AIPanelWindow {
protected:
    void SetUp() override {
        if (!test::canPressKeys()) GTEST_SKIP() << "no XTEST display";
        useOpenAIWithAKey();
        server.route("/notes",
                     {200, "text/html; charset=utf-8",
                      "<html lang='en'><head><title>Otter notes</title></head><body style='margin:0'>"
                      "<article><h1>Otter notes</h1><p>Otters hold hands while they sleep, so that they "
                      "do not drift apart on the water.</p></article><script>"
                      "addEventListener('beforeunload', (e) => { e.preventDefault(); e.returnValue = ''; });"
                      "</script></body></html>"});
        server.route("/next", {200, "text/html; charset=utf-8", "<title>Next</title><p>next</p>"});
    }

    // Answers the page's question as the user would: stay, or leave. Counts the questions.
    struct Answer {
        bool leave = false;
        int asked = 0;
    };
    static gboolean answer(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
        if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
            return FALSE;
        auto* given = static_cast<Answer*>(data);
        ++given->asked;
        webkit_script_dialog_confirm_set_confirmed(dialog, given->leave);
        return TRUE;
    }
};

// Staying leaves the tab at the page: the field, the title, the AI panel and the session are the
// page's, and Reload asks for the page again. Leaving goes to the address typed.
TEST_F(LeavePagePromptTest, StayingOnThePageLeavesTheTabAtItAndLeavingGoesOn) {
    BrowserWindowView& view = open(fakeProviderTabs());
    const std::string notes = server.url("/notes");
    const std::string next = server.url("/next");
    loadFromAddressBar(view, notes);
    Tab& tab = *view.tabManager().activeTab();
    ASSERT_TRUE(runUntil([&] { return tab.title.get() == "Otter notes"; }));
    WebKitWebView* web = tab.page().webView();
    Answer given;
    g_signal_connect(web, "script-dialog", G_CALLBACK(&LeavePagePromptTest::answer), &given);

    // The user clicks into the page, which may then ask.
    captureWhenPainted(tab, "leave-page-prompt-before");
    ASSERT_TRUE(test::clickAt(*Glib::wrap(GTK_WIDGET(web)), 200, 300, 1));
    ASSERT_TRUE(runUntil([&] { return evaluate(tab, "navigator.userActivation.hasBeenActive") == "true"; }));

    OmniboxView& omnibox = view.toolbar()->omnibox();
    omnibox.field().grab_focus();
    omnibox.field().set_text(next);
    test::pressReturn(omnibox.field());
    ASSERT_TRUE(runUntil([&] { return given.asked == 1; }));
    // The reply to a script comes after the page has taken the answer in.
    ASSERT_EQ(evaluate(tab, "1"), "1");
    test::drainMainContext();

    EXPECT_EQ(std::string(omnibox.field().get_text()), notes);
    EXPECT_EQ(tab.url.get().value_or("none"), notes);
    EXPECT_EQ(tab.title.get(), "Otter notes");
    EXPECT_FALSE(tab.isLoading.get()) << "nothing is on its way";
    EXPECT_FALSE(tab.awaitsItsPage());
    EXPECT_EQ(server.requestCount("/next"), 0);
    view.tabManager().saveSession();  // as the quit does
    view.tabManager().session()->flush();
    const std::string saved = test::readFile(SessionFile::fileFor(dataHome(), Profile::defaultProfile()));
    EXPECT_NE(saved.find(notes), std::string::npos) << saved;
    EXPECT_EQ(saved.find(next), std::string::npos) << saved;
    captureWhenPainted(tab, "leave-page-prompt-stayed");

    view.windowState().showAISidebar.set(true);
    auto* panel = dynamic_cast<AISidebarView*>(view.aiSidebar());
    ASSERT_NE(panel, nullptr);
    test::click(panel->chip(AISidebarView::Chip::summarize));
    ASSERT_TRUE(runUntil([&] { return fake.requestCount() == 1 && !aiOf(tab).isStreaming(); }))
        << std::string(panel->noteLabel().get_text());
    EXPECT_NE(userText(0).find("Otters hold hands"), std::string::npos);

    // Reload asks the page first, too; let it go this time.
    given.leave = true;
    const int before = server.requestCount("/notes");
    test::click(view.toolbar()->reloadButton());
    EXPECT_TRUE(runUntil([&] {
        return given.asked == 2 && server.requestCount("/notes") == before + 1 && !tab.isLoading.get();
    }));
    EXPECT_EQ(server.requestCount("/next"), 0);

    // Asked again after the user used the reloaded page, leaving goes to the address typed.
    ASSERT_TRUE(runUntil([&] { return tab.page().state().documentParsed; }));
    ASSERT_TRUE(test::clickAt(*Glib::wrap(GTK_WIDGET(tab.page().webView())), 200, 300, 1));
    ASSERT_TRUE(runUntil([&] { return evaluate(tab, "navigator.userActivation.hasBeenActive") == "true"; }));
    omnibox.field().grab_focus();
    omnibox.field().set_text(next);
    test::pressReturn(omnibox.field());
    EXPECT_TRUE(
        runUntil([&] { return tab.url.get() == next && tab.title.get() == "Next" && !tab.isLoading.get(); }));
    EXPECT_EQ(given.asked, 3);
}

}  // namespace
}  // namespace nuvex
