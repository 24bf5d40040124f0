// How smooth the AI side panel stays while a long answer streams into it: an answer streamed flat
// out in 5-character deltas from the loopback fake provider into a real window, measured at 25 KB
// and at 400 KB. For each it prints the longest stall of the main loop while the answer streams,
// the layout time of the frame that shows the finished answer, and the layout after the window is
// resized around the whole answer. Needs a display: run it under xvfb-run.
//
//   xvfb-run -a dbus-run-session -- build/bench/panel
//
// The targets: the longest stall and the final layout stay under 50 ms at 400 KB, and the 400 KB
// stall stays near the 25 KB one (the ratio is printed).

#include <fmt/format.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/WindowRenderer.h"
#include "design/ThemeEngine.h"
#include "support/FakeProvider.h"
#include "support/MainLoop.h"
#include "support/PanelFakes.h"
#include "support/ui/Gtk.h"
#include "support/ui/WindowCapture.h"
#include "views/ThemeStyle.h"
#include "views/ai/AISidebarView.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using namespace nuvex;

double millisecondsBetween(SteadyClock::time_point from, SteadyClock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Prose in paragraphs of about 600 characters, as an answer has them.
std::string answerText(std::size_t bytes) {
    static const std::string words[] = {"otters ", "hold ",  "hands ",  "while ", "they ", "sleep, ",
                                        "so ",     "that ",  "they ",   "do ",    "not ",  "drift ",
                                        "apart ",  "on ",    "the ",    "water. "};
    std::string text;
    std::size_t paragraph = 0;
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        const std::string& word = words[i % std::size(words)];
        text += word;
        paragraph += word.size();
        if (paragraph > 600) {
            text += "\n\n";
            paragraph = 0;
        }
    }
    text.resize(bytes);
    return text;
}

// The answer as a Chat Completions event stream of 5-character deltas, written in large pieces so
// that the server never holds the reader back.
test::FakeReply flatOutStream(const std::string& answer) {
    std::vector<test::ScriptStep> steps;
    std::string piece;
    for (std::size_t at = 0; at < answer.size(); at += 5) {
        nlohmann::json delta = {{"choices", {{{"index", 0}, {"delta", {{"content", answer.substr(at, 5)}}}}}}};
        piece += test::sse::data(delta.dump());
        if (piece.size() > (64u << 10)) steps.push_back(test::ScriptStep::send(std::exchange(piece, {})));
    }
    piece += test::sse::data(R"({"choices":[{"delta":{},"finish_reason":"stop"}]})") + test::sse::data("[DONE]");
    steps.push_back(test::ScriptStep::send(piece));
    return test::FakeReply::eventStream(std::move(steps));
}

// The time each frame of a window spends in layout: from the end of the frame's update phase to the
// end of its layout phase, both after GTK's own handlers.
class LayoutClock {
public:
    explicit LayoutClock(Gtk::Window& window) {
        GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
        // Held, so that its handlers can be cut after the window is gone.
        clock_ = GDK_FRAME_CLOCK(g_object_ref(clock));
        update_ = g_signal_connect_after(clock, "update", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
                                             static_cast<LayoutClock*>(self)->start_ = SteadyClock::now();
                                         }),
                                         this);
        layout_ = g_signal_connect_after(clock, "layout", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
                                             auto* me = static_cast<LayoutClock*>(self);
                                             me->layouts.push_back(millisecondsBetween(me->start_, SteadyClock::now()));
                                         }),
                                         this);
    }
    ~LayoutClock() {
        // A clock that was disposed with its window has dropped its handlers already.
        for (gulong handler : {update_, layout_})
            if (g_signal_handler_is_connected(clock_, handler)) g_signal_handler_disconnect(clock_, handler);
        g_object_unref(clock_);
    }
    std::vector<double> layouts;

private:
    GdkFrameClock* clock_;
    gulong update_ = 0;
    gulong layout_ = 0;
    SteadyClock::time_point start_ = SteadyClock::now();
};

// The longest time the main loop went without running a 1 ms timer: a stall the user would feel.
class StallClock {
public:
    StallClock() {
        last_ = SteadyClock::now();
        source_ = g_timeout_add_full(G_PRIORITY_HIGH, 1, +[](gpointer self) -> gboolean {
            auto* me = static_cast<StallClock*>(self);
            const auto now = SteadyClock::now();
            const double gap = millisecondsBetween(me->last_, now);
            if (gap > me->longest) {
                me->longest = gap;
                me->longestAt = millisecondsBetween(me->begin_, now);
            }
            me->last_ = now;
            return G_SOURCE_CONTINUE;
        }, this, nullptr);
    }
    ~StallClock() { g_source_remove(source_); }
    double longest = 0;
    double longestAt = 0;  // when it ended, from the start

private:
    guint source_ = 0;
    SteadyClock::time_point begin_ = SteadyClock::now();
    SteadyClock::time_point last_;
};

