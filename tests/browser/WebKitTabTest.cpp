// Tabs on real WebKitGTK views against a loopback page server (run under Xvfb).
#include <gtest/gtest.h>
#include <gtkmm/window.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "WebKitTabFixture.h"
#include "app/AppEnvironment.h"
#include "browser/TabManager.h"
#include "content/ContentExtractor.h"
#include "platform/WebKitPage.h"
#include "platform/WebViewHost.h"
#include "support/CaughtExceptions.h"
#include "support/MainLoop.h"
#include "support/PageServer.h"
#include "support/Process.h"
#include "support/TempHome.h"
#include "support/ui/TestWebView.h"

namespace nuvex {
namespace {

namespace fs = std::filesystem;
using test::runUntil;

// Waits, by polling the main loop through runUntil, for two things together: the history entry for
// the address exists and the tab's title has arrived. Only then is the stored title compared, so
// the check cannot run between the entry being written and the title being read. A loopback http
// page is expected not to count as a secure connection.
TEST_F(WebKitTabTest, AFinishedNavigationRecordsHistoryWithThePageTitle) {
    auto m = manager();
    Tab& tab = m->newTab(server_.url("/titled"), Select::yes);
    // Both conditions sit in one predicate, so neither the entry nor the title can be checked
    // before the other has arrived.
    ASSERT_TRUE(runUntil([&] { return visit(server_.url("/titled")) && tab.title.get() == "Hello Title"; }));
    EXPECT_EQ(visit(server_.url("/titled"))->title, "Hello Title");
    EXPECT_FALSE(tab.hasSecureConnection.get());
}

TEST_F(WebKitTabTest, APageWithoutTitleShowsItsHost) {
    auto m = manager();
    Tab& tab = m->newTab(server_.url("/untitled"), Select::yes);
    // loaded() requires the tab's address, its own loading flag off and the web view itself idle,
    // so the title is read only after the load has fully ended.
    ASSERT_TRUE(
        runUntil([&] { return visit(server_.url("/untitled")) && loaded(tab, server_.url("/untitled")); }));
    EXPECT_EQ(tab.title.get(), "127.0.0.1");
    EXPECT_EQ(visit(server_.url("/untitled"))->title, "127.0.0.1");
}

// A development server on this machine speaks plain http: typed without a scheme, its address
// loads the page instead of failing on a TLS handshake.
TEST_F(WebKitTabTest, ALocalAddressTypedWithoutASchemeLoadsItsPage) {
    // The port is spliced into addresses typed without a scheme, as a user would enter a local
    // development server.
    const std::string port = std::to_string(server_.port());
    struct Case {
        std::string typed, url, title;
    };
    const std::vector<Case> cases{
        {"127.0.0.1:" + port + "/a", "http://127.0.0.1:" + port + "/a", "A"},
        {"localhost:" + port + "/b", "http://localhost:" + port + "/b", "B"},
    };
    auto m = manager();
    // The tab first loads /titled, so each typed address is a navigation away from a page that has
    // already loaded.
    Tab& tab = m->newTab(server_.url("/titled"), Select::yes);
    ASSERT_TRUE(runUntil([&] { return loaded(tab, server_.url("/titled")); }));
    for (const Case& c : cases) {
        // SCOPED_TRACE tags every failure inside this iteration with the typed text, so the
        // failing case is named.
        SCOPED_TRACE(c.typed);
        tab.loadOmnibox(c.typed);
        // The visit, the finished load and the expected title are awaited together; on a timeout
        // the streamed text reports the address and title the tab ended with.
        ASSERT_TRUE(
            runUntil([&] { return visit(c.url) != nullptr && loaded(tab, c.url) && tab.title.get() == c.title; }))
            << (tab.url.get() ? *tab.url.get() : "no address") << " " << tab.title.get();
        // An error page also ends a load and carries an address, so this flag tells a real page
        // apart from a failed TLS attempt shown as an error.
        EXPECT_FALSE(tab.page().state().showsErrorPage);
    }
}

// A document counts as parsed once its text is all there, though a picture in it never arrives;
// the next navigation's document does not, until it too has been committed and parsed.
TEST_F(WebKitTabTest, ADocumentIsParsedWhileAPictureStillLoadsAndNotWhileItsSuccessorIsOnItsWay) {
    // hang leaves both requests unanswered: the picture never arrives and the next navigation
    // never commits.
    server_.hang("/never.png");
    server_.hang("/never-answers");
    page("/picture", "<title>Picture</title><p>Words first.</p><img src='/never.png'>");
    auto m = manager();
    Tab& tab = m->newTab(server_.url("/picture"), Select::yes);
    // documentParsed must turn true even though the image request never completes.
    ASSERT_TRUE(runUntil([&] { return tab.page().state().documentParsed; }));
    EXPECT_EQ(tab.page().state().url, server_.url("/picture"));
    // The page as a whole is still loading because of the pending picture, which is what makes
    // this test about the parsed flag rather than the end of the load.
    EXPECT_TRUE(tab.page().state().isLoading) << "the picture is still on its way";

    bool started = false;
    // ScopedConnection disconnects the handler when it goes out of scope, so the lambda holding a
    // reference to `started` cannot run after the test ends.
    ScopedConnection onStart = tab.page().loadStarted.connect([&] { started = true; });
    tab.load(server_.url("/never-answers"));
    // Checked right after load() returns, before the main loop has run: the flag must drop at once
    // for the document being left.
    EXPECT_FALSE(tab.page().state().documentParsed) << "the page shown is on its way out";
    // Both the start signal and the server seeing exactly one request are required; since the
    // server never answers, nothing can commit and the flag must stay false.
    ASSERT_TRUE(runUntil([&] { return started && server_.requestCount("/never-answers") == 1; }));
    EXPECT_FALSE(tab.page().state().documentParsed) << "nothing has committed yet";
    // Stops the hanging load before the tab manager is destroyed at the end of the test.
    tab.page().stop();
}

TEST_F(WebKitTabTest, AnOctetStreamBecomesADownloadBesideTheExistingFile) {
    fs::create_directories(root_ / "Downloads");
    // A file of the same name already holds "old", so the download has to pick another name
    // instead of overwriting it.
    test::writeFile(root_ / "Downloads" / "data.bin", "old");
    // The octet-stream content type is what turns this navigation into a download rather than a
    // page.
    server_.route("/data.bin", test::PageServer::Response{200, "application/octet-stream", "new bytes"});
    auto m = manager();
    Tab& tab = m->newTab(server_.url("/titled"), Select::yes);
    // Waiting for the visit too leaves exactly one history entry before the download starts, which
    // the final count relies on.
    ASSERT_TRUE(
        runUntil([&] { return visit(server_.url("/titled")) && loaded(tab, server_.url("/titled")); }));

    tab.load(server_.url("/data.bin"));
    // A reference to the manager's list, so each poll below sees the current items.
    const auto& items = m->downloads().items();
    // Waits until the first item leaves inProgress, whether it finished or failed; the next line
    // then tells which.
    ASSERT_TRUE(
        runUntil([&] { return !items.empty() && items[0].state != DownloadItem::State::inProgress; }));
    EXPECT_EQ(items[0].state, DownloadItem::State::finished);
    // The new name adds " 1" before the extension: "data.bin" is taken, so "data 1.bin".
    EXPECT_EQ(items[0].filename, "data 1.bin");
    EXPECT_EQ(items[0].fileURL, root_ / "Downloads" / "data 1.bin");
    // "new bytes" is nine bytes long, so both the received and the announced size are 9.
    EXPECT_EQ(items[0].receivedBytes, 9);
    EXPECT_EQ(items[0].totalBytes, 9);
    EXPECT_EQ(test::readFile(root_ / "Downloads" / "data 1.bin"), "new bytes");
    EXPECT_EQ(test::readFile(root_ / "Downloads" / "data.bin"), "old");
    // The tab's progress and the view's own loading are both waited out before history is read, so
    // a late visit record would be counted.
    ASSERT_TRUE(runUntil(
        [&] { return !tab.showsProgress.get() && !webkit_web_view_is_loading(tab.page().webView()); }));
    // The navigation that became a download ended in failure: no second visit of the page before it.
    ASSERT_EQ(history_.entries().size(), 1u);
    // The only entry is the /titled page with a single visit: the download navigation added
    // neither an entry nor a visit.
    EXPECT_EQ(history_.entries()[0].visitCount, 1);
}

TEST_F(WebKitTabTest, ADownloadObserverThatThrowsLeavesTheDownloadOnItsCourse) {
    // CaughtExceptions records the messages of exceptions that reach the exception handlers for
    // the test to inspect.
    test::CaughtExceptions caught;
    server_.route("/data.bin", test::PageServer::Response{200, "application/octet-stream", "new bytes"});
    auto m = manager();
    Tab& tab = m->newTab(server_.url("/titled"), Select::yes);
    ASSERT_TRUE(runUntil([&] { return loaded(tab, server_.url("/titled")); }));
    // The observer is connected after the page has loaded, so it throws on each change of the
    // download list, starting with the download below.
    m->downloads().itemsChanged().connect([] { throw std::runtime_error("observer"); });

    tab.load(server_.url("/data.bin"));
    const auto& items = m->downloads().items();
    ASSERT_TRUE(
        runUntil([&] { return !items.empty() && items[0].state != DownloadItem::State::inProgress; }));
    EXPECT_EQ(items[0].state, DownloadItem::State::finished);
    EXPECT_EQ(test::readFile(root_ / "Downloads" / "data.bin"), "new bytes");
    // At least one exception must have been reported, the first being the observer's, while the
    // file was still written in full.
    ASSERT_FALSE(caught.messages().empty());
    EXPECT_EQ(caught.messages()[0], "observer");
}

TEST_F(WebKitTabTest, OurWorldReportsTheSelectionWhileThePageCannotReachTheHandler) {
    // The page's own script tries to post to the selection handler: if the handler were visible in
    // the page's world the title would become "reached", otherwise the property access throws and
    // the title becomes "unreachable".
    page("/select",
         "<title>start</title><p>text</p><script>"
         "try { window.webkit.messageHandlers.nuvexSelection.postMessage({text: 'forged'});"
         "  document.title = 'reached'; } catch (e) { document.title = 'unreachable'; }"
         "</script>");
    auto m = manager();
    Tab& tab = m->newTab(server_.url("/select"), Select::yes);
    // Both must hold at once: the reporter in our world delivered its message with text "abc", and
    // the page's own attempt failed.
    ASSERT_TRUE(
        runUntil([&] { return tab.selectionText.get() == "abc" && tab.title.get() == "unreachable"; }));
    // The rectangle carries x, y, w and h from the reporter's message: {10, 20, 30, 5}.
    EXPECT_EQ(tab.selectionRect.get(), (SelectionRect{10, 20, 30, 5}));
}

std::string scrollY(WebKitWebView* view) {
    // evaluateIn yields the script's result as optional text; "none" stands for no result, so a
    // comparison with "1500" simply fails and the poll goes on.
    return test::evaluateIn(view, "window.scrollY").value_or("none");
}

TEST_F(WebKitTabTest, ASuspendedTabGivesUpItsWebProcessAndComesBackWhereTheUserLeftIt) {
    std::string longPage = "<title>Long</title>";
    // Three hundred paragraphs make the page tall enough for a scroll to 1500 pixels.
    for (int i = 0; i < 300; ++i) longPage += "<p>paragraph " + std::to_string(i) + "</p>";
    page("/long", longPage);
    // A real window is presented so the views are mapped and their visibility changes as tabs are
    // switched.
    ShownTabs shown;
    auto m = manager();
    Tab& a = m->newTab(server_.url("/a"), Select::yes);
    shown.host.show(a);
    ASSERT_TRUE(runUntil([&] { return loaded(a, server_.url("/a")); }));
    a.load(server_.url("/long"));
    // canGoBack confirms /a sits in the back list, which the view rebuilt after suspension must
    // still offer.
    ASSERT_TRUE(runUntil([&] { return loaded(a, server_.url("/long")) && a.canGoBack.get(); }));
    a.page().runPageScript("window.scrollTo(0, 1500)");
    // Scrolling is not reported at once, so the position is polled until it reads 1500.
    ASSERT_TRUE(runUntil([&] { return scrollY(a.page().webView()) == "1500"; }));
    // The raw view pointer is kept only to ask about its visibility below, while the view still
    // exists.
    WebKitWebView* first = a.page().webView();

    // Two more tabs, so that A is neither shown nor the tab just left.
    for (const char* path : {"/b", "/titled"}) {
        Tab& t = m->newTab(server_.url(path), Select::yes);
        shown.host.show(t);
        ASSERT_TRUE(runUntil([&] { return loaded(t, server_.url(path)); })) << path;
    }
    // Out of the window the engine files the scroll position into the page's history entry.
    ASSERT_TRUE(runUntil([&] { return test::evaluateIn(first, "document.visibilityState") == "\"hidden\""; }));
    // The process count before suspension; at least three because each of the three tabs has a
    // page.
    const std::size_t processes = test::webProcesses().size();
    ASSERT_GE(processes, 3u);
    // Counts the host widget's GTK children by walking its sibling chain, one per hosted web view.
    auto hostedViews = [&] {
        int n = 0;
        for (GtkWidget* w = gtk_widget_get_first_child(GTK_WIDGET(shown.host.gobj())); w;
             w = gtk_widget_get_next_sibling(w))
            ++n;
        return n;
    };
    EXPECT_EQ(hostedViews(), 3) << "the views of the tabs left stay in the window, hidden";

    // Advances the manual clock past the suspension delay and fires the repeating timer once.
    idle();
    ASSERT_TRUE(runUntil([&] { return a.isSuspended.get(); }));
    // The suspended tab has released its web view, and with it one child of the host.
    EXPECT_EQ(a.page().webView(), nullptr);
    EXPECT_EQ(hostedViews(), 2) << "the released view leaves the window";
    // tabs()[1] is the /b tab, left just before /titled was selected, and it is expected to stay
    // awake.
    EXPECT_FALSE(m->tabs()[1]->isSuspended.get()) << "just left";
    // Process exit is not immediate, so the count is polled until exactly one web process has
    // gone.
    EXPECT_TRUE(runUntil([&] { return test::webProcesses().size() == processes - 1; }))
        << test::webProcesses().size() << " web processes, " << processes << " before";
    // Address, title and back state are all expected to survive without a view.
    EXPECT_EQ(a.url.get(), server_.url("/long"));
    EXPECT_EQ(a.title.get(), "Long");
    EXPECT_TRUE(a.canGoBack.get());

    // The host follows the tab it shows: the view built on resumption is mounted.
    shown.host.show(a);
    EXPECT_EQ(shown.host.hostedWebView(), nullptr);
    // Selecting the tab resumes it; the checks right after, made without waiting, require the view
    // to exist at once and to be the one the host now shows.
    m->selectTab(0);
    EXPECT_FALSE(a.isSuspended.get());
    ASSERT_NE(a.page().webView(), nullptr);
    EXPECT_EQ(shown.host.hostedWebView(), a.page().webView());
    ASSERT_TRUE(runUntil([&] { return loaded(a, server_.url("/long")); }));
    // The scroll position must come back from the history entry the engine filed while the view
    // was hidden.
    EXPECT_TRUE(runUntil([&] { return scrollY(a.page().webView()) == "1500"; }))
        << scrollY(a.page().webView());
    EXPECT_EQ(a.title.get(), "Long");
    // Pending main-loop callbacks run first, so a visit recorded late by the resumed load would
    // show up in the count.
    test::drainMainContext();
    ASSERT_NE(visit(server_.url("/long")), nullptr);
    EXPECT_EQ(visit(server_.url("/long"))->visitCount, 1) << "coming back is no visit";

    // Back leads to the page before, never to an empty document.
    ASSERT_TRUE(a.canGoBack.get());
    // Going back from the rebuilt view must reach /a with its title and leave /long as the forward
    // entry.
    a.page().goBack();
    ASSERT_TRUE(runUntil([&] { return loaded(a, server_.url("/a")) && a.title.get() == "A"; }))
        << a.url.get().value_or("none");
    EXPECT_TRUE(a.canGoForward.get());
}

TEST_F(WebKitTabTest, ATabWithTypedTextOrPlayingMediaStaysAwake) {
    // Three seconds of silence, enough for a media element that plays.
    std::string wav = "RIFF";
    auto le = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) wav.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    // 8000 × 3 = 24000 samples of two bytes each, giving 48000 data bytes and a RIFF size of 36 +
    // 48000 = 48036.
    const std::uint32_t samples = 8000 * 3;
    le(36 + samples * 2, 4);
    wav += "WAVEfmt ";
    le(16, 4), le(1, 2), le(1, 2), le(8000, 4), le(16000, 4), le(2, 2), le(16, 2);
    wav += "data";
    le(samples * 2, 4);
    // The sample data is all zero bytes, which is silence.
    wav.append(samples * 2, '\0');
    server_.route("/silence.wav", test::PageServer::Response{200, "audio/wav", wav});
    page("/form", "<title>Form</title><form><input id=name value=preset><textarea id=note></textarea></form>"
                  "<audio id=sound src=/silence.wav loop></audio>");
    auto m = manager();
    Tab& form = m->newTab(server_.url("/form"), Select::yes);
    // The plain tab opens in the background and serves as the control: it must suspend on every
    // pass of the timer.
    Tab& plain = m->newTab(server_.url("/a"), Select::no);
    ASSERT_TRUE(runUntil([&] { return loaded(form, server_.url("/form")) && loaded(plain, server_.url("/a")); }));
    // Two more selected tabs leave the form and plain tabs neither active nor the tab just left.
    m->newTab(server_.url("/b"), Select::yes);
    m->newTab(server_.url("/titled"), Select::yes);

