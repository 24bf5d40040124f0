#include <giomm/menuattributeiter.h>
#include <glibmm/variant.h>
#include <gtest/gtest.h>
#include <gtkmm/popover.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "AISidebarViewFixture.h"
#include "support/FakeProvider.h"
#include "support/MainLoop.h"
#include "support/ui/WindowCapture.h"
#include "util/ScopedConnection.h"
#include "views/ai/AISidebarView.h"

namespace nuvex {
namespace {

using test::AISidebarViewTest;
using test::bufferText;
using test::FakeReply;
using test::runUntil;
using test::ScriptStep;

std::string oneEvent(const std::string& text) {
    return test::sse::data(R"({"choices":[{"index":0,"delta":{"content":")" + text + R"("}}]})");
}

TEST_F(AISidebarViewTest, AnIdlePanelShowsItsHeaderChipsHintAndComposer) {
    AISidebarView& view = show();
    EXPECT_EQ(view.get_width(), AISidebarView::kWidth);
    EXPECT_EQ(view.modelLabel().get_text(),
              "Fake_Model Large");
    for (const auto& item : AISidebarView::kChips) EXPECT_TRUE(view.chip(item.chip).get_sensitive());
    EXPECT_FALSE(view.stopButton().get_visible());
    EXPECT_TRUE(view.hintLabel().get_visible());
    EXPECT_EQ(std::string(view.hintLabel().get_text()), AISidebarView::kIdleHint);
    EXPECT_FALSE(view.answerView().get_visible());
    EXPECT_FALSE(view.noteRow().get_visible());
    EXPECT_FALSE(view.errorRow().get_visible());
    EXPECT_EQ(view.composer().get_placeholder_text(), "Ask a follow-up about this page\u2026");
    EXPECT_TRUE(view.sendButton().get_sensitive());
    capture("ai-panel-idle");
}

TEST_F(AISidebarViewTest, TheAnswerGrowsPieceByPieceWhileTheChipsWait) {
    fake.enqueue(FakeReply::eventStream(
        {ScriptStep::send(oneEvent("Streaming ")), ScriptStep::waitForGate("more"),
         ScriptStep::send(oneEvent("answer.")), ScriptStep::send(test::sse::data("[DONE]"))}));
    AISidebarView& view = show();
    test::click(view.chip(AISidebarView::Chip::summarize));
    ASSERT_TRUE(runUntil([&] { return tab->ai.isStreaming(); }));
    // Streaming, nothing received yet: neither the hint nor an answer.
    EXPECT_FALSE(view.hintLabel().get_visible());
    EXPECT_TRUE(view.stopButton().get_visible());
    for (const auto& item : AISidebarView::kChips) EXPECT_FALSE(view.chip(item.chip).get_sensitive());
    EXPECT_FALSE(view.sendButton().get_sensitive());
    EXPECT_TRUE(view.composer().get_sensitive()) << "the field stays editable";

    ASSERT_TRUE(runUntil([&] { return tab->ai.output() == "Streaming "; }));
    ASSERT_TRUE(test::waitForPaint(*window));
    // "Stop" shows whole beside the chips, never beyond the panel's edge.
    expectWholeInPanel(view, view.stopButton(), "Stop");
    EXPECT_TRUE(view.answerView().get_visible());
    EXPECT_EQ(bufferText(view.answerView()), "Streaming ");
    capture("ai-panel-streaming");
    fake.openGate("more");
    ASSERT_TRUE(runUntil([&] { return !tab->ai.isStreaming(); }));
    EXPECT_EQ(bufferText(view.answerView()), "Streaming answer.");
    EXPECT_FALSE(view.stopButton().get_visible());
    for (const auto& item : AISidebarView::kChips) EXPECT_TRUE(view.chip(item.chip).get_sensitive());
    capture("ai-panel-answer");

    // The next request clears the answer before its own text arrives.
    fake.enqueue(FakeReply::chatStream({"Second."}));
    test::click(view.chip(AISidebarView::Chip::keyPoints));
    ASSERT_TRUE(runUntil([&] { return tab->ai.output() == "Second." && !tab->ai.isStreaming(); }));
    EXPECT_EQ(bufferText(view.answerView()), "Second.");
}

TEST_F(AISidebarViewTest, StopKeepsThePartialAnswerAndTheErrorShowsAboveIt) {
    fake.enqueue(
        FakeReply::eventStream({ScriptStep::send(oneEvent("Partial")), ScriptStep::holdUntilClientLeaves()}));
    AISidebarView& view = show();
    test::click(view.chip(AISidebarView::Chip::translate));
    ASSERT_TRUE(runUntil([&] { return tab->ai.output() == "Partial"; }));
    test::click(view.stopButton());
    EXPECT_FALSE(tab->ai.isStreaming());
    EXPECT_EQ(bufferText(view.answerView()), "Partial");
    EXPECT_TRUE(view.chip(AISidebarView::Chip::summarize).get_sensitive());
    ASSERT_TRUE(fake.waitForDisconnects(1));

    // A run that fails after some text: the error row, then the partial text.
    fake.enqueue(
        FakeReply::eventStream({ScriptStep::send(oneEvent("Half an")),
                                ScriptStep::send(test::sse::data(R"({"error":{"message":"overloaded"}})"))}));
    test::click(view.chip(AISidebarView::Chip::summarize));
    ASSERT_TRUE(runUntil([&] { return tab->ai.errorText().has_value(); }));
    EXPECT_TRUE(view.errorRow().get_visible());
    EXPECT_EQ(std::string(view.errorLabel().get_text()), *tab->ai.errorText());
    EXPECT_EQ(bufferText(view.answerView()), "Half an");
    capture("ai-panel-error");
}

TEST_F(AISidebarViewTest, TheNoteShowsTheRunnersProgressBeforeThePanelsStatus) {
    AISidebarView& view = show();
    keys.keys.clear();
    test::click(view.chip(AISidebarView::Chip::compareTabs));
    EXPECT_TRUE(view.noteRow().get_visible());
    EXPECT_EQ(view.noteLabel().get_text(), "No API key for OpenAI. Add one with kelvo-nuvex --load-vault (OPENAI_API_KEY).");
    capture("ai-panel-status");

    // A long page is summarised section by section; the runner's note wins while it lasts.
    keys.keys[ProviderID::openai] = "sk-test";
    model.contextWindow = 2000;
    models.catalog = {model};
    std::string longText;
    for (int i = 0; i < 3000; ++i) longText += "word ";
    tab->answer = PageContext::baked("Long", "https://example.org/long", longText);
    fake.enqueue(FakeReply::eventStream({ScriptStep::holdUntilClientLeaves()}));
    test::click(view.chip(AISidebarView::Chip::summarize));
    ASSERT_TRUE(runUntil([&] { return tab->ai.statusNote().has_value(); }));
    EXPECT_EQ(std::string(view.noteLabel().get_text()), *tab->ai.statusNote());
    EXPECT_EQ(view.noteLabel().get_text().substr(0, 16), "Reading section ");
}

TEST_F(AISidebarViewTest, TheComposerSendsTrimmedQuestionsAndKeepsBlankOnes) {
    AISidebarView& view = show();
    view.composer().set_text("   ");
    test::pressReturn(view.composer());
    EXPECT_EQ(view.composer().get_text(), "   ");
    EXPECT_EQ(tab->extractions, 0);

    view.composer().set_text("  What is it about?  ");
    test::click(view.sendButton());
    EXPECT_EQ(view.composer().get_text(), "");
    ASSERT_TRUE(runUntil([&] { return fake.requestCount() == 1 && !tab->ai.isStreaming(); }));
    EXPECT_NE(fake.requests()[0].body.find("QUESTION: What is it about?"), std::string::npos);
}

// Every item of a menu model, with its label and the target of its action.
struct MenuItem {
    std::string label;
    std::string provider;
    std::string id;
};
std::vector<MenuItem> items(const Glib::RefPtr<Gio::MenuModel>& menu) {
    std::vector<MenuItem> out;
    for (int i = 0; i < menu->get_n_items(); ++i) {
        MenuItem item;
        Glib::VariantBase label =
            menu->get_item_attribute(i, Gio::MenuModel::Attribute::LABEL, Glib::VariantType("s"));
        if (label) item.label = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(label).get();
        Glib::VariantBase target =
            menu->get_item_attribute(i, Gio::MenuModel::Attribute::TARGET, Glib::VariantType("(ss)"));
        if (target) {
            using Target = std::tuple<Glib::ustring, Glib::ustring>;
            auto pair = Glib::VariantBase::cast_dynamic<Glib::Variant<Target>>(target).get();
            item.provider = std::get<0>(pair);
            item.id = std::get<1>(pair);
        }
        out.push_back(item);
    }
    return out;
}

TEST_F(AISidebarViewTest, TheModelMenuChoosesByProviderAndIdAndDoublesUnderscores) {
    AIModel twin = model;
    twin.provider = ProviderID::deepseek;
    twin.displayName = "Twin";
    twin.isRecommended = false;
    models.catalog = {model, twin};
    for (int i = 0; i < 25; ++i) {
        AIModel extra = model;
        extra.provider = ProviderID::mistral;
        extra.id = "m-" + std::to_string(i);
        extra.displayName = "Mistral " + std::to_string(i);
        extra.isRecommended = false;
        models.catalog.push_back(extra);
    }
    AISidebarView& view = show();
    auto menu = view.menuModel();
    ASSERT_EQ(menu->get_n_items(), 2);
    auto recommended = menu->get_item_link(0, Gio::MenuModel::Link::SECTION);
    const auto top = items(recommended);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].label, "Fake__Model Large");
    EXPECT_EQ(top[0].provider, "openai");

