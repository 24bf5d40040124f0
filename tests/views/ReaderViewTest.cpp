#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <gtkmm/window.h>

#include <memory>
#include <string>

#include "RealPageWindow.h"
#include "TabsFixture.h"
#include "ai/AIService.h"
#include "app/WindowState.h"
#include "providers/OpenAICompatibleClient.h"
#include "services/SecureKeyStore.h"
#include "support/FakeProvider.h"
#include "util/Json.h"
#include "viewmodels/AISidebarController.h"
#include "views/MaxWidthBin.h"
#include "views/browser/FindBarView.h"
#include "views/browser/ReaderView.h"

namespace nuvex {
namespace {

using test::FakeProvider;
using test::FakeReply;
using test::runUntil;
using test::ScriptStep;

std::string articlePage(const std::string& title, const std::string& author, const std::string& text) {
    std::string paragraphs;
    for (int i = 0; i < 6; ++i)
        paragraphs += "<p>" + text + " This is paragraph " + std::to_string(i + 1) +
                      " of a story long enough for a reader to keep, with a few more words in it.</p>";
    return "<html lang='en'><head><title>" + title + "</title><meta name='author' content='" + author +
           "'></head><body><nav><a href='/'>Home</a></nav><article><h1>" + title + "</h1><h2>Where they live</h2>" +
           paragraphs + "<p><strong>Bold words</strong> stay as typed.</p></article></body></html>";
}

std::string bufferText(Gtk::TextView& view) {
    return view.get_buffer()->get_text();
}

// The reader in real windows over real pages with the real extraction; its summaries go to the
// loopback provider.
class ReaderViewTest : public test::RealPageWindow {
protected:
    ReaderViewTest() {
        server.route("/otters", {200, "text/html; charset=utf-8",
                                 articlePage("Otters at play", "Ada Brook",
                                             "Otters hold hands while they sleep so that they do not drift apart.")});
        server.route("/herons", {200, "text/html; charset=utf-8",
                                 articlePage("Herons at dawn", "Bo Reed",
                                             "Herons stand still in the shallows until a fish comes close.")});
        // An image document has no article in it.
        server.route("/drawing.svg",
                     {200, "image/svg+xml",
                      "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='40'><rect width='40' height='40'/></svg>"});
    }

    // The reader's runners reach the fake through the Chat Completions client.
    ReaderView::RunnerFactory fakeRunners() {
        return [this](AIService::HeldKeys heldKeys) {
            return std::make_unique<AIService>(
                [this](const AIModel& model) {
                    return std::unique_ptr<ProviderClient>(
                        std::make_unique<OpenAICompatibleClient>(model.provider, fake.baseURL("/v1")));
                },
                std::move(heldKeys));
        };
    }
    BrowserWindowView& openWithReader() {
        WindowSlots slots = WindowSlots::standard();
        slots.readerView = ReaderView::factory(fakeRunners());
        return open(std::move(slots));
    }
    ReaderView& showReader(BrowserWindowView& view) {
        view.windowState().showReader.set(true);
        auto* reader = dynamic_cast<ReaderView*>(view.content());
        EXPECT_NE(reader, nullptr);
        return *reader;
    }
    bool showsArticle(ReaderView& reader, const std::string& title) {
        return runUntil([&] {
            return reader.showing() == ReaderView::Showing::article && std::string(reader.titleLabel().get_text()) == title;
        });
    }
    // A window whose reader shows the otters' article, and its find bar (null when either is missing).
    std::pair<ReaderView*, FindBarView*> findBarOverArticle() {
        BrowserWindowView& view = openWithReader();
        loadFromAddressBar(view, server.url("/otters"));
        ReaderView& reader = showReader(view);
        if (!showsArticle(reader, "Otters at play")) return {&reader, nullptr};
        view.windowState().showFindBar.set(true);
        return {&reader, dynamic_cast<FindBarView*>(view.findBar())};
    }
    // A key for OpenAI in the vault and its first model chosen for the reader's class of work.
    AIModel useOpenAI(bool withKey = true) {
        if (withKey)
            SecureKeyStore(appDataDir() / "vault.kv").saveKeys({{"openai", "sk-test-key-0123456789"}});
        const AIModel model = env->catalog().models(ProviderID::openai).front();
        env->actionModels().choose(AIActionClass::standard, ModelSelection{model.provider, model.id});
        return model;
    }
    // A streamed answer that waits at `gate` before its first piece.
    static FakeReply gatedStream(const std::vector<std::string>& pieces, const std::string& gate) {
        FakeReply reply = FakeReply::chatStream(pieces);
        reply.script.insert(reply.script.begin(), ScriptStep::waitForGate(gate));
        return reply;
    }

