#include <gtest/gtest.h>
#include <gtkmm/textbuffer.h>
#include <gtkmm/textview.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "AISidebarViewFixture.h"
#include "support/FakeProvider.h"
#include "support/MainLoop.h"
#include "util/ScopedConnection.h"
#include "views/ai/AISidebarView.h"

namespace nuvex {
namespace {

using test::AISidebarViewTest;
using test::bufferText;
using test::FakeReply;
using test::runUntil;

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

}  // namespace
}  // namespace nuvex