    struct Case {
        const char* doing;  // what the user does on the page
        const char* done;   // true once it is done
        bool keepsPage;
    };
    // True only while both fields are back at their initial values.
    const char* fields = "document.getElementById('name').value === 'preset' && !document.getElementById('note').value";
    // The cases run in order on the same page. The second clears the note but changes the name;
    // the third restores the name and starts the sound, so only playback keeps the page; the
    // fourth pauses it, so nothing remains and the form suspends.
    for (const Case& c : {
             Case{"document.getElementById('note').value = 'half a sentence'", "true", true},
             Case{"document.getElementById('note').value = ''; document.getElementById('name').value = 'changed'",
                  "true", true},
             Case{"document.getElementById('name').value = 'preset'; document.getElementById('sound').play()",
                  "!document.getElementById('sound').paused", true},
             Case{"document.getElementById('sound').pause()", "document.getElementById('sound').paused", false},
         }) {
        // Appending "; true" makes the script's result a plain boolean rather than a DOM value.
        test::evaluateIn(form.page().webView(), std::string(c.doing) + "; true");
        // Polls until the effect is visible, such as the sound no longer being paused once
        // playback has started.
        ASSERT_TRUE(runUntil([&] {
            return test::evaluateIn(form.page().webView(), std::string(c.done)) == "true";
        })) << c.doing;
        idle();
        // The control tab suspending shows that the timer pass has happened and its answers have
        // been collected.
        ASSERT_TRUE(runUntil([&] { return plain.isSuspended.get(); })) << c.doing;
        if (c.keepsPage) {
            // Both were asked at once; a reply from the form's page now comes after its answer.
            ASSERT_TRUE(test::evaluateIn(form.page().webView(), fields)) << c.doing;
            test::drainMainContext();
            EXPECT_FALSE(form.isSuspended.get()) << c.doing;
            EXPECT_NE(form.page().webView(), nullptr) << c.doing;
        } else {
            // The form is suspended only in the last case, so its view is still there for the
            // cases before it.
            EXPECT_TRUE(runUntil([&] { return form.isSuspended.get(); })) << c.doing;
        }
        // The control tab is woken and reloaded so the next pass has a suspendable tab again.
        plain.unsuspendIfNeeded();
        ASSERT_TRUE(runUntil([&] { return loaded(plain, server_.url("/a")); }));
    }
}

TEST_F(WebKitTabTest, WhatTheUserChangedKeepsATabAwakeAndControlsLeftAsTheyCameDoNot) {
    auto m = manager();
    m->newTab(server_.url("/a"), Select::yes);

    struct Case {
        const char* what;
        const char* body;    // the page, whose field of interest (if any) has the id f
        const char* action;  // run in the page's own world; true once done
        bool keepsPage;
    };
    // Focuses the field and types as the keyboard does, through the editor.
    auto type = [](const char* text) {
        // Focuses f and inserts the text with execCommand('insertText'), the editing path keyboard
        // typing takes.
        return std::string("f.focus(); document.execCommand('insertText', false, '") + text + "')";
    };
    // The appended check makes the script true only once the text has landed: in the value for
    // fields, in textContent for editable regions.
    const std::string typed = type("half a sentence") + " && f.value.includes('half a sentence')";
    const std::string edited = type("half a sentence") + " && f.textContent.includes('half a sentence')";
    // Numbers the cases so each gets its own path, /fields/1, /fields/2 and so on.
    int number = 0;
    for (const Case& c : {
             // The cases that let the tab sleep either leave controls as they came, have the
             // page's own script set them, or type and undo; the ones that keep it awake change a
             // value through the user's path or set a control directly.
             Case{"untouched checkboxes", "<input type=checkbox><input type=checkbox checked>", "true",
                  false},
             Case{"untouched radios", "<input type=radio name=r><input type=radio name=r value=b checked>",
                  "true", false},
             Case{"untouched ranges", "<input type=range><input type=range min=0 max=10 value=15>", "true",
                  false},
             Case{"untouched colours", "<input type=color><input type=color value=#FF0000>", "true", false},
             Case{"untouched selects",
                  "<select><option>a<option>b</select><select><option disabled>-<option>a<option>b</select>"
                  "<select multiple><option selected>x<option>y<option selected>z</select>"
                  "<select size=3><option>p<option>q</select>",
                  "true", false},
             Case{"fields whose preset values the engine tidies",
                  "<input type=number value=abc><input type=email value=' a@b.example '>"
                  "<input type=date value=yesterday><input value='one&#10;line'>"
                  "<input type=unknown value=x>",
                  "true", false},
             Case{"a hidden field, buttons and no chosen file filled in by the page",
                  "<input type=hidden id=f><input type=submit><input type=button value=Go>"
                  "<input type=reset><input type=file>",
                  "f.value = 'token'; true", false},
             Case{"an editable region the page wrote into", "<div contenteditable id=f></div>",
                  "f.textContent = 'from the page'; true", false},
             Case{"text typed and taken back", "<input id=f value=preset>",
                  "f.focus(); f.select(); document.execCommand('insertText', false, 'preset'); "
                  "f.value === 'preset'",
                  false},
             Case{"an editable region typed into and emptied", "<div contenteditable id=f><p>Draft</p></div>",
                  "f.focus(); document.execCommand('selectAll'); document.execCommand('delete'); "
                  "!f.textContent",
                  false},
             Case{"typed text", "<input id=f value=preset>", typed.c_str(), true},
             Case{"a typed search", "<input type=search id=f>", typed.c_str(), true},
             Case{"a typed note", "<textarea id=f>preset</textarea>", typed.c_str(), true},
             Case{"a ticked checkbox", "<input type=checkbox id=f>", "f.click(); f.checked", true},
             Case{"an unticked checkbox", "<input type=checkbox id=f checked>", "f.click(); !f.checked",
                  true},
             Case{"another radio chosen", "<input type=radio name=r checked><input type=radio name=r id=f>",
                  "f.click(); f.checked", true},
             Case{"a changed select", "<select id=f><option>a<option>b</select>",
                  "f.selectedIndex = 1; true", true},
             Case{"one more option of a multiple select",
                  "<select multiple id=f><option selected>x<option>y</select>",
                  "f.options[1].selected = true; true", true},
             Case{"a moved range", "<input type=range id=f>", "f.value = 80; f.value === '80'", true},
             Case{"a picked colour", "<input type=color id=f>", "f.value = '#00ff00'; f.value === '#00ff00'",
                  true},
             Case{"a chosen file", "<input type=file id=f>",
                  "const t = new DataTransfer(); t.items.add(new File(['x'], 'notes.txt')); "
                  "f.files = t.files; f.files.length === 1",
                  true},
             Case{"an edited region", "<div contenteditable id=f><p>Draft</p></div>", edited.c_str(), true},
         }) {
        const std::string path = "/fields/" + std::to_string(++number);
        page(path, std::string("<title>Fields</title>") + c.body);
        // Opened without selecting, so the new tab is eligible for suspension when the time
        // passes.
        Tab& tab = m->newTab(server_.url(path), Select::no);
        ASSERT_TRUE(runUntil([&] { return loaded(tab, server_.url(path)); })) << c.what;
        // The action runs in the page's own world; the text "true" shows it reached its end.
        ASSERT_EQ(test::evaluateIn(tab.page().webView(), c.action), "true") << c.what;
        idle();
        if (c.keepsPage) {
            // Asked when the time passed; the reply to a later script comes after the answer.
            if (tab.page().webView())
                test::evaluateIn(tab.page().webView(), "true", WebKitPage::kScriptWorld);
            test::drainMainContext();
            EXPECT_FALSE(tab.isSuspended.get()) << c.what;
            EXPECT_NE(tab.page().webView(), nullptr) << c.what;
        } else {
            EXPECT_TRUE(runUntil([&] { return tab.isSuspended.get(); })) << c.what;
        }
        // Closing each case's tab keeps the tab list from growing across cases.
        m->closeTab(tab.id());
    }
}

TEST_F(WebKitTabTest, WorkInFramesAndShadowRootsKeepsATabAwakeAndUntouchedOnesDoNot) {
    // 127.0.0.1 and localhost are two origins: a frame from the other one is out of the page's reach.
    const std::string otherSite = "http://localhost:" + std::to_string(server_.port());
    page("/framed/note", "<textarea>preset</textarea>");
    page("/framed/typed-note",
         "<textarea id=t>preset</textarea><script>t.value = 'half a sentence'</script>");
    // The editor page types into its own body by script, since the frame cannot take focus on its
    // own.
    page("/framed/typed-editor",
         // A frame of another site may not take the focus by itself: the caret is put in its body.
         "<body contenteditable><script>getSelection().collapse(document.body, 0); "
         "document.execCommand('insertText', false, 'half a sentence')</script></body>");
    // A holder page from the loopback origin that frames the other site's typed note; the nested
    // case frames the holder in turn.
    page("/framed/holder", "<iframe src='" + otherSite + "/framed/typed-note'></iframe>");
    page("/framed/untouched-holder", "<iframe src='" + otherSite + "/framed/note'></iframe>");
    const std::string shadow =
        "<div id=host></div><script>host.attachShadow({mode: 'open'}).innerHTML = "
        "'<textarea id=f>preset</textarea><div contenteditable id=r></div>'</script>";
    // The page keeps its closed root to itself; only its own scripts reach the note.
    const std::string closed =
        "<div id=host></div><script>const closedRoot = host.attachShadow({mode: 'closed'}); "
        "closedRoot.innerHTML = '<textarea id=f>preset</textarea>'</script>";
    // Wraps html in a closed shadow root of which the page keeps no reference; the html must use
    // single quotes because it is placed inside double quotes.
    const auto inClosedRoot = [](const std::string& html) {
        return "<div id=host></div><script>host.attachShadow({mode: 'closed'}).innerHTML = \"" + html +
               "\"</script>";
    };
    // Turns an empty frame's document into design mode, making the whole frame editable.
    const std::string designFrame =
        "<iframe id=e></iframe><script>e.contentDocument.designMode = 'on'</script>";
    const std::string editableFrame = "<iframe id=e srcdoc='<body contenteditable></body>'></iframe>";
    // Combines untouched shadow fields, two editable frames and a cross-origin frame with an
    // untouched note, all of which must leave the page idle.
    const std::string untouched =
        shadow + designFrame + editableFrame + "<iframe src='" + otherSite + "/framed/note'></iframe>";
    const std::string foreignNote = "<iframe src='" + otherSite + "/framed/typed-note'></iframe>";
    const std::string foreignEditor = "<iframe src='" + otherSite + "/framed/typed-editor'></iframe>";
    const std::string nestedNote = "<iframe src='/framed/holder'></iframe>";

    // Types into the element `f` as the keyboard does, through the editor of its document `d`.
    auto type = [](const char* find, const char* check) {
        // Builds a script from `find`, which binds d and f, and `check`. For shadowNote it reads:
        // bind d and f in the open root, focus f, insert the text, then test
        // f.value.includes('half a sentence').
        return std::string(find) + " f.focus(); d.execCommand('insertText', false, 'half a sentence'); " +
               check + ".includes('half a sentence')";
    };
    const char* inShadow = "const d = document; const f = host.shadowRoot.getElementById";
    const std::string shadowNote = type((std::string(inShadow) + "('f');").c_str(), "f.value");
    const std::string shadowRegion = type((std::string(inShadow) + "('r');").c_str(), "f.textContent");
    const std::string closedNote = type("const d = document; const f = closedRoot.getElementById('f');", "f.value");
    // Types into the closed root, then removes the host from the document; true only once the host
    // is gone.
    const std::string closedNoteGone = closedNote + " && (host.remove(), !d.getElementById('host'))";
    const std::string framedEditor = type("const d = e.contentDocument; const f = d.body;", "f.textContent");

    struct Case {
        const char* what;
        std::string body;    // the page
        std::string action;  // run in the page's own world; true once done
        bool busy;
    };
    auto m = manager();
    m->newTab(server_.url("/a"), Select::yes);
    int number = 0;
    for (const Case& c : {
             Case{"untouched fields in a shadow root, framed editors and another site's frame", untouched,
                  "true", false},
             Case{"an untouched frame of another site inside a frame",
                  "<iframe src='/framed/untouched-holder'></iframe>", "true", false},
             Case{"a region in a shadow root the page wrote into", shadow,
                  "host.shadowRoot.getElementById('r').textContent = 'from the page'; true", false},
             Case{"a framed editor the page wrote into", designFrame,
                  "e.contentDocument.body.textContent = 'from the page'; true", false},
             Case{"a note typed in a shadow root", shadow, shadowNote, true},
             Case{"a note changed in a shadow root", shadow,
                  "host.shadowRoot.getElementById('f').value = 'changed'; true", true},
             Case{"a region typed into in a shadow root", shadow, shadowRegion, true},
             Case{"a note in a closed shadow root the page wrote into", closed,
                  "closedRoot.getElementById('f').value = 'from the page'; true", false},
             Case{"a note typed in a closed shadow root", closed, closedNote, true},
             Case{"a note typed in a closed shadow root taken out of the page", closed, closedNoteGone, false},
             Case{"an untouched frame of another site in a closed shadow root",
                  inClosedRoot("<iframe src='" + otherSite + "/framed/note'></iframe>"), "true", false},
             Case{"a note typed in a frame in a closed shadow root",
                  inClosedRoot("<iframe src='/framed/typed-note'></iframe>"), "true", true},
             Case{"a note typed in a frame in a closed shadow root taken out of the page",
                  inClosedRoot("<iframe src='/framed/typed-note'></iframe>"), "host.remove(); true", false},
             Case{"a note typed in another site's frame in a closed shadow root",
                  inClosedRoot("<iframe src='" + otherSite + "/framed/typed-note'></iframe>"), "true", true},
             Case{"a framed editor in design mode typed into", designFrame, framedEditor, true},
             Case{"a framed editable body typed into", editableFrame, framedEditor, true},
             Case{"a note typed in another site's frame", foreignNote, "true", true},
             Case{"an editor typed into in another site's frame", foreignEditor, "true", true},
             Case{"a note typed in another site's frame inside a frame", nestedNote, "true", true},
         }) {
        const std::string path = "/framing/" + std::to_string(++number);
        page(path, "<title>Framed</title>" + c.body);
        Tab& tab = m->newTab(server_.url(path), Select::no);
        ASSERT_TRUE(runUntil([&] { return loaded(tab, server_.url(path)); })) << c.what;
        ASSERT_EQ(test::evaluateIn(tab.page().webView(), c.action), "true") << c.what;
        // Every frame's answer is waited for: the page's wait for them never ends by itself here.
        std::optional<bool> busy;
        tab.page().checkBusy([&](bool answer) { busy = answer; });
        ASSERT_TRUE(runUntil([&] { return busy.has_value(); })) << c.what;
        EXPECT_EQ(*busy, c.busy) << c.what;
        // A page judged idle must also be suspended by the timer, so the busy check and the
        // suspension agree.
        if (!c.busy) {
            // Nothing in the way of the suspension itself.
            idle();
            EXPECT_TRUE(runUntil([&] { return tab.isSuspended.get(); })) << c.what;
        }
        m->closeTab(tab.id());
    }
}

TEST_F(WebKitTabTest, AFrameThatCannotAnswerKeepsItsPageOnceTheWaitIsOver) {
    struct Case {
        const char* what;
        const char* body;
        bool answers;
    };
    int number = 0;
    for (const Case& c : {
             Case{"a frame that runs scripts", "<iframe srcdoc='<textarea>note</textarea>'></iframe>", true},
             // A sandbox without scripts shuts our script out too: what is typed there is out of sight.
             Case{"a frame without scripts", "<iframe sandbox srcdoc='<textarea>note</textarea>'></iframe>",
                  false},
         }) {
        const std::string path = "/unanswered/" + std::to_string(++number);
        page(path, std::string("<title>Frame</title>") + c.body);
        // A standalone page on the private profile's network session with no content script;
        // pageTimer routes its busy-answer wait to busyWaits_.
        WebKitPage framed(store_.networkSession(Profile::privateProfile()), nullptr, WebKitPage::kLoadTimeout,
                          WebKitPage::ViewStart::now, pageTimer());
        std::optional<LoadResult> loaded;
        framed.loadFinished.connect([&](const LoadResult& r) { loaded = r; });
        framed.load(server_.url(path));
        ASSERT_TRUE(runUntil([&] { return loaded.has_value(); })) << c.what;
        ASSERT_TRUE(loaded->ok) << c.what;

        std::optional<bool> busy;
        framed.checkBusy([&](bool answer) { busy = answer; });
        if (c.answers) {
            ASSERT_TRUE(runUntil([&] { return busy.has_value(); })) << c.what;
            EXPECT_FALSE(*busy) << c.what;
            // The scripted frame answers on its own; the timeout part below is only for the frame
            // that cannot.
            continue;
        }
        // A round trip in our world and a drain show the answer is still outstanding rather than
        // merely late.
        test::evaluateIn(framed.webView(), "true", WebKitPage::kScriptWorld);
        test::drainMainContext();
        EXPECT_FALSE(busy.has_value()) << c.what;
        // Emitting fires the busy-answer wait; the callback runs within the emit, and the
        // unanswered frame counts as busy.
        busyWaits_.emit();
        ASSERT_TRUE(busy.has_value()) << c.what;
        EXPECT_TRUE(*busy) << c.what;
    }
}

TEST_F(WebKitTabTest, APageOpenedWindowIsATabThatKeepsItsOpenerAwakeAndCanCloseItself) {
    page("/opener", "<title>Opener</title><p>opener</p>");
    page("/popup",
         "<title>Popup</title><script>document.title = window.opener ? 'has opener' : 'alone';</script>");
    auto m = manager();
    Tab& opener = m->newTab(server_.url("/opener"), Select::yes);
    // The selection text shows the reporter has run in the opener, so its page scripts are in
    // place before the popup opens.
    ASSERT_TRUE(runUntil(
        [&] { return loaded(opener, server_.url("/opener")) && opener.selectionText.get() == "abc"; }));

    opener.page().runPageScript("window.open('" + server_.url("/popup") + "')");
    // The page's window.open becomes a second tab in the manager.
    ASSERT_TRUE(runUntil([&] { return m->tabs().size() == 2; }));
    Tab& popup = *m->tabs()[1];
    EXPECT_EQ(m->activeTab(), &popup);
    // The popup's script sets this title only when window.opener is set.
    ASSERT_TRUE(runUntil([&] { return popup.title.get() == "has opener"; }));
    // The opener stays awake for the popup that talks back to it.
    EXPECT_FALSE(opener.isSuspended.get());

    // window.close from the popup's own script removes its tab and makes the opener active again.
    popup.page().runPageScript("window.close()");
    ASSERT_TRUE(runUntil([&] { return m->tabs().size() == 1; }));
    EXPECT_EQ(m->activeTab(), &opener);
}

TEST_F(WebKitTabTest, RestoredTabsWhosePagesFailToLoadStayInTheSession) {
    // Starting without a network must not wipe the session: after a first load fails the engine
    // shows an empty document, but the tab still stands for the address it was restored with.
    const std::string refused = "http://127.0.0.1:1/unreachable";
    // Two tabs: the first pinned on the address named refused, the second /a titled "A", with the
    // second active.
    const std::string saved = R"({"tabs":[{"url":")" + refused + R"(","pinned":true},{"url":")" +
                              server_.url("/a") + R"(","pinned":false,"title":"A"}],"activeIndex":1})";
    fs::create_directories(root_ / "appdata");
    test::writeFile(SessionFile::fileFor(root_ / "appdata", Profile::defaultProfile()), saved);
    {
        auto m = manager();
        m->restoreSessionOrOpenHome();
        ASSERT_EQ(m->tabs().size(), 2u);
        Tab& failing = *m->tabs()[0];
        Tab& fine = *m->tabs()[1];
        ASSERT_TRUE(runUntil([&] { return loaded(fine, server_.url("/a")); }));
        // Selecting the failing tab gives it a view and starts its load; the test waits until that
        // view stops loading.
        m->selectTab(0);
        ASSERT_NE(failing.page().webView(), nullptr);
        ASSERT_TRUE(runUntil([&] { return !webkit_web_view_is_loading(failing.page().webView()); }));
        test::drainMainContext();
        // Selecting tab 1 again returns the active index to the saved value before flushing.
        m->selectTab(1);
        m->session()->flush();
    }
    // The file must equal the saved text exactly: order, addresses, pinned flags, title and active
    // index all unchanged despite the failed load.
    EXPECT_EQ(test::readFile(SessionFile::fileFor(root_ / "appdata", Profile::defaultProfile())), saved);
}

