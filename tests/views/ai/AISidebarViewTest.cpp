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

#include "ai/AIService.h"
#include "design/BuiltInThemes.h"
#include "design/ThemeEngine.h"
#include "support/FakeProvider.h"
#include "support/MainLoop.h"
#include "support/PanelFakes.h"
#include "support/TempHome.h"
#include "support/ui/WindowCapture.h"
#include "util/ScopedConnection.h"
#include "views/ThemeStyle.h"
#include "views/ai/AISidebarView.h"

namespace nuvex {
namespace {

using test::FakeProvider;
using test::FakeReply;
using test::runUntil;
using test::ScriptStep;

std::string bufferText(Gtk::TextView& view) {
    return view.get_buffer()->get_text();
}

std::string oneEvent(const std::string& text) {
    return test::sse::data(R"({"choices":[{"index":0,"delta":{"content":")" + text + R"("}}]})");
}

// The panel over doubles of the window's objects, hosted in a window of its own.
class AISidebarViewTest : public test::TempHomeTest {
protected:
    AISidebarViewTest() {
        model.id = "fake-model";
        model.provider = ProviderID::openai;
        model.displayName = "Fake_Model Large";
        model.contextWindow = 128000;
        model.isRecommended = true;
        model.customBaseURL = fake.baseURL("/v1");
        models.catalog = {model};
        keys.keys[ProviderID::openai] = "sk-test";
        tab = tabs.add("https://example.org/a");
        tab->answer = PageContext::baked("Article", "https://example.org/a", "Body.");
    }
    void TearDown() override {
        if (window) window->close();
        window.reset();
        test::drainMainContext();
        theme.flush();
    }

    // The panel in a window that is not on screen yet.
    AISidebarView& build() {
        controller = std::make_unique<AISidebarController>(tabs, models, keys, mailbox, timer.timer());
        window = std::make_unique<Gtk::Window>();
        window->add_css_class("nuvex-browser");
        panel = Gtk::make_managed<AISidebarView>(*controller);
        panel->set_halign(Gtk::Align::END);
        window->set_child(*panel);
        return *panel;
    }
    AISidebarView& show() {
        build();
        EXPECT_TRUE(test::showAndSettle(*window, 700, 640));
        return *panel;
    }
    void capture(const std::string& name) {
        test::waitForPaint(*window);
        EXPECT_FALSE(test::captureWindow(*window, name).empty());
    }

    static Gtk::Label* findLabel(Gtk::Widget& widget) {
        if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) return label;
        for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling())
            if (Gtk::Label* found = findLabel(*child)) return found;
        return nullptr;
    }
    // `widget` lies whole inside the panel's 360 px, and its label has all the room it asks for.
    static void expectWholeInPanel(AISidebarView& view, Gtk::Widget& widget, const std::string& name) {
        double left = 0, top = 0;
        ASSERT_TRUE(widget.translate_coordinates(view, 0, 0, left, top)) << name;
        EXPECT_GE(left, 0) << name;
        EXPECT_LE(left + widget.get_width(), AISidebarView::kWidth) << name;
        Gtk::Label* label = findLabel(widget);
        ASSERT_NE(label, nullptr) << name;
        int minimum = 0, natural = 0, b1 = 0, b2 = 0;
        label->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, b1, b2);
        EXPECT_GE(label->get_width(), natural) << name << " is cut";
        EXPECT_EQ(std::string(label->get_text()), name);
    }

    FakeProvider fake;
    AIModel model;
    test::PanelTabs tabs;
    test::PanelModels models;
    test::PanelKeys keys;
    test::PanelMailbox mailbox;
    test::ManualTimer timer;
    std::shared_ptr<test::PanelTab> tab;
    ThemeEngine theme{dataHome(), Profile::defaultProfile()};
    ThemeStyle style{theme};
    std::unique_ptr<AISidebarController> controller;
    std::unique_ptr<Gtk::Window> window;
    AISidebarView* panel = nullptr;
};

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

// Prose in paragraphs of about 500 bytes, in `word`s, up to `bytes`.
std::string longAnswer(const std::string& word, std::size_t bytes) {
    std::string text;
    std::size_t paragraph = 0;
    while (text.size() < bytes) {
        text += word;
        paragraph += word.size();
        if (paragraph > 500) {
            text += "\n\n";
            paragraph = 0;
        }
    }
    return text;
}

// `text` in pieces of about `size` bytes, cut between characters.
std::vector<std::string> piecesOf(const std::string& text, std::size_t size) {
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = std::min(at + size, text.size());
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        pieces.push_back(text.substr(at, end - at));
        at = end;
    }
    return pieces;
}

// The sizes of the pieces of text that go into a text view.
struct InsertSizes {
    explicit InsertSizes(Gtk::TextView& view)
        : connection(view.get_buffer()->signal_insert().connect(
              [this](const Gtk::TextBuffer::iterator&, const Glib::ustring&, int bytes) {
                  largest = std::max(largest, static_cast<std::size_t>(bytes));
                  ++count;
              })) {}
    std::size_t largest = 0;
    std::size_t count = 0;
    ScopedConnection connection;
};

// What the view may take in one go: a frame's share of the answer, with the line breaks it gains.
constexpr std::size_t kShare = AISidebarView::kInsertBytesPerFrame;
constexpr std::size_t kLargestInsert = kShare + kShare / AISidebarView::kSoftLineLength + 1;

