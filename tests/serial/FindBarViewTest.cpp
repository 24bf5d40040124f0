#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <glibmm/main.h>

#include "app/WindowState.h"
#include "support/ui/UserInput.h"
#include "views/RealPageWindow.h"
#include "views/browser/FindBarView.h"

namespace nuvex {
namespace {

using test::runUntil;

// The find bar of a real window over a page that holds one word in three spellings. The tests read
// which match the page selected, and on X11 a page's selection is the display's primary selection:
// a window of another test selecting text on the same display takes it and collapses the page's.
// So these run with the display to themselves.
class FindBarViewTest : public test::RealPageWindow {
protected:
    FindBarViewTest() {
        server.route("/words", {200, "text/html; charset=utf-8",
                                "<title>Words</title><body style='font: 16px sans-serif'>"
                                "<p id='first'>a foo here</p><p id='second'>a Foo there</p>"
                                "<p id='third'>a FOO everywhere</p></body>"});
    }

    FindBarView& openBar() {
        view().windowState().showFindBar.set(true);
        auto* bar = dynamic_cast<FindBarView*>(view().findBar());
        EXPECT_NE(bar, nullptr);
        return *bar;
    }
    BrowserWindowView& view() { return window->view(); }
    Tab& tab() { return *view().tabManager().activeTab(); }
    // The id of the paragraph holding the page's selection, "" when nothing is selected.
    std::string selected() {
        return evaluate(tab(),
                        "(() => { const s = getSelection(); if (!s.rangeCount || s.isCollapsed) return '';"
                        " let n = s.anchorNode; while (n && !n.id) n = n.parentNode; return n ? n.id : '?'; })()");
    }
    bool selectionIs(const std::string& id) {
        return runUntil([&] { return selected() == "\"" + id + "\""; }, std::chrono::seconds(10));
    }
    void type(FindBarView& bar, const std::string& text) { bar.field().set_text(text); }