TEST_F(WebKitTabTest, ARestoredSessionRunsOneWebProcessForItsActiveTab) {
    fs::create_directories(root_ / "appdata");
    // Three tabs with the middle one, /b, active; only /a carries a saved title.
    test::writeFile(SessionFile::fileFor(root_ / "appdata", Profile::defaultProfile()),
                    R"({"tabs":[{"url":")" + server_.url("/a") + R"(","pinned":false,"title":"Saved A"},{"url":")" +
                        server_.url("/b") + R"(","pinned":false},{"url":")" + server_.url("/titled") +
                        R"(","pinned":false}],"activeIndex":1})");
    auto m = manager();
    m->restoreSessionOrOpenHome();
    ASSERT_EQ(m->tabs().size(), 3u);
    Tab& active = *m->tabs()[1];
    ASSERT_TRUE(runUntil([&] { return loaded(active, server_.url("/b")); }));
    // A restart with many tabs must not start every page of the session.
    for (std::size_t i : {0u, 2u}) {
        // Inactive restored tabs are expected suspended, with no view.
        EXPECT_TRUE(m->tabs()[i]->isSuspended.get()) << i;
        EXPECT_EQ(m->tabs()[i]->page().webView(), nullptr) << i;
    }
    EXPECT_EQ(test::webProcesses().size(), 1u);
    // The server saw no request for the pages of the suspended tabs.
    EXPECT_EQ(server_.requestCount("/a") + server_.requestCount("/titled"), 0);
    EXPECT_EQ(m->tabs()[0]->title.get(), "Saved A");
    // Without a saved title a suspended tab shows its address's host.
    EXPECT_EQ(m->tabs()[2]->title.get(), "127.0.0.1");
    EXPECT_EQ(m->tabs()[2]->url.get(), server_.url("/titled"));

    // Selecting the third tab loads it, replaces the host with the page's title and starts a
    // second web process.
    m->selectTab(2);
    EXPECT_TRUE(runUntil([&] { return loaded(*m->tabs()[2], server_.url("/titled")); }));
    EXPECT_TRUE(runUntil([&] { return m->tabs()[2]->title.get() == "Hello Title"; }));
    EXPECT_EQ(test::webProcesses().size(), 2u);
    test::drainMainContext();
    // Pending callbacks run first; the history must still be empty, so neither the restore nor the
    // selection's load recorded a visit.
    EXPECT_TRUE(history_.entries().empty()) << "bringing the session back visits nothing";
}