    auto rest = menu->get_item_link(1, Gio::MenuModel::Link::SECTION);
    ASSERT_EQ(items(rest).size(), 1u);
    EXPECT_EQ(items(rest)[0].label, "All models");
    auto all = rest->get_item_link(0, Gio::MenuModel::Link::SUBMENU);
    const auto providers = items(all);
    ASSERT_EQ(providers.size(), 12u);
    EXPECT_EQ(providers[0].label, "OpenAI");
    EXPECT_EQ(providers[4].label, "Google Gemini");
    EXPECT_EQ(items(all->get_item_link(3, Gio::MenuModel::Link::SUBMENU)).size(), 20u);  // Mistral: first 20
    const auto deepseek = items(all->get_item_link(6, Gio::MenuModel::Link::SUBMENU));
    ASSERT_EQ(deepseek.size(), 1u);
    EXPECT_EQ(deepseek[0].provider, "deepseek");
    EXPECT_EQ(deepseek[0].id, "fake-model");

    // Choosing the twin: same id, the other provider.
    using Target = std::tuple<Glib::ustring, Glib::ustring>;
    view.activate_action("aipanel.choose-model",
                         Glib::Variant<Target>::create(Target{"deepseek", "fake-model"}));
    EXPECT_EQ(models.choice, std::make_pair(ProviderID::deepseek, std::string("fake-model")));
    EXPECT_EQ(view.modelLabel().get_text(), "Twin");
    models.catalog.clear();
    models.changed.emit();
    EXPECT_EQ(view.modelLabel().get_text(), "No model");
}

