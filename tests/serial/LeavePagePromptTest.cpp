// A page that asks whether to leave it ("leave this page?") when an address is typed over it, in a
// real window. The engine lets a page ask only once the user has used it: the click into the page
// goes through the X server, so the test runs alone. The answer is given where the engine asks for
// it, its script dialog.
#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <ostream>
#include <string>

#include "app/WindowState.h"
#include "browser/SessionFile.h"
#include "features/BookmarksService.h"
#include "features/HistoryService.h"
#include "support/ui/UserInput.h"
#include "views/ai/AIPanelWindow.h"
#include "views/ai/AISidebarView.h"
#include "views/app/MenuCommands.h"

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

    // The active tab as the session file keeps it, once every save asked for so far is written:
    // its address and title.
    std::string savedTab(BrowserWindowView& view) {
        view.tabManager().session()->flush();
        auto saved = json::decodeDocument<SavedSession>(
            test::readFile(SessionFile::fileFor(dataHome(), Profile::defaultProfile())));
        if (!saved || saved->tabs.empty()) return "no tab";
        const SavedTab& tab = saved->tabs.at(static_cast<std::size_t>(saved->activeIndex));
        return tab.url + " \"" + tab.title.value_or("(no title)") + "\"";
    }
    // The user clicks into the page, which may then ask whether to leave it.
    void useThePage(Tab& tab) {
        ASSERT_TRUE(runUntil([&] { return tab.page().state().documentParsed; }));
        ASSERT_TRUE(test::clickAt(*Glib::wrap(GTK_WIDGET(tab.page().webView())), 200, 300, 1));
        ASSERT_TRUE(
            runUntil([&] { return evaluate(tab, "navigator.userActivation.hasBeenActive") == "true"; }));
    }
    static void typeAddress(BrowserWindowView& view, const std::string& address) {
        OmniboxView& omnibox = view.toolbar()->omnibox();
        omnibox.field().grab_focus();
        omnibox.field().set_text(address);
        test::pressReturn(omnibox.field());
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

// What ends the navigation the user left the page for.
enum class AfterLeaving { thePageArrives, theUserStops };
const char* nameOf(AfterLeaving ending) {
    return ending == AfterLeaving::thePageArrives ? "ThePageArrives" : "TheUserStops";
}
void PrintTo(AfterLeaving ending, std::ostream* out) {
    *out << nameOf(ending);
}

class LeavingForASlowPage : public LeavePagePromptTest, public ::testing::WithParamInterface<AfterLeaving> {};

// Leaving for an address whose server is slow to answer: until its page arrives the tab is on an
// ordinary navigation (the field shows the address on its way, Stop is offered, the progress strip
// runs), and nothing kept pairs that address with the title of the page left. The session file is
// written again when the new page's own title arrives, so a crash after it keeps the right pair.
// Stopped instead, the navigation ends as a typed address stopped does: the tab stays at the address.
TEST_P(LeavingForASlowPage, TheTabFollowsTheNavigationAndKeepsEachAddressWithItsOwnTitle) {
    // The server answers "/after" only once `answered` opens; the page's title comes after its
    // first paragraph, once `titled` opens. The first part is long enough for the engine to show
    // it before the rest has come.
    test::RequestGate answered, titled;
    server.routeHeld("/after", "<html><body><p>Arrived</p><!--" + std::string(2048, ' ') + "-->",
                     "<title>After leave</title><p>done</p></body></html>", titled, &answered);
    BrowserWindowView& view = open(fakeProviderTabs());
    const std::string notes = server.url("/notes");
    const std::string after = server.url("/after");
    loadFromAddressBar(view, notes);
    Tab& tab = *view.tabManager().activeTab();
    ASSERT_TRUE(runUntil([&] { return tab.title.get() == "Otter notes"; }));
    Answer given{true};
    g_signal_connect(tab.page().webView(), "script-dialog", G_CALLBACK(&LeavePagePromptTest::answer), &given);
    useThePage(tab);
    const auto bookmarked = [&] {
        window->perform(Command::bookmarkPage);  // Ctrl+D
        const auto& all = env->bookmarks().bookmarks();
        return all.size() == 1 ? all[0].url + " \"" + all[0].title + "\""
                               : std::to_string(all.size()) + " bookmarks";
    };

    typeAddress(view, after);
    ASSERT_TRUE(runUntil([&] { return given.asked == 1 && answered.waiting() == 1; }));
    test::drainMainContext();
    ToolbarView& toolbar = *view.toolbar();
    EXPECT_EQ(std::string(toolbar.omnibox().field().get_text()), after);
    EXPECT_EQ(tab.url.get().value_or("none"), after);
    EXPECT_EQ(tab.title.get(), "127.0.0.1") << "an address on its way is named by its host";
    EXPECT_TRUE(tab.isLoading.get());
    EXPECT_EQ(toolbar.reloadButton().symbol(), "xmark") << "Stop is offered";
    EXPECT_TRUE(tab.showsProgress.get());
    EXPECT_GT(toolbar.progress().fillFraction(), 0.0);
    EXPECT_EQ(savedTab(view), after + " \"(no title)\"");
    // The page left paints no more frames: only the window's are waited for.
    RealPageWindow::captureWhenPainted(nullptr, "leave-page-prompt-left");

    if (GetParam() == AfterLeaving::theUserStops) {
        test::click(toolbar.reloadButton());
        ASSERT_TRUE(runUntil([&] { return !tab.isLoading.get(); }));
        test::drainMainContext();
        EXPECT_EQ(std::string(toolbar.omnibox().field().get_text()), after);
        EXPECT_EQ(tab.title.get(), "127.0.0.1");
        EXPECT_EQ(toolbar.reloadButton().symbol(), "arrow.clockwise");
        EXPECT_FALSE(tab.showsProgress.get());
        EXPECT_EQ(savedTab(view), after + " \"(no title)\"");
        EXPECT_EQ(bookmarked(), after + " \"127.0.0.1\"");
        return;
    }

    // The page commits without a title yet: Ctrl+D and the session name one page.
    answered.open();
    ASSERT_TRUE(runUntil(
        [&] { return evaluate(tab, "document.body ? document.body.innerText : ''") == R"("Arrived")"; }));
    test::drainMainContext();
    EXPECT_EQ(savedTab(view), after + " \"(no title)\"");
    EXPECT_EQ(bookmarked(), after + " \"127.0.0.1\"");

    // Its own title arrives: the session says so by itself, as a kill would find it.
    titled.open();
    ASSERT_TRUE(runUntil([&] { return tab.title.get() == "After leave" && !tab.isLoading.get(); }));
    test::drainMainContext();
    EXPECT_EQ(savedTab(view), after + " \"After leave\"");
    EXPECT_EQ(toolbar.reloadButton().symbol(), "arrow.clockwise");
    // The visits of the two pages, newest first.
    const auto visits = [&] {
        std::string out;
        for (const HistoryEntry& entry : env->history().entries())
            if (entry.url == after || entry.url == notes) out += entry.url + " \"" + entry.title + "\"; ";
        return out;
    };
    EXPECT_TRUE(runUntil([&] { return visits().find(after) != std::string::npos; })) << visits();
    EXPECT_EQ(visits(), after + " \"After leave\"; " + notes + " \"Otter notes\"; ");
    EXPECT_EQ(given.asked, 1);
}

// While the page's question is on screen, the user types another address, and may press the
// toolbar's button, before answering "Stay on Page" with a click: the tab is at the page that asked,
// nothing is loading, and the session names that page.
struct WhileAsked {
    const char* name;
    bool pressesTheButton;
};
class AnotherAddressWhileThePageAsks : public LeavePagePromptTest, public ::testing::WithParamInterface<WhileAsked> {
protected:
    // Counts the questions and leaves them to the engine, which shows them in the page's view.
    static gboolean count(WebKitWebView*, WebKitScriptDialog* dialog, gpointer asked) {
        if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
            ++*static_cast<int*>(asked);
        return FALSE;
    }
    // The button of the engine's question that reads `label`, once it is on screen.
    static GtkWidget* questionButton(GtkWidget* widget, const char* label) {
        if (GTK_IS_BUTTON(widget) && gtk_widget_get_mapped(widget) && gtk_button_get_label(GTK_BUTTON(widget)) &&
            g_str_equal(gtk_button_get_label(GTK_BUTTON(widget)), label))
            return widget;
        for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
            if (GtkWidget* found = questionButton(c, label)) return found;
        return nullptr;
    }
};

TEST_P(AnotherAddressWhileThePageAsks, StayingLeavesTheTabAtThePageThatAsked) {
    server.hang("/slow");
    BrowserWindowView& view = open(fakeProviderTabs());
    const std::string notes = server.url("/notes");
    loadFromAddressBar(view, notes);
    Tab& tab = *view.tabManager().activeTab();
    ASSERT_TRUE(runUntil([&] { return tab.title.get() == "Otter notes"; }));
    int asked = 0;
    g_signal_connect(tab.page().webView(), "script-dialog", G_CALLBACK(&AnotherAddressWhileThePageAsks::count),
                     &asked);
    useThePage(tab);
    GtkWidget* web = GTK_WIDGET(tab.page().webView());

    typeAddress(view, server.url("/next"));
    ASSERT_TRUE(runUntil([&] { return asked == 1 && questionButton(web, "Stay on Page"); }));
    typeAddress(view, server.url("/slow"));
    test::drainMainContext();
    ToolbarView& toolbar = *view.toolbar();
    if (GetParam().pressesTheButton) {
        ASSERT_TRUE(test::clickWidget(toolbar.reloadButton()));
        test::drainMainContext();
    }
    // The user stays, on each question the page asks.
    while (GtkWidget* stay = questionButton(web, "Stay on Page")) {
        test::waitForPaint(*dynamic_cast<Gtk::Window*>(Glib::wrap(GTK_WIDGET(gtk_widget_get_root(web)))));
        ASSERT_TRUE(test::clickWidget(*Glib::wrap(stay)));
        ASSERT_TRUE(runUntil([&] { return questionButton(web, "Stay on Page") != stay; }));
        test::drainMainContext();
        ASSERT_LE(asked, 3);
    }
    test::drainMainContext();

    EXPECT_EQ(std::string(toolbar.omnibox().field().get_text()), notes);
    EXPECT_EQ(tab.url.get().value_or("none"), notes);
    EXPECT_EQ(tab.title.get(), "Otter notes");
    EXPECT_FALSE(tab.isLoading.get()) << "nothing is on its way";
    EXPECT_EQ(toolbar.reloadButton().symbol(), "arrow.clockwise");
    EXPECT_EQ(savedTab(view), notes + " \"Otter notes\"");
    EXPECT_EQ(server.requestCount("/next"), 0);
    EXPECT_EQ(server.requestCount("/slow"), 0);

    // Leaving, asked again, goes on to the address typed then.
    typeAddress(view, server.url("/next"));
    ASSERT_TRUE(runUntil([&] { return questionButton(web, "Leave Page") != nullptr; }));
    // The engine may ask once more for a navigation it kept from before; the user leaves each time.
    auto& window = *dynamic_cast<Gtk::Window*>(Glib::wrap(GTK_WIDGET(gtk_widget_get_root(web))));
    for (int clicks = 0; clicks < 4; ++clicks) {
        for (int i = 0; i < 3; ++i) test::waitForPaint(window);
        test::drainMainContext();
        GtkWidget* leave = questionButton(web, "Leave Page");
        if (!leave) break;
        ASSERT_TRUE(test::clickWidget(*Glib::wrap(leave)));
        runUntil([&] { return questionButton(web, "Leave Page") != leave || tab.title.get() == "Next"; },
                 std::chrono::seconds(3));
    }
    EXPECT_TRUE(runUntil([&] { return tab.title.get() == "Next" && !tab.isLoading.get(); }))
        << asked << " questions; " << server.requestCount("/next") << " requests of /next; the engine is "
        << (webkit_web_view_is_loading(tab.page().webView()) ? "loading " : "not loading ")
        << webkit_web_view_get_uri(tab.page().webView()) << "; leave button still there: "
        << (questionButton(web, "Leave Page") != nullptr);
    EXPECT_EQ(tab.url.get().value_or("none"), server.url("/next"));
}

INSTANTIATE_TEST_SUITE_P(Roads, AnotherAddressWhileThePageAsks,
                         ::testing::Values(WhileAsked{"ThenStays", false}, WhileAsked{"PressesStopThenStays", true}),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Endings, LeavingForASlowPage,
                         ::testing::Values(AfterLeaving::thePageArrives, AfterLeaving::theUserStops),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

}  // namespace
}  // namespace nuvex
