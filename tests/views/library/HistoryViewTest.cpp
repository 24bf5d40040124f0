#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "design/ThemeEngine.h"
#include "features/HistoryService.h"
#include "support/FakeModel.h"
#include "support/FakeProvider.h"
#include "support/MainLoop.h"
#include "support/ManualClock.h"
#include "support/TempHome.h"
#include "support/ui/Gtk.h"
#include "support/ui/PointerClick.h"
#include "support/ui/WindowCapture.h"
#include "viewmodels/AISidebarController.h"
#include "views/ThemeStyle.h"
#include "views/library/HistoryView.h"

namespace nuvex {
namespace {

using test::FakeProvider;
using test::FakeReply;
using test::runUntil;
using test::ScriptStep;

// Thursday 2026-12-10, 16:30 in Paris.
constexpr double kNow = 1796916600;

class HistoryViewTest : public test::TempHomeTest {
protected:
    void SetUp() override { test::ensureGtk(); }
    void TearDown() override {
        if (window) window->close();
        window.reset();
        test::drainMainContext();
        history.flush();
        theme.flush();
    }

    void seed() {
        history.modifyEntries([](std::vector<HistoryEntry>& entries) {
            auto add = [&](const char* url, const char* title, double secondsAgo) {
                entries.push_back({Uuid::random(), url, title, Date::fromUnix(kNow - secondsAgo), 1});
            };
            add("https://maps.example/world", "A long read about maps <i>and</i> atlases", 120);
            add("https://news.example/today", "Morning news", 3 * 3600);
            add("about:blank", "Blank page", 20 * 3600);
            add("https://docs.example/guide", "The guide", 3 * 86400);
        });
    }
    HistoryView& show() {
        HistorySheet::AISources sources;
        sources.model = [this] { return chosen; };
        sources.apiKey = [this](ProviderID) {
            return key ? Result<std::string>(*key) : Result<std::string>::failure("none");
        };
        window = std::make_unique<Gtk::Window>();
        window->add_css_class("nuvex-sheet");
        view = Gtk::make_managed<HistoryView>(
            history, std::move(sources), [this](const std::string& url) { opened.push_back(url); },
            [this] { ++dismissed; });
        window->set_child(*view);
        EXPECT_TRUE(test::showAndSettle(*window, 660, 620));
        return *view;
    }
    void capture(const std::string& name) {
        for (int i = 0; i < 3; ++i) test::waitForPaint(*window);
        EXPECT_FALSE(test::captureWindow(*window, name).empty());
    }
    std::string answerText() { return view->answerView().get_buffer()->get_text(); }