// A long answer goes into the view a frame's share at a time, however much of it is waiting: the
// work of a frame does not grow with the answer. Shown on a tab switch, the whole answer waits; cut
// into shares, its characters stay whole and the text the same.
TEST_F(AISidebarViewTest, ALongAnswerShownOnATabSwitchGoesInAFramesShareAtATime) {
    const struct {
        const char* name;
        std::string answer;
    } cases[] = {
        {"ascii, 1.5 MB", longAnswer("otters hold hands ", 1'500'000)},
        {"two-, three- and four-byte characters, 1 MB",
         longAnswer("выдры \u6c34\u737a \U0001F9A6 ", 1'000'000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto other = tabs.add("https://example.org/other");
        fake.enqueue(FakeReply::chatStream(piecesOf(c.answer, 60000)));
        other->ai.runRawPrompt(std::nullopt, "a question", model, "sk-test");
        ASSERT_TRUE(runUntil([&] { return !other->ai.isStreaming(); }, std::chrono::minutes(1)));
        ASSERT_EQ(other->ai.output(), c.answer);

        tabs.active = 0;
        AISidebarView& view = show();
        InsertSizes inserts(view.answerView());
        tabs.active = tabs.tabs.size() - 1;
        tabs.activeChanged.emit();
        EXPECT_LE(inserts.largest, kLargestInsert) << "at the switch";
        ASSERT_TRUE(runUntil([&] { return view.answerBacklog() == 0; }, std::chrono::minutes(1)));
        EXPECT_LE(inserts.largest, kLargestInsert);
        EXPECT_GE(inserts.count, c.answer.size() / AISidebarView::kInsertBytesPerFrame);
        EXPECT_EQ(bufferText(view.answerView()), c.answer);
        TearDown();
    }
}

// An answer streamed flat out while the panel's window is not on screen waits for it: the end of
// the run shows a frame's share at once and the rest follows frame by frame once the window shows.
// A key the model repeats across two pieces is still hidden.
TEST_F(AISidebarViewTest, ALongAnswerStreamedWhileTheWindowIsAwayGoesInAFramesShareAtATime) {
    const std::string key = "sk-live-0123456789abcdefghij";
    keys.keys[ProviderID::openai] = key;
    const std::string before = longAnswer("otters hold hands ", 600'000);
    const std::string after = longAnswer("while they sleep ", 400'000);
    const std::string answer = before + "the key " + key + " again " + after;
    // Pieces of 1000 bytes, and a cut in the middle of the key.
    const std::size_t cut = answer.find(key) + key.size() / 2;
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < answer.size();) {
        const std::size_t end = at < cut && cut < at + 1000 ? cut : std::min(at + 1000, answer.size());
        pieces.push_back(answer.substr(at, end - at));
        at = end;
    }
    fake.enqueue(FakeReply::chatStream(pieces));

    AISidebarView& view = build();
    InsertSizes inserts(view.answerView());
    controller->runSelection(AIAction::explainSelection, "a passage");
    ASSERT_TRUE(runUntil([&] { return !tab->ai.isStreaming(); }, std::chrono::minutes(1)));
    const std::string expected = before + "the key [redacted] again " + after;
    ASSERT_EQ(tab->ai.output(), expected);
    EXPECT_LE(inserts.largest, kLargestInsert) << "at the end of the run";
    EXPECT_GT(view.answerBacklog(), 0u);

    ASSERT_TRUE(test::showAndSettle(*window, 700, 640));
    ASSERT_TRUE(runUntil([&] { return view.answerBacklog() == 0; }, std::chrono::minutes(1)));
    EXPECT_LE(inserts.largest, kLargestInsert);
    EXPECT_EQ(bufferText(view.answerView()), expected);
    capture("ai-panel-long-answer");
}

// The text of a long answer is let go a piece at a time, on later turns of the main loop, when a new
// run replaces it and when the panel goes: deleted or freed whole, it would stall the window for as
// long as the answer is long.
TEST_F(AISidebarViewTest, ALongAnswerIsLetGoAPieceAtATime) {
    const std::string answer = longAnswer("otters hold hands ", 1'500'000);
    for (const bool panelCloses : {false, true}) {
        SCOPED_TRACE(panelCloses ? "the panel closes" : "a new run");
        fake.enqueue(FakeReply::chatStream(piecesOf(answer, 60000)));
        AISidebarView& view = show();
        controller->runSelection(AIAction::explainSelection, "a passage");
        ASSERT_TRUE(runUntil([&] { return !tab->ai.isStreaming() && view.answerBacklog() == 0; },
                             std::chrono::minutes(1)));
        ASSERT_EQ(bufferText(view.answerView()), answer);

        Glib::RefPtr<Gtk::TextBuffer> old = view.answerView().get_buffer();
        int largestErase = 0;
        ScopedConnection erasing = old->signal_erase().connect(
            [&](const Gtk::TextBuffer::iterator& from, const Gtk::TextBuffer::iterator& to) {
                largestErase = std::max(largestErase, to.get_offset() - from.get_offset());
            },
            false);  // before the text goes, while the range still spans it
        if (panelCloses) {
            TearDown();
        } else {
            fake.enqueue(FakeReply::chatStream({"Second."}));
            controller->runSelection(AIAction::explainSelection, "a passage");
            ASSERT_TRUE(runUntil(
                [&] { return !tab->ai.isStreaming() && bufferText(view.answerView()) == "Second."; }));
        }
        // The buffer that held the answer is emptied, or holds the new answer alone.
        EXPECT_TRUE(runUntil([&] {
            if (old->get_char_count() == 0) return true;
            return !panelCloses && old == view.answerView().get_buffer() &&
                   bufferText(view.answerView()) == "Second.";
        }));
        EXPECT_LE(largestErase, static_cast<int>(AISidebarView::kInsertBytesPerFrame));
        TearDown();
    }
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