    // How many pixels of the page's picture are in the bright yellow the web view marks matches
    // with; -1 when no picture came.
    static int markedPixels(Tab& tab) {
        struct Shot {
            GdkTexture* texture = nullptr;
            bool done = false;
        } shot;
        webkit_web_view_get_snapshot(
            tab.page().webView(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            +[](GObject* view, GAsyncResult* result, gpointer data) {
                auto* s = static_cast<Shot*>(data);
                s->texture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
                s->done = true;
            },
            &shot);
        if (!runUntil([&] { return shot.done; }) || !shot.texture) return -1;
        const int width = gdk_texture_get_width(shot.texture);
        const int height = gdk_texture_get_height(shot.texture);
        std::vector<guchar> pixels(static_cast<std::size_t>(width) * height * 4);
        gdk_texture_download(shot.texture, pixels.data(), static_cast<gsize>(width) * 4);
        g_object_unref(shot.texture);
        int marked = 0;
        for (std::size_t i = 0; i < pixels.size(); i += 4) {  // B, G, R, A
            if (pixels[i] < 60 && pixels[i + 1] > 200 && pixels[i + 2] > 200) ++marked;
        }
        return marked;
    }
    bool marksMatches(Tab& tab) {
        return runUntil([&] { return markedPixels(tab) > 0; }, std::chrono::seconds(10));
    }
    bool marksNothing(Tab& tab) {
        return runUntil([&] { return markedPixels(tab) == 0; }, std::chrono::seconds(5));
    }
};

TEST_F(FindBarViewTest, TypingSearchesAtOnceAndTheQueryTurnsDangerWhileNothingMatches) {
    open();
    loadFromAddressBar(view(), server.url("/words"));
    FindBarView& bar = openBar();

    type(bar, "fox");
    ASSERT_TRUE(runUntil([&] { return bar.noMatch(); }));
    EXPECT_TRUE(bar.field().has_css_class("nuvex-no-match"));
    captureWhenPainted(&tab(), "find-bar-no-match");

    // Lower case finds the capitals too; the first match is the first in the page.
    type(bar, "foo");
    ASSERT_TRUE(selectionIs("first"));
    EXPECT_FALSE(bar.noMatch());
    EXPECT_FALSE(bar.field().has_css_class("nuvex-no-match"));
    captureWhenPainted(&tab(), "find-bar-match");

    // Deleting the query clears the selection and the mismatch.
    type(bar, "fox");
    ASSERT_TRUE(runUntil([&] { return bar.noMatch(); }));
    type(bar, "");
    EXPECT_FALSE(bar.noMatch());
    EXPECT_TRUE(selectionIs(""));
}

TEST_F(FindBarViewTest, NextAndPreviousStepThroughEverySpellingAndWrapAround) {
    open();
    loadFromAddressBar(view(), server.url("/words"));
    FindBarView& bar = openBar();
    type(bar, "FoO");
    ASSERT_TRUE(selectionIs("first"));

    test::click(bar.nextButton());
    EXPECT_TRUE(selectionIs("second"));
    test::pressReturn(bar.field());
    EXPECT_TRUE(selectionIs("third"));
    test::click(bar.nextButton());
    EXPECT_TRUE(selectionIs("first")) << "past the last match wraps to the first";
    test::click(bar.previousButton());
    EXPECT_TRUE(selectionIs("third")) << "before the first match wraps to the last";
    test::click(bar.previousButton());
    EXPECT_TRUE(selectionIs("second"));

    // With an empty query the arrows only clear the selection and never report a mismatch.
    type(bar, "");
    test::click(bar.nextButton());
    test::click(bar.previousButton());
    test::pressReturn(bar.field());
    EXPECT_TRUE(selectionIs(""));
    EXPECT_FALSE(bar.noMatch());
}

TEST_F(FindBarViewTest, ClosingClearsTheSelectionAndHidesAndReopeningStartsEmptyAndFocused) {
    open();
    loadFromAddressBar(view(), server.url("/words"));
    FindBarView& bar = openBar();
    EXPECT_TRUE(bar.fieldHasFocus());
    EXPECT_EQ(bar.field().get_placeholder_text(), "Find on page");
    type(bar, "foo");
    ASSERT_TRUE(selectionIs("first"));

    test::click(bar.closeButton());
    EXPECT_TRUE(selectionIs(""));
    ASSERT_TRUE(runUntil([&] { return view().findBar() == nullptr; }));
    EXPECT_FALSE(view().windowState().showFindBar.get());

    FindBarView& again = openBar();
    EXPECT_EQ(again.field().get_text(), "");
    EXPECT_FALSE(again.noMatch());
    EXPECT_TRUE(again.fieldHasFocus());

    // Escape closes it as well, clearing what it found.
    type(again, "foo");
    ASSERT_TRUE(selectionIs("first"));
    EXPECT_FALSE(again.handleKey(GDK_KEY_a));
    EXPECT_TRUE(again.handleKey(GDK_KEY_Escape));
    EXPECT_TRUE(selectionIs(""));
    EXPECT_TRUE(runUntil([&] { return view().findBar() == nullptr; }));
}

// The web view marks every match it found; a bar that goes away takes those marks with it, so a
// page never shows the matches of a query that no field holds any more.
TEST_F(FindBarViewTest, TheMatchesMarkedInThePageGoWhenTheBarClosesEmptiesOrLeavesTheTab) {
    open();
    loadFromAddressBar(view(), server.url("/words"));
    Tab& first = tab();

    type(openBar(), "foo");
    ASSERT_TRUE(selectionIs("first"));
    ASSERT_TRUE(marksMatches(first));
    type(*dynamic_cast<FindBarView*>(view().findBar()), "");
    EXPECT_TRUE(marksNothing(first)) << "an emptied query leaves matches marked";

    type(*dynamic_cast<FindBarView*>(view().findBar()), "foo");
    ASSERT_TRUE(marksMatches(first));
    EXPECT_TRUE(dynamic_cast<FindBarView*>(view().findBar())->handleKey(GDK_KEY_Escape));
    ASSERT_TRUE(runUntil([&] { return view().findBar() == nullptr; }));
    EXPECT_TRUE(marksNothing(first)) << "a closed bar leaves matches marked";

    // Another tab gets a fresh, empty bar; coming back shows an empty one over an unmarked page.
    type(openBar(), "foo");
    ASSERT_TRUE(marksMatches(first));
    view().tabManager().newTab(server.url("/words"), Select::yes);
    ASSERT_NE(&tab(), &first);
    view().tabManager().selectTab(first.id());
    ASSERT_EQ(&tab(), &first);
    EXPECT_EQ(dynamic_cast<FindBarView*>(view().findBar())->field().get_text(), "");
    EXPECT_TRUE(marksNothing(first)) << "the page keeps the marks of a query its bar no longer shows";
}

// The keys the user typed into the bar go to the page once the bar is closed, never to whatever
// GTK finds next (a tab's close button, where Space would close the tab).
TEST_F(FindBarViewTest, ClosingTheBarGivesTheKeyboardBackToThePage) {
    open();
    loadFromAddressBar(view(), server.url("/words"));
    FindBarView& bar = openBar();
    ASSERT_TRUE(bar.fieldHasFocus());
    type(bar, "foo");
    ASSERT_TRUE(selectionIs("first"));

    EXPECT_TRUE(bar.handleKey(GDK_KEY_Escape));
    ASSERT_TRUE(runUntil([&] { return view().findBar() == nullptr; }));
    ASSERT_TRUE(test::waitForPaint(*window));
    Gtk::Widget* focus = window->get_focus();
    ASSERT_NE(focus, nullptr) << "nothing has the keyboard";
    EXPECT_EQ(focus->gobj(), GTK_WIDGET(tab().page().webView())) << G_OBJECT_TYPE_NAME(focus->gobj());
}

// A long page where every first letters of the word sought match on every line: the searches for
// "u", "un", "uni"... are slow, and the keys come faster than the page answers them. Only the word
// in the field gets a verdict, and the page goes to it once it has been searched.
TEST_F(FindBarViewTest, AWordTypedKeyByKeyIntoALongPageIsFoundAndNeverShownAsNoMatch) {
    if (!test::canPressKeys()) GTEST_SKIP() << "no keyboard to type with on this display";
    constexpr int kParagraphs = 17000;
    constexpr int kMarkerAt = kParagraphs - 40;
    std::string body = "<title>Long</title><body style='font: 14px sans-serif'>";
    body.reserve(2'200'000);
    for (int i = 0; i < kParagraphs; ++i) {
        if (i == kMarkerAt) body += "<p id='marker'>UNIQUEENDMARKER</p>";
        body += "<p>Under a unique unit, unusual uniques run until noon and unwind under umbrellas in unison until dusk, line " + std::to_string(i) + ".</p>";
    }
    ASSERT_GT(body.size(), 1'900'000u);
    server.route("/long", {200, "text/html; charset=utf-8", body});
    open();
    loadFromAddressBar(view(), server.url("/long"));
    FindBarView& bar = openBar();
    ASSERT_TRUE(runUntil([&] { return bar.fieldHasFocus(); }));

    // Every prefix of the word is in the page, so the field has no reason to turn red at any time.
    bool wasRed = false;
    auto watch = [&] {
        wasRed = wasRed || bar.noMatch() || bar.field().has_css_class("nuvex-no-match");
        return false;
    };
    const std::string word = "UNIQUEENDMARKER";
    for (char c : word) {
        ASSERT_TRUE(test::typeText(*window, std::string(1, c)));
        // A quick typist's pace between keys, kept by the main loop, which goes on handling the
        // page's answers meanwhile.
        bool next = false;
        auto pace = Glib::signal_timeout().connect([&] { return next = true, false; }, 120);
        runUntil([&] { return watch() || next; });
        pace.disconnect();
    }
    ASSERT_EQ(std::string(bar.field().get_text()), word);

    // Once the page has searched the word, it selects it and shows it; the field stays as it was.
    const bool found = runUntil([&] { return watch() || selected() == "\"marker\""; }, std::chrono::seconds(90));
    EXPECT_TRUE(found) << "the page never went to the word typed; it selects " << selected();
    EXPECT_FALSE(wasRed) << "the field showed \"no match\" for a word the page holds";
    EXPECT_FALSE(bar.noMatch());
    EXPECT_FALSE(bar.field().has_css_class("nuvex-no-match"));
    if (found) {
        EXPECT_EQ(evaluate(tab(), "(() => { const r = document.getElementById('marker').getBoundingClientRect();"
                                  " return r.top >= 0 && r.bottom <= innerHeight; })()"),
                  "true")
            << "the word found is not in sight";
        captureWhenPainted(&tab(), "find-bar-long-page");
    }
}

TEST_F(FindBarViewTest, AnAnswerForAClosedBarOrALeftPageChangesNothing) {
    open();
    loadFromAddressBar(view(), server.url("/words"));
    FindBarView& bar = openBar();
    type(bar, "fox");
    // The window drops the bar before the page answers; the answer must not reach it.
    view().windowState().showFindBar.set(false);
    EXPECT_EQ(view().findBar(), nullptr);
    test::drainMainContext();
    FindBarView& again = openBar();
    test::drainMainContext();
    EXPECT_FALSE(again.noMatch());
}

}  // namespace
}  // namespace nuvex