    test::ManualClock clock{Date::fromUnix(kNow)};
    HistoryService history{dataHome() / "history.json", LocalTime{clock.clock(), "Europe/Paris", "en_US"}};
    ThemeEngine theme{dataHome(), Profile::defaultProfile()};
    ThemeStyle style{theme};
    FakeProvider fake;
    AIModel model = test::fakeModel(fake);
    std::optional<AIModel> chosen = model;
    std::optional<std::string> key = "sk-test";
    std::unique_ptr<Gtk::Window> window;
    HistoryView* view = nullptr;
    std::vector<std::string> opened;
    int dismissed = 0;
};

TEST_F(HistoryViewTest, ShowsDaysAndEntriesAsPlainTextAndTheEmptyTextOnlyForAnEmptyHistory) {
    seed();
    auto& v = show();
    ASSERT_EQ(v.list().count(), 7u);
    ASSERT_NE(v.row(0), nullptr);
    EXPECT_EQ(v.row(0)->dayLabel().get_text().raw(), "Today");
    EXPECT_TRUE(v.row(0)->dayLabel().get_visible());
    EXPECT_FALSE(v.row(0)->entry().get_mapped());
    HistoryRow* maps = v.row(1);
    EXPECT_EQ(maps->title().get_text().raw(), "A long read about maps <i>and</i> atlases");
    EXPECT_FALSE(maps->title().get_use_markup());
    EXPECT_EQ(maps->site().get_text().raw(), "maps.example");
    EXPECT_EQ(maps->when().get_text().raw(), "2 min. ago");
    EXPECT_EQ(v.row(3)->dayLabel().get_text().raw(), "Yesterday");
    EXPECT_EQ(v.row(4)->site().get_text().raw(), "about:blank");
    EXPECT_EQ(v.row(5)->dayLabel().get_text().raw(), "Dec 7, 2026");
    EXPECT_FALSE(v.emptyText().get_visible());
    EXPECT_FALSE(v.answerPane().get_visible());
    EXPECT_EQ(v.modelNote().get_text().raw(), "Model: Fake Model (OpenAI)");
    EXPECT_EQ(v.askButton().get_label(), "Ask");
    capture("history-sheet");

    v.searchField().set_text("no page has this");
    EXPECT_EQ(v.list().count(), 0u);
    EXPECT_FALSE(v.emptyText().get_visible());
    v.activate_action("history.clear-today");
    v.searchField().set_text("");
    EXPECT_EQ(history.entries().size(), 2u);
    v.activate_action("history.clear-all");
    EXPECT_TRUE(history.entries().empty());
    EXPECT_EQ(v.list().count(), 0u);
    EXPECT_TRUE(v.emptyText().get_visible());
    EXPECT_EQ(v.emptyText().get_text().raw(), "No history yet");
    capture("history-sheet-empty");
}

TEST_F(HistoryViewTest, TheDeleteButtonNeverOpensAndTheRestOfTheRowOpensAndCloses) {
    seed();
    auto& v = show();
    HistoryRow* row = v.row(2);
    ASSERT_NE(row, nullptr);
    double x = 0;
    double y = 0;
    ASSERT_TRUE(test::centreIn(row->deleteButton(), row->entry(), x, y));
    ASSERT_EQ(test::pointerClickAt(row->entry(), x, y), 1);
    EXPECT_TRUE(opened.empty());
    test::click(row->deleteButton());
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(dismissed, 0);
    EXPECT_EQ(history.entries().size(), 3u);
    EXPECT_EQ(history.entries()[1].url, "about:blank");

    ASSERT_TRUE(test::waitForPaint(*window));  // the list lays its rows out again
    row = v.row(1);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(test::centreIn(row->site(), row->entry(), x, y));
    ASSERT_EQ(test::pointerClickAt(row->entry(), x, y), 1) << x << "," << y;
    EXPECT_EQ(opened, std::vector<std::string>{"https://maps.example/world"});
    EXPECT_EQ(dismissed, 1);

    // A header is not an entry: clicking or activating one opens nothing; Return on an entry opens it.
    test::pointerClickAt(v.row(0)->entry(), 1, 1);
    g_signal_emit_by_name(v.list().listView().gobj(), "activate", 0u);
    EXPECT_EQ(opened.size(), 1u);
    g_signal_emit_by_name(v.list().listView().gobj(), "activate", 5u);
    EXPECT_EQ(opened.back(), "https://docs.example/guide");
    EXPECT_EQ(dismissed, 2);
}

TEST_F(HistoryViewTest, TheAskBarStreamsStopsAndSaysWhyAQuestionCannotGo) {
    seed();
    auto& v = show();
    fake.enqueue(FakeReply::eventStream(
        {ScriptStep::send(test::chatDelta("You read about maps ")),
         ScriptStep::send(test::chatDelta("on maps.example.")),
         ScriptStep::holdUntilClientLeaves()}));
    v.askField().set_text("the article about maps");
    test::click(v.askButton());
    ASSERT_TRUE(runUntil([&] { return answerText() == "You read about maps on maps.example."; }));
    EXPECT_TRUE(v.answerPane().get_visible());
    EXPECT_EQ(v.askButton().get_label(), "Stop");
    EXPECT_TRUE(v.askButton().has_css_class("nuvex-stop"));
    capture("history-sheet-answer");

    test::click(v.askButton());
    EXPECT_TRUE(fake.waitForDisconnects(1));
    test::drainMainContext();
    EXPECT_EQ(v.askButton().get_label(), "Ask");
    EXPECT_EQ(answerText(), "You read about maps on maps.example.");
    EXPECT_EQ(v.askField().get_text().raw(), "the article about maps");

    key.reset();
    test::pressReturn(v.askField());
    EXPECT_EQ(answerText(), AISidebarController::missingKeyText(ProviderID::openai));
    EXPECT_TRUE(v.answerView().has_css_class("nuvex-error"));
    EXPECT_EQ(v.askField().get_text().raw(), "the article about maps");
    capture("history-sheet-no-key");

    chosen.reset();
    test::click(v.askButton());
    EXPECT_EQ(answerText(), "No AI model available.");
    EXPECT_EQ(fake.requestCount(), 1u);
}

}  // namespace
}  // namespace nuvex