// The chips wrap inside the 360 px panel instead of running off its edge: each one, "Compare tabs"
// included, is whole and can be clicked, and so is "Stop" while a run streams.
TEST_F(AISidebarViewTest, EveryChipIsWholeInsideThePanel) {
    fake.enqueue(FakeReply::eventStream({ScriptStep::send(oneEvent("Working")), ScriptStep::waitForGate("end"),
                                         ScriptStep::send(test::sse::data("[DONE]"))}));
    AISidebarView& view = show();
    EXPECT_EQ(view.get_width(), AISidebarView::kWidth);
    for (const auto& item : AISidebarView::kChips) expectWholeInPanel(view, view.chip(item.chip), std::string(item.label));
    test::click(view.chip(AISidebarView::Chip::compareTabs));  // one page: refused, but the click lands
    EXPECT_EQ(controller->status().get(), "Open at least two pages to compare.");

    test::click(view.chip(AISidebarView::Chip::summarize));
    ASSERT_TRUE(runUntil([&] { return tab->ai.output() == "Working"; }));
    ASSERT_TRUE(test::waitForPaint(*window));
    for (const auto& item : AISidebarView::kChips) expectWholeInPanel(view, view.chip(item.chip), std::string(item.label));
    expectWholeInPanel(view, view.stopButton(), "Stop");
    capture("ai-panel-chip-row");
    test::click(view.stopButton());
    EXPECT_FALSE(tab->ai.isStreaming());
}