TEST_F(WebKitTabTest, AHandlerThatThrowsReachesTheExceptionHandlersAndThePageGoesOn) {
    test::CaughtExceptions caught;
    // A page built directly, with the selection reporter as its content script.
    WebKitPage page(store_.networkSession(Profile::privateProfile()), installSelectionReporter);
    int finishes = 0;
    // While the flag is set every handler throws; clearing it later shows the page goes on
    // working.
    bool throwing = true;
    page.stateChanged.connect([&] {
        if (throwing) throw std::runtime_error("state");
    });
    page.loadFinished.connect([&](const LoadResult&) {
        ++finishes;
        if (throwing) throw std::runtime_error("finish");
    });
    page.selectionMessage.connect([&](const json::Json&) {
        if (throwing) throw std::runtime_error("selection");
    });
    page.load(server_.url("/a"));
    // stateChanged fires several times in a load, so at least three messages are awaited along
    // with the one finish.
    ASSERT_TRUE(runUntil([&] { return finishes == 1 && caught.messages().size() >= 3; }));
    // Each handler's message must appear somewhere among those caught, in whatever order.
    for (const char* what : {"state", "finish", "selection"})
        EXPECT_NE(std::find(caught.messages().begin(), caught.messages().end(), what),
                  caught.messages().end())
            << what;

    throwing = false;
    page.load(server_.url("/b"));
    // A second load after the throwing ones must still finish and report its title.
    EXPECT_TRUE(runUntil([&] { return finishes == 2 && page.state().title == "B"; }));
}