    FakeProvider fake;
};

TEST_F(ReaderViewTest, ShowsLoadingThenTheArticleThenTheErrorOfAPageWithoutOne) {
    BrowserWindowView& view = openWithReader();
    loadFromAddressBar(view, server.url("/otters"));
    ReaderView& reader = showReader(view);
    EXPECT_EQ(reader.showing(), ReaderView::Showing::loading) << "the page is read after the view appears";

    ASSERT_TRUE(showsArticle(reader, "Otters at play"));
    EXPECT_TRUE(reader.bylineLabel().get_visible());
    EXPECT_EQ(std::string(reader.bylineLabel().get_text()), "Ada Brook");
    const std::string body = bufferText(reader.bodyView());
    EXPECT_NE(body.find("## Where they live"), std::string::npos) << "Markdown marks show as typed";
    EXPECT_NE(body.find("**Bold words**"), std::string::npos);
    EXPECT_NE(body.find("Otters hold hands"), std::string::npos);
    EXPECT_TRUE(reader.titleLabel().get_selectable());
    EXPECT_TRUE(reader.summarizeButton().get_visible());
    EXPECT_FALSE(reader.summaryView().get_visible());
    EXPECT_FALSE(reader.summarizingLabel().get_visible());
    // The column is 720 px wide and centred in the wider window.
    ASSERT_TRUE(test::waitForPaint(*window));
    EXPECT_EQ(reader.column().get_width(), ReaderView::kMaxWidth);
    double x = 0, y = 0;
    reader.column().translate_coordinates(reader, 0, 0, x, y);
    EXPECT_NEAR(x, (reader.get_width() - ReaderView::kMaxWidth) / 2.0, 20.0);
    captureWhenPainted(nullptr, "reader-article");

    loadFromAddressBar(view, server.url("/drawing.svg"));
    ASSERT_TRUE(runUntil([&] { return reader.showing() == ReaderView::Showing::error; }));
    EXPECT_EQ(std::string(reader.errorLabel().get_text()), ReaderView::kExtractionFailed);
    EXPECT_FALSE(reader.article().has_value()) << "no card and no old article on the error";
    captureWhenPainted(nullptr, "reader-error");

    // A page that could not be loaded shows the browser's explanation under its address: that is
    // no article of the site, and its text is never offered as one.
    const std::string refused = "http://127.0.0.1:" + std::to_string(test::unusedLoopbackPort()) + "/gone";
    loadFromAddressBar(view, server.url("/otters"));
    ASSERT_TRUE(showsArticle(reader, "Otters at play"));
    loadFromAddressBar(view, refused);
    ASSERT_TRUE(runUntil([&] { return reader.showing() == ReaderView::Showing::error; }));
    EXPECT_FALSE(reader.article().has_value());
}

// A picture whose server never answers keeps the page loading for ever; its text is there all the
// same, and the reader reads it without waiting for the picture or for Stop.
TEST_F(ReaderViewTest, APageIsReadOnceItsTextIsThereThoughAPictureNeverArrives) {
    server.hang("/never.png");
    server.route("/slow-picture",
                 {200, "text/html; charset=utf-8",
                  articlePage("Kingfishers", "Cy Lake",
                              "Kingfishers dive from a branch. <img src='/never.png' width='320' height='200'>")});
    BrowserWindowView& view = openWithReader();
    Tab& tab = *view.tabManager().activeTab();
    ASSERT_TRUE(runUntil([&] { return tab.url.get().has_value() && !tab.isLoading.get(); }));
    view.toolbar()->omnibox().field().set_text(server.url("/slow-picture"));
    test::pressReturn(view.toolbar()->omnibox().field());
    ASSERT_TRUE(runUntil([&] { return tab.url.get() == server.url("/slow-picture"); }));
    ReaderView& reader = showReader(view);

    ASSERT_TRUE(showsArticle(reader, "Kingfishers"));
    EXPECT_NE(bufferText(reader.bodyView()).find("Kingfishers dive from a branch."), std::string::npos);
    EXPECT_GE(server.requestCount("/never.png"), 1);
    EXPECT_TRUE(tab.page().state().isLoading) << "the picture is still on its way";
    EXPECT_TRUE(reader.summarizeButton().get_visible());
    captureWhenPainted(nullptr, "reader-picture-never-arrives");
}

TEST_F(ReaderViewTest, TheSummaryCardStreamsTheStandardModelsAnswer) {
    const AIModel model = useOpenAI();
    fake.enqueue(gatedStream({"Otters ", "hold hands."}, "first"));
    BrowserWindowView& view = openWithReader();
    loadFromAddressBar(view, server.url("/otters"));
    ReaderView& reader = showReader(view);
    ASSERT_TRUE(showsArticle(reader, "Otters at play"));
    EXPECT_EQ(std::string(reader.modelLabel().get_text()), "Model: " + model.displayName + " (OpenAI)")
        << "the card names who receives the article";
    AIService& tabRunner = view.tabManager().activeTab()->ai();

    test::click(reader.summarizeButton());
    EXPECT_TRUE(reader.runner().isStreaming());
    EXPECT_FALSE(reader.summarizeButton().get_visible());
    EXPECT_TRUE(reader.summarizingLabel().get_visible());
    EXPECT_EQ(std::string(reader.summarizingLabel().get_text()), "Summarizing\u2026");
    ASSERT_TRUE(fake.waitUntilAtGate("first"));
    captureWhenPainted(nullptr, "reader-summarizing");

    fake.openGate("first");
    ASSERT_TRUE(runUntil([&] { return !reader.runner().isStreaming(); }));
    EXPECT_EQ(bufferText(reader.summaryView()), "Otters hold hands.");
    EXPECT_TRUE(reader.summaryView().get_visible());
    EXPECT_FALSE(reader.summarizingLabel().get_visible());
    EXPECT_FALSE(reader.summarizeButton().get_visible()) << "an answer keeps the button away";
    EXPECT_FALSE(reader.cardError().has_value());
    EXPECT_TRUE(tabRunner.output().empty()) << "the reader runs on its own runner, not the tab's";

    ASSERT_EQ(fake.requestCount(), 1u);
    const auto request = json::Json::parse(fake.requests()[0].body);
    EXPECT_EQ(request.at("model").get<std::string>(), model.id);
    EXPECT_NE(request.dump().find("Otters hold hands while they sleep"), std::string::npos);
    captureWhenPainted(nullptr, "reader-summary");
}

// The card is as tall as its summary from the first frame that shows it, and grows as the stream
// appends: one line opens a one-line card, and a long answer is never cut off.
TEST_F(ReaderViewTest, TheSummaryCardGrowsWithItsText) {
    useOpenAI();
    std::string longer;
    for (int i = 1; i <= 4; ++i)
        longer += "\n\nParagraph " + std::to_string(i) +
                  " of the summary says a little more about otters, long enough to wrap across the card at least once.";
    FakeReply reply = FakeReply::chatStream({"Otters hold hands.", longer});
    reply.script.insert(reply.script.begin() + 1, ScriptStep::waitForGate("more"));
    fake.enqueue(reply);
    BrowserWindowView& view = openWithReader();
    loadFromAddressBar(view, server.url("/otters"));
    ReaderView& reader = showReader(view);
    ASSERT_TRUE(showsArticle(reader, "Otters at play"));
    Gtk::TextView& summary = reader.summaryView();
    // The height the view's own layout gives its text, and that of one line.
    const auto textHeight = [&] {
        int y = 0, height = 0;
        summary.get_line_yrange(summary.get_buffer()->end(), y, height);
        return y + height;
    };

    test::click(reader.summarizeButton());
    ASSERT_TRUE(fake.waitUntilAtGate("more"));
    ASSERT_TRUE(runUntil([&] { return reader.runner().output() == "Otters hold hands."; }));
    ASSERT_TRUE(test::waitForPaint(*window));
    const int oneLine = summary.get_height();
    EXPECT_GT(oneLine, 0);
    EXPECT_EQ(summary.get_buffer()->get_line_count(), 1);
    EXPECT_LE(oneLine, textHeight() + 2) << "one line opens a one-line card";
    EXPECT_GE(oneLine, textHeight() - 2);
    captureWhenPainted(nullptr, "reader-summary-one-line");

    fake.openGate("more");
    ASSERT_TRUE(runUntil([&] { return !reader.runner().isStreaming(); }));
    ASSERT_TRUE(test::waitForPaint(*window));
    const int grown = summary.get_height();
    EXPECT_GT(grown, 6 * oneLine) << "the card grew with the paragraphs";
    EXPECT_GE(grown, textHeight() - 2) << "nothing is cut off";
    EXPECT_LE(grown, textHeight() + oneLine) << "and nothing left empty";
    captureWhenPainted(nullptr, "reader-summary-grown");
}

// A run that breaks off leaves what it wrote and says why, and the user can run it again.
TEST_F(ReaderViewTest, AfterAFailedRunSummarizeComesBackBesideThePartialTextAndTheError) {
    useOpenAI();
    FakeReply broken = FakeReply::chatStream({"Otters hold"});
    broken.script.resize(1);  // the first piece, then the connection goes
    broken.script.push_back(ScriptStep::cut());
    fake.enqueue(broken);
    fake.enqueue(FakeReply::chatStream({"Otters hold hands."}));
    BrowserWindowView& view = openWithReader();
    loadFromAddressBar(view, server.url("/otters"));
    ReaderView& reader = showReader(view);
    ASSERT_TRUE(showsArticle(reader, "Otters at play"));

    test::click(reader.summarizeButton());
    ASSERT_TRUE(runUntil([&] { return !reader.runner().isStreaming() && reader.cardError().has_value(); }));
    EXPECT_EQ(bufferText(reader.summaryView()), "Otters hold");
    EXPECT_TRUE(reader.summaryView().get_visible());
    EXPECT_TRUE(reader.cardErrorLabel().get_mapped());
    EXPECT_TRUE(reader.summarizeButton().get_visible()) << "the user can try again";
    captureWhenPainted(nullptr, "reader-summary-failed");

    test::click(reader.summarizeButton());
    ASSERT_TRUE(runUntil([&] { return !reader.runner().isStreaming() && fake.requestCount() == 2; }));
    EXPECT_EQ(bufferText(reader.summaryView()), "Otters hold hands.");
    EXPECT_FALSE(reader.cardError().has_value());
    EXPECT_FALSE(reader.summarizeButton().get_visible()) << "a whole answer keeps the button away";
}

// A summary that repeats a key, the request's own or another one of the vault's, shows
// "[redacted]" in the card, also when the key comes in two pieces.
TEST_F(ReaderViewTest, ASummaryRepeatingAKeyShowsItRedacted) {
    useOpenAI();
    SecureKeyStore(appDataDir() / "vault.kv")
        .saveKeys({{"openai", "sk-test-openai-5e8d1c2b"}, {"anthropic", "sk-ant-77aa88bb99cc00dd"}});
    fake.enqueue(
        FakeReply::chatStream({"Keys: sk-ant-77aa", "88bb99cc00dd and sk-test-open", "ai-5e8d1c2b."}));
    BrowserWindowView& view = openWithReader();
    loadFromAddressBar(view, server.url("/otters"));
    ReaderView& reader = showReader(view);
    ASSERT_TRUE(showsArticle(reader, "Otters at play"));

    test::click(reader.summarizeButton());
    ASSERT_TRUE(runUntil([&] { return fake.requestCount() == 1 && !reader.runner().isStreaming(); }));
    test::drainMainContext();
    EXPECT_EQ(fake.requests()[0].header("Authorization"), "Bearer sk-test-openai-5e8d1c2b");
    EXPECT_EQ(bufferText(reader.summaryView()), "Keys: [redacted] and [redacted].");
    EXPECT_FALSE(reader.cardError().has_value());
    captureWhenPainted(nullptr, "reader-summary-key-redacted");
}

TEST_F(ReaderViewTest, WhatKeepsASummaryFromRunningShowsInTheCardInTheDangerColour) {
    struct Case {
        const char* name;
        bool key;
        std::optional<FakeReply> reply;
        std::function<std::string(const AIModel&)> text;
    };
    const std::vector<Case> cases = {
        {"no key", false, std::nullopt,
         [](const AIModel& m) { return AISidebarController::missingKeyText(m.provider); }},
        // A failure during the run shows the runner's own text, the one the AI panel shows.
        {"refused key", true, FakeReply::text(401, R"({"error":{"message":"bad key"}})", "application/json"),
         nullptr},
        {"server failure", true, FakeReply::text(500, "overloaded"), nullptr},
        // The key the request carried is never shown, even when the provider quotes it.
        {"server failure quoting the key", true,
         FakeReply::json(R"({"error":{"message":"Incorrect API key provided: sk-test-key-0123456789"}})",
                         500),
         [](const AIModel&) {
             return std::string("OpenAI server error (500): Incorrect API key provided: [redacted].");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(appDataDir() / "vault.kv");
        const AIModel model = useOpenAI(c.key);
        if (c.reply) fake.enqueue(*c.reply);
        const std::size_t before = fake.requestCount();
        BrowserWindowView& view = openWithReader();
        loadFromAddressBar(view, server.url("/otters"));
        ReaderView& reader = showReader(view);
        ASSERT_TRUE(showsArticle(reader, "Otters at play"));

        test::click(reader.summarizeButton());
        ASSERT_TRUE(runUntil([&] { return reader.cardError().has_value() && !reader.runner().isStreaming(); }));
        const std::string expected = c.text ? c.text(model) : reader.runner().errorText().value_or("");
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(*reader.cardError(), expected);
        EXPECT_EQ(std::string(reader.cardErrorLabel().get_text()), expected);
        EXPECT_TRUE(reader.cardErrorLabel().get_mapped());
        const Gdk::RGBA shown = reader.cardErrorLabel().get_style_context()->get_color();
        const std::uint32_t danger = theme.theme().palette.danger;
        EXPECT_NEAR(shown.get_red(), ((danger >> 16) & 0xFF) / 255.0, 0.002);
        EXPECT_NEAR(shown.get_green(), ((danger >> 8) & 0xFF) / 255.0, 0.002);
        EXPECT_NEAR(shown.get_blue(), (danger & 0xFF) / 255.0, 0.002);
        EXPECT_EQ(fake.requestCount(), before + (c.reply ? 1u : 0u));
        EXPECT_TRUE(reader.summarizeButton().get_visible()) << "the user can try again";
        if (!c.reply) captureWhenPainted(nullptr, "reader-summary-no-key");
        window->close();
        window.reset();
        test::drainMainContext();
    }
}

TEST_F(ReaderViewTest, NavigatingShowsTheNewPageAndNeverTheOldArticleOrSummary) {
    useOpenAI();
    BrowserWindowView& view = openWithReader();
    loadFromAddressBar(view, server.url("/otters"));
    ReaderView& reader = showReader(view);
    ASSERT_TRUE(showsArticle(reader, "Otters at play"));
    test::click(reader.summarizeButton());
    ASSERT_TRUE(runUntil([&] { return !reader.runner().isStreaming() && !reader.runner().output().empty(); }));

    // Once the navigation starts, every article the reader holds belongs to the new page.
    std::vector<std::string> titlesShown;
    bool started = false;
    Tab& tab = *view.tabManager().activeTab();
    ScopedConnection onStart = tab.page().loadStarted.connect([&] {
        started = true;
        EXPECT_FALSE(reader.article().has_value());
        EXPECT_TRUE(reader.runner().output().empty());
    });
    ScopedConnection watch = tab.page().stateChanged.connect([&] {
        if (started && reader.article()) titlesShown.push_back(reader.article()->title);
    });
    view.toolbar()->omnibox().field().set_text(server.url("/herons"));
    test::pressReturn(view.toolbar()->omnibox().field());
    ASSERT_TRUE(showsArticle(reader, "Herons at dawn"));
    for (const auto& title : titlesShown) EXPECT_EQ(title, "Herons at dawn");
    EXPECT_TRUE(reader.runner().output().empty()) << "the old page's summary went with it";
    EXPECT_TRUE(reader.summarizeButton().get_visible());
    EXPECT_EQ(std::string(reader.bylineLabel().get_text()), "Bo Reed");
}

TEST_F(ReaderViewTest, AReaderFollowsItsWindowsActiveTabAndWaitsForItsPage) {
    BrowserWindowView& view = openWithReader();
    loadFromAddressBar(view, server.url("/otters"));
    TabManager& tabs = view.tabManager();
    const Uuid first = tabs.activeTab()->id();

    // One reader, kept on screen in a window of its own while the browser window switches tabs.
    Gtk::Window other;
    auto* reader = Gtk::make_managed<ReaderView>(tabs, *tabs.activeTab(), *env, theme, fakeRunners());
    other.set_child(*reader);
    ASSERT_TRUE(test::showAndSettle(other, 900, 700));
    ASSERT_TRUE(showsArticle(*reader, "Otters at play"));

    tabs.newTab(server.url("/herons"), Select::yes);
    EXPECT_FALSE(reader->article().has_value()) << "the old tab's article is gone at once";
    ASSERT_TRUE(showsArticle(*reader, "Herons at dawn"));

    // The first tab gives up its page while inactive; it is read only once it has loaded again.
    tabs.tab(first)->suspend();
    ASSERT_TRUE(tabs.tab(first)->isSuspended.get());
    tabs.selectTab(first);
    EXPECT_EQ(reader->showing(), ReaderView::Showing::loading);
    ASSERT_TRUE(showsArticle(*reader, "Otters at play"));
    EXPECT_FALSE(tabs.tab(first)->isSuspended.get());
    other.unset_child();
    other.close();
}

// In reading mode the page is hidden, so the find bar finds in the article the user sees.
TEST_F(ReaderViewTest, TheFindBarFindsInTheArticleWhileTheReaderIsShown) {
    auto [readerShown, bar] = findBarOverArticle();
    ASSERT_NE(bar, nullptr);
    ReaderView& reader = *readerShown;
    auto buffer = reader.bodyView().get_buffer();
    const auto selected = [&] {
        Gtk::TextIter start, end;
        if (!buffer->get_selection_bounds(start, end)) return std::pair<std::string, int>{"", -1};
        return std::pair<std::string, int>{std::string(buffer->get_text(start, end)), start.get_offset()};
    };
    const std::string body = bufferText(reader.bodyView());

    // Typing finds as it goes, in any case, from the first match on.
    bar->field().set_text("PARA");
    bar->field().set_text("PARAGRAPH 5");
    EXPECT_FALSE(bar->noMatch());
    EXPECT_EQ(selected().first, "paragraph 5");
    EXPECT_EQ(selected().second, static_cast<int>(g_utf8_pointer_to_offset(body.c_str(), body.c_str() + body.find("paragraph 5"))));

    // The arrows step between matches and wrap around the article.
    bar->field().set_text("otters");
    const int first = selected().second;
    test::click(bar->nextButton());
    EXPECT_GT(selected().second, first);
    test::click(bar->previousButton());
    EXPECT_EQ(selected().second, first);
    test::click(bar->previousButton());
    EXPECT_GT(selected().second, first) << "before the first match wraps to the last";

    bar->field().set_text("walrus");
    EXPECT_TRUE(bar->noMatch());
    EXPECT_TRUE(bar->field().has_css_class("nuvex-no-match"));
    bar->field().set_text("");
    EXPECT_FALSE(bar->noMatch());
    EXPECT_EQ(selected().first, "");
}

// Closing the find bar over the reader hands the keyboard to the article's text, where the arrow
// keys scroll, and never selects the title as a whole (what a label given the focus does).
TEST_F(ReaderViewTest, ClosingTheFindBarGivesTheKeyboardToTheArticle) {
    auto [readerShown, bar] = findBarOverArticle();
    ASSERT_NE(bar, nullptr);
    ReaderView& reader = *readerShown;
    ASSERT_TRUE(test::waitForPaint(*window));
    bar->field().grab_focus();
    bar->field().set_text("sleep");

    EXPECT_TRUE(bar->handleKey(GDK_KEY_Escape));
    ASSERT_TRUE(runUntil([&] { return window->view().findBar() == nullptr; }));
    ASSERT_TRUE(test::waitForPaint(*window));
    int start = 0, end = 0;
    EXPECT_FALSE(reader.titleLabel().get_selection_bounds(start, end) && start != end) << "the title came up selected";
    Gtk::Widget* focus = window->get_focus();
    EXPECT_EQ(focus, &reader.bodyView()) << (focus ? G_OBJECT_TYPE_NAME(focus->gobj()) : "nothing");
}

TEST_F(ReaderViewTest, AReaderThatGoesAwayMidStreamOrMidReadStopsCleanly) {
    useOpenAI();
    fake.enqueue(FakeReply::eventStream({ScriptStep::holdUntilClientLeaves()}));
    BrowserWindowView& view = openWithReader();
    loadFromAddressBar(view, server.url("/otters"));
    ReaderView& reader = showReader(view);
    ASSERT_TRUE(showsArticle(reader, "Otters at play"));
    test::click(reader.summarizeButton());
    ASSERT_TRUE(fake.waitForRequests(1));
    ASSERT_TRUE(reader.runner().isStreaming());

    view.windowState().showReader.set(false);
    EXPECT_NE(view.webContent(), nullptr);
    EXPECT_TRUE(runUntil([&] { return fake.disconnectCount() >= 1; })) << "the stream is closed with the reader";
    test::drainMainContext();

    // Gone before the page was read: the late answer finds nobody.
    view.windowState().showReader.set(true);
    view.windowState().showReader.set(false);
    view.windowState().showReader.set(true);
    auto* again = dynamic_cast<ReaderView*>(view.content());
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(showsArticle(*again, "Otters at play"));
    EXPECT_TRUE(again->runner().output().empty());
}

TEST_F(ReaderViewTest, TheTitleAndBodyFollowTheLayoutScale) {
    BrowserWindowView& view = openWithReader();
    loadFromAddressBar(view, server.url("/otters"));
    ReaderView& reader = showReader(view);
    ASSERT_TRUE(showsArticle(reader, "Otters at play"));
    auto sizeOf = [](Gtk::Widget& widget) {
        return widget.get_pango_context()->get_font_description().get_size();
    };
    const double title = sizeOf(reader.titleLabel()), body = sizeOf(reader.bodyView());
    const double error = sizeOf(reader.cardErrorLabel());
    EXPECT_NEAR(title / body, 30.0 / 17.0, 0.01);
    theme.updateLayout([](LayoutSettings& l) { l.uiScale = 1.25; });
    ASSERT_TRUE(test::waitForPaint(*window));
    EXPECT_NEAR(sizeOf(reader.titleLabel()) / title, 1.25, 0.01);
    EXPECT_NEAR(sizeOf(reader.bodyView()) / body, 1.25, 0.01);
    EXPECT_EQ(sizeOf(reader.cardErrorLabel()), error) << "the card's texts are not scaled";
}

// The reader over pages without an engine, whose loads the test moves step by step.
class ReaderOverFakePagesTest : public test::TabsFixture {
protected:
    std::shared_ptr<AppEnvironment> env = std::make_shared<AppEnvironment>(appDataDir());
    ThemeEngine theme{dataHome(), Profile::defaultProfile()};
};

TEST_F(ReaderOverFakePagesTest, APageIsReadOnlyOnceItHasFinishedLoadingAndATabWithoutAViewShowsTheError) {
    pages.autoCommit = false;
    auto tabs = makeTabs();
    Tab& tab = tabs->newTab("https://article.test/", Select::yes);
    queue.runAll();
    ReaderView reader(*tabs, tab, *env, theme);
    EXPECT_EQ(reader.showing(), ReaderView::Showing::loading);

    test::FakePage& page = pageOf(tab);
    page.loadStarted.emit();
    page.setState({"https://article.test/", "", 0.4, true, false, false});
    queue.runAll();
    EXPECT_EQ(reader.showing(), ReaderView::Showing::loading) << "a half-loaded page is not read";

    // Finished: it is read, and a page without an engine's view cannot be.
    page.commit("https://article.test/", "Article");
    EXPECT_EQ(reader.showing(), ReaderView::Showing::error);
    EXPECT_EQ(std::string(reader.errorLabel().get_text()), ReaderView::kExtractionFailed);

    // The next navigation starts over from loading.
    page.loadStarted.emit();
    EXPECT_EQ(reader.showing(), ReaderView::Showing::loading);
}

// A tab that settled on a blank document has no article, and says so instead of showing its
// spinner for ever.
TEST_F(ReaderOverFakePagesTest, ASettledBlankPageShowsTheError) {
    pages.autoCommit = false;
    auto tabs = makeTabs();
    for (const std::string address : {"about:blank", "about:srcdoc"}) {
        SCOPED_TRACE(address);
        Tab& tab = tabs->newTab(address, Select::yes);
        queue.runAll();
        ReaderView reader(*tabs, tab, *env, theme);
        test::FakePage& page = pageOf(tab);
        page.loadStarted.emit();
        EXPECT_EQ(reader.showing(), ReaderView::Showing::loading);
        page.commit(address, "");
        EXPECT_EQ(reader.showing(), ReaderView::Showing::error);
        EXPECT_EQ(std::string(reader.errorLabel().get_text()), ReaderView::kExtractionFailed);
    }
}

}  // namespace
}  // namespace nuvex