// Models that share a name are told apart by their providers, and the header names the provider
// that receives the page. Only the header's button takes the small accent style, not the menu.
TEST_F(AISidebarViewTest, TheModelMenuShowsWhichProviderReceivesThePage) {
    AIModel twin = model;
    twin.provider = ProviderID::together;
    twin.displayName = "Fake_Model Large";
    AIModel unique = model;
    unique.id = "other";
    unique.displayName = "Only One";
    models.catalog = {model, twin, unique};
    AISidebarView& view = show();
    EXPECT_EQ(view.modelLabel().get_text(), "Fake_Model Large");
    EXPECT_EQ(view.providerLabel().get_text(), "OpenAI");
    EXPECT_TRUE(view.providerLabel().get_visible());

    const auto top = items(view.menuModel()->get_item_link(0, Gio::MenuModel::Link::SECTION));
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0].label, "Fake__Model Large (OpenAI)");
    EXPECT_EQ(top[1].label, "Fake__Model Large (Together AI)");
    EXPECT_EQ(top[2].label, "Only One");
    auto all = view.menuModel()->get_item_link(1, Gio::MenuModel::Link::SECTION)->get_item_link(0, Gio::MenuModel::Link::SUBMENU);
    const auto together = items(all->get_item_link(9, Gio::MenuModel::Link::SUBMENU));
    ASSERT_EQ(together.size(), 1u);
    EXPECT_EQ(together[0].label, "Fake__Model Large (Together AI)");

    using Target = std::tuple<Glib::ustring, Glib::ustring>;
    view.activate_action("aipanel.choose-model", Glib::Variant<Target>::create(Target{"together", "fake-model"}));
    EXPECT_EQ(view.providerLabel().get_text(), "Together AI");

    // The open menu's entries keep the menu's own look.
    view.modelMenu().popup();
    Gtk::Popover* popover = view.modelMenu().get_popover();
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(runUntil([&] { return popover->get_mapped(); }));
    ASSERT_TRUE(test::waitForPaint(*window));
    const Gdk::RGBA accent = view.modelLabel().get_style_context()->get_color();
    int entries = 0;
    std::function<void(Gtk::Widget&)> visit = [&](Gtk::Widget& widget) {
        if (auto* label = dynamic_cast<Gtk::Label*>(&widget); label && !label->get_text().empty()) {
            ++entries;
            EXPECT_NE(label->get_style_context()->get_color().to_string(), accent.to_string()) << label->get_text();
        }
        for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) visit(*child);
    };
    visit(*popover);
    EXPECT_GT(entries, 0);
    EXPECT_FALSE(test::capturePopover(*popover, "ai-panel-model-menu").empty());
    capture("ai-panel-model-header");
    view.modelMenu().popdown();
}