TEST_F(WebKitTabTest, ALoadStillRunningWhenItsTimerFiresIsStopped) {
    server_.hang("/never");
    // A load timeout of one millisecond against a route that never answers.
    WebKitPage never(store_.networkSession(Profile::privateProfile()), nullptr, std::chrono::milliseconds(1));
    std::optional<LoadResult> result;
    never.loadFinished.connect([&](const LoadResult& r) { result = r; });
    never.load(server_.url("/never"));
    // The timer must end the load as failed and leave the page no longer loading.
    ASSERT_TRUE(runUntil([&] { return result.has_value() && !never.state().isLoading; }));
    EXPECT_FALSE(result->ok);
}

}  // namespace
}  // namespace nuvex

namespace nuvex {
namespace {

// The environment's tabs are real tabs: page scripts installed, extraction answers in our world.
TEST_F(WebKitTabTest, EnvironmentTabsCarryThePageScripts) {
    // Sets the variable named by kOverrideVariable to the resource folder under the build tree's
    // bin directory, so the environment finds its page scripts.
    env_.set(ResourceBundle::kOverrideVariable,
             (std::filesystem::path(NUVEX_TEST_BINARY_DIR) / "bin" / std::string(ResourceBundle::kFolderName))
                 .string());
    page("/article",
         "<html><head><title>Maps</title></head><body><article><h1>Maps</h1>"
         "<p>Cartography is the study and practice of making and using maps. It combines science, "
         "aesthetics and technique to model reality in ways that communicate spatial information."
         "</p></article></body></html>");
    AppEnvironment env(root_ / "env");
    // The tab manager uses the environment's own tab services on the private profile, with no
    // history.
    auto m = std::make_unique<TabManager>(Profile::privateProfile(), nullptr, env.tabServices());
    Tab& tab = m->newTab(server_.url("/article"), Select::yes);
    ASSERT_TRUE(runUntil([&] { return loaded(tab, server_.url("/article")); }));

    std::optional<ExtractionOutcome> outcome;
    // Runs extraction in "auto" mode; the outcome is either a PageContext or a
    // ContentExtractionError.
    ContentExtractor::extract(tab.page().webView(), "auto",
                              [&](ExtractionOutcome o) { outcome = std::move(o); });
    ASSERT_TRUE(runUntil([&] { return outcome.has_value(); }));
    // On failure the error's description is printed, which std::get can reach only because the
    // alternative is not PageContext.
    ASSERT_TRUE(std::holds_alternative<PageContext>(*outcome))
        << std::get<ContentExtractionError>(*outcome).description();
    EXPECT_EQ(std::get<PageContext>(*outcome).title, "Maps");
}

}  // namespace
}  // namespace nuvex