struct Figures {
    std::size_t bytes = 0;
    double streamMs = 0;
    double longestStallMs = 0;
    double longestLayoutMs = 0;
    double finalLayoutMs = 0;
    double resizeLayoutMs = 0;
};

Figures measure(std::size_t bytes, const std::filesystem::path& home) {
    const std::string answer = answerText(bytes);
    test::FakeProvider fake;
    AIModel model;
    model.id = "bench-model";
    model.provider = ProviderID::openai;
    model.displayName = "Bench Model";
    model.contextWindow = 128000;
    model.isRecommended = true;
    model.customBaseURL = fake.baseURL("/v1");
    test::PanelTabs tabs;
    test::PanelModels models;
    models.catalog = {model};
    test::PanelKeys keys;
    keys.keys[ProviderID::openai] = "sk-bench";
    test::PanelMailbox mailbox;
    test::ManualTimer timer;
    auto tab = tabs.add("https://example.org/article");
    ThemeEngine theme{home, Profile::defaultProfile()};
    ThemeStyle style{theme};
    AISidebarController controller(tabs, models, keys, mailbox, timer.timer());

    Gtk::Window window;
    window.add_css_class("nuvex-browser");
    auto* panel = Gtk::make_managed<AISidebarView>(controller);
    panel->set_halign(Gtk::Align::END);
    window.set_child(*panel);
    test::showAndSettle(window, 900, 800);
    test::waitForPaint(window);

    fake.enqueue(flatOutStream(answer));
    Figures figures;
    figures.bytes = bytes;
    LayoutClock layouts(window);
    std::size_t framesBeforeEnd = 0;
    {
        StallClock stalls;
        const auto start = SteadyClock::now();
        controller.runSelection(AIAction::explainSelection, "a passage");
        test::runUntil([&] { return !tab->ai.isStreaming(); }, std::chrono::minutes(5));
        figures.streamMs = millisecondsBetween(start, SteadyClock::now());
        framesBeforeEnd = layouts.layouts.size();
        // The frame that shows the finished answer.
        test::waitForPaint(window);
        figures.longestStallMs = stalls.longest;
        if (std::getenv("NUVEX_BENCH_VERBOSE"))
            fmt::print(stderr, "{} KB: longest stall ended {:.0f} ms after the start\n", bytes / 1000, stalls.longestAt);
    }
    for (double ms : layouts.layouts) figures.longestLayoutMs = std::max(figures.longestLayoutMs, ms);
    if (layouts.layouts.size() > framesBeforeEnd) figures.finalLayoutMs = layouts.layouts[framesBeforeEnd];
    if (tab->ai.output() != answer || tab->ai.errorText())
        fmt::print(stderr, "the answer did not arrive whole: {} of {} bytes\n", tab->ai.output().size(), answer.size());

    // A new width wraps every line of the answer anew.
    const std::size_t beforeResize = layouts.layouts.size();
    window.set_default_size(1100, 800);
    test::waitForPaint(window);
    test::waitForPaint(window);
    for (std::size_t i = beforeResize; i < layouts.layouts.size(); ++i)
        figures.resizeLayoutMs = std::max(figures.resizeLayoutMs, layouts.layouts[i]);
    test::captureWindow(window, fmt::format("bench-panel-{}k", bytes / 1000));
    window.close();
    test::drainMainContext();
    return figures;
}

}  // namespace

int main() {
    // The window is drawn as the application draws its own, by the renderer it would choose here.
    WindowRenderer::apply();
    test::ensureGtk();
    char pattern[] = "/tmp/nuvex-bench-panel-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) return 1;
    const std::filesystem::path home(made);

    const Figures small = measure(25'000, home);
    const Figures large = measure(400'000, home);
    std::filesystem::remove_all(home);

    fmt::print("answer streamed flat out in 5-character deltas into the AI panel of a real window\n\n");
    fmt::print("{:>10} {:>8} {:>12} {:>15} {:>15} {:>14} {:>15}\n", "answer", "deltas", "stream ms",
               "longest stall", "longest layout", "final layout", "resize layout");
    for (const Figures* f : {&small, &large}) {
        fmt::print("{:>7} KB {:>8} {:>12.0f} {:>12.1f} ms {:>12.1f} ms {:>11.1f} ms {:>12.1f} ms\n", f->bytes / 1000,
                   f->bytes / 5, f->streamMs, f->longestStallMs, f->longestLayoutMs, f->finalLayoutMs,
                   f->resizeLayoutMs);
    }
    const double ratio = small.longestStallMs > 0 ? large.longestStallMs / small.longestStallMs : 0;
    fmt::print("\nlongest stall, 400 KB / 25 KB: {:.2f}\n", ratio);
    const bool met = large.longestStallMs < 50 && large.finalLayoutMs < 50;
    fmt::print("target (400 KB: longest stall < 50 ms, final layout < 50 ms): {}\n", met ? "met" : "NOT met");
    return 0;
}