// A fast stream costs the answer view at most one insert per frame, not one per piece, and the view
// is the scrolled window's own child, so only the lines in view are laid out.
TEST_F(AISidebarViewTest, AFastStreamReachesTheAnswerAtMostOncePerFrame) {
    std::string burst;
    std::string expected;
    for (int i = 0; i < 400; ++i) {
        const std::string piece = "w" + std::to_string(i) + " ";
        burst += oneEvent(piece);
        expected += piece;
    }
    fake.enqueue(FakeReply::eventStream({ScriptStep::send(burst), ScriptStep::send(test::sse::data("[DONE]"))}));
    AISidebarView& view = show();
    EXPECT_EQ(view.answerView().get_parent(), &view.answerScroller());

    int inserts = 0;
    int frames = 0;
    ScopedConnection counting = view.answerView().get_buffer()->signal_insert().connect(
        [&](const Gtk::TextBuffer::iterator&, const Glib::ustring&, int) { ++inserts; });
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window->gobj()));
    const gulong frameCounter = g_signal_connect(clock, "update", G_CALLBACK(+[](GdkFrameClock*, gpointer count) {
                                                     ++*static_cast<int*>(count);
                                                 }),
                                                 &frames);
    controller->runSelection(AIAction::explainSelection, "a passage");
    ASSERT_TRUE(runUntil([&] { return !tab->ai.isStreaming(); }));
    g_signal_handler_disconnect(clock, frameCounter);
    EXPECT_EQ(tab->ai.output(), expected);
    EXPECT_EQ(bufferText(view.answerView()), expected) << "the end of the run shows all of its text";
    EXPECT_GE(inserts, 1);
    // One insert per frame that had text waiting, and one for what arrived after the last frame.
    EXPECT_LE(inserts, frames + 1);
    EXPECT_LT(inserts, 400);
}

// Reading a long page takes a while: the panel says so and offers Stop from the moment the action
// starts, for a chip and for a question alike, and Stop ends the reading, so nothing is sent when
// the page arrives after all.
TEST_F(AISidebarViewTest, ThePanelShowsThatItReadsThePageAndStopEndsTheReading) {
    struct Case {
        const char* name;
        std::function<void(AISidebarView&)> start;
    };
    const Case cases[] = {
        {"chip", [](AISidebarView& view) { test::click(view.chip(AISidebarView::Chip::summarize)); }},
        {"question",
         [](AISidebarView& view) {
             view.composer().set_text("Who wrote it?");
             test::pressReturn(view.composer());
         }},
    };
    tab->answer.reset();  // the page is read until the test hands it out
    AISidebarView& view = show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.start(view);
        test::drainMainContext();
        ASSERT_EQ(tab->waiting.size(), 1u);
        EXPECT_TRUE(view.noteRow().get_visible());
        EXPECT_EQ(std::string(view.noteLabel().get_text()), "Reading the page\u2026");
        EXPECT_TRUE(view.stopButton().get_visible());
        EXPECT_FALSE(view.hintLabel().get_visible());
        if (std::string(c.name) == "chip") capture("ai-panel-reading-the-page");

        test::click(view.stopButton());
        test::drainMainContext();
        EXPECT_FALSE(view.stopButton().get_visible());
        EXPECT_FALSE(view.noteRow().get_visible());
        EXPECT_TRUE(view.chip(AISidebarView::Chip::summarize).get_sensitive());

        tab->finishWaiting(PageContext::baked("Article", "https://example.org/a", "Body."));
        test::drainMainContext();
        EXPECT_FALSE(tab->ai.isStreaming());
    }
    EXPECT_EQ(fake.requestCount(), 0u) << "a stopped reading sends nothing";
}

// An answer of one endless line is broken into rows of bounded length for display, so it wraps
// and reads instead of piling its glyphs onto one row; the text itself is all there.
TEST_F(AISidebarViewTest, AnAnswerWithoutLineBreaksIsShownInRowsOfBoundedLength) {
    std::string answer;
    for (int i = 0; answer.size() < (2u << 20); ++i) answer += "word" + std::to_string(i % 97) + " ";
    // A run with no space at all, too: it is cut at a character boundary, never inside one.
    answer += std::string(30000, 'x') + "\u00e9\u00e9\u00e9" + std::string(30000, 'y');
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < answer.size(); at += 65536) pieces.push_back(answer.substr(at, 65536));
    fake.enqueue(FakeReply::chatStream(pieces));
    AISidebarView& view = show();
    controller->runSelection(AIAction::explainSelection, "a passage");
    ASSERT_TRUE(runUntil([&] { return !tab->ai.isStreaming(); }, std::chrono::minutes(2)));
    ASSERT_EQ(tab->ai.output(), answer);
    // The view takes a long answer in a frame's share at a time.
    ASSERT_TRUE(runUntil([&] { return view.answerBacklog() == 0; }, std::chrono::minutes(1)));

    const std::string shown = bufferText(view.answerView());
    std::size_t longest = 0;
    std::size_t run = 0;
    std::string withoutBreaks;
    for (char ch : shown) {
        if (ch == '\n') {
            longest = std::max(longest, run);
            run = 0;
            continue;
        }
        withoutBreaks += ch;
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++run;  // count characters, not bytes
    }
    longest = std::max(longest, run);
    EXPECT_LE(longest, 4000u);
    EXPECT_EQ(withoutBreaks, answer);
    EXPECT_TRUE(g_utf8_validate(shown.data(), static_cast<gssize>(shown.size()), nullptr));
    capture("ai-panel-endless-line");
}

TEST_F(AISidebarViewTest, MenuLabelsDoubleEveryUnderscore) {
    EXPECT_EQ(AISidebarView::menuLabel("a_b__c_"), "a__b____c__");
    EXPECT_EQ(AISidebarView::menuLabel("plain"), "plain");
}


// A box asked for its height with no width given must not need more at any width: GTK checks it by
// measuring at a huge width, and where it needs more there its neighbours overlap it (GTK says so on
// standard error). A line beside a picture is where this can go wrong, as a picture and a text line
// each report a baseline, and a box aligns on them only when given a width.
TEST_F(AISidebarViewTest, TheLinesAboveTheAnswerNeedNoMoreHeightAtAnyWidthThanWithoutOne) {
    AISidebarView& view = show();
    auto expectNoTallerWhenWide = [&](const std::string& state) {
        Gtk::Widget* column = view.noteRow().get_parent();
        ASSERT_NE(column, nullptr);
        const std::vector<std::pair<std::string, Gtk::Widget*>> widgets = {
            {"column", column}, {"note", &view.noteRow()}, {"error", &view.errorRow()}, {"hint", &view.hintLabel()}};
        for (const auto& [name, widget] : widgets) {
            if (!widget->get_visible()) continue;
            int unbounded = 0, wide = 0, natural = 0, b1 = 0, b2 = 0;
            widget->measure(Gtk::Orientation::VERTICAL, -1, unbounded, natural, b1, b2);
            widget->measure(Gtk::Orientation::VERTICAL, 1 << 20, wide, natural, b1, b2);
            EXPECT_GE(unbounded, wide) << name << " while " << state;
        }
    };
    expectNoTallerWhenWide("idle");

    keys.keys.clear();
    test::click(view.chip(AISidebarView::Chip::compareTabs));
    ASSERT_TRUE(view.noteRow().get_visible());
    expectNoTallerWhenWide("showing a note");

    keys.keys[ProviderID::openai] = "sk-test";
    fake.enqueue(FakeReply::eventStream({ScriptStep::send(test::sse::data(R"({"error":{"message":"overloaded"}})"))}));
    test::click(view.chip(AISidebarView::Chip::summarize));
    ASSERT_TRUE(runUntil([&] { return tab->ai.errorText().has_value(); }));
    ASSERT_TRUE(view.errorRow().get_visible());
    expectNoTallerWhenWide("showing an error");
}

}  // namespace
}  // namespace nuvex
