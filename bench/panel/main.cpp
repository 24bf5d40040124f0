// How smooth the AI side panel stays while a long answer streams into it: an answer streamed flat
// out in 5-character deltas from the loopback fake provider into a real window, measured at 25 KB,
// 400 KB and 2 MB. For each it prints the longest stall of the main loop while the answer streams,
// the layout time of the frame that shows the finished answer, and the layout after the window is
// resized around the whole answer; then the longest stall while the panel switches to another tab
// and back and a new run replaces the answer. On a busy machine a stall may be mostly other processes' time:
// beside it is printed the most processor time the main thread itself spent in one stall. Needs a
// display: run it under xvfb-run.
//
//   xvfb-run -a dbus-run-session -- build/bench/panel
//
// The targets: the longest stall and the final layout stay under 50 ms at every length, and the
// longer answers' stalls stay near the 25 KB one (the ratios are printed): the work of a piece must
// not grow with the text before it.
//
// Beside them, the first AI action in a fresh browser window over a real web page, from the key
// press (Alt+Return on a question typed into the address bar) or the click (the "Summarize" chip of
// a panel just opened, on a short article and on a 6 MB page) until the answer has streamed: the panel
// opens, the page is read and the run starts on the main thread. Target: every stall of that flow
// under 50 ms. NUVEX_BENCH_VERBOSE=1 lists every stall over a frame.

#include <fmt/format.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../common/StallClock.h"
#include "app/AppEnvironment.h"
#include "app/WindowRenderer.h"
#include "app/WindowState.h"
#include "browser/MainQueue.h"
#include "browser/SearchSite.h"
#include "browser/Tab.h"
#include "content/ContentExtractor.h"
#include "design/ThemeEngine.h"
#include "platform/ProfileStore.h"
#include "platform/WebKitPage.h"
#include "providers/OpenAICompatibleClient.h"
#include "services/SecureKeyStore.h"
#include "support/FakeProvider.h"
#include "support/MainLoop.h"
#include "support/PageServer.h"
#include "support/PanelFakes.h"
#include "support/ui/Gtk.h"
#include "support/ui/TestWebView.h"
#include "support/ui/UserInput.h"
#include "support/ui/WindowCapture.h"
#include "views/ThemeStyle.h"
#include "views/ai/AISidebarView.h"
#include "views/app/BrowserWindow.h"
#include "views/browser/OmniboxView.h"
#include "views/browser/ToolbarView.h"

namespace {

using namespace nuvex;
using bench::millisecondsBetween;
using bench::StallClock;
using bench::SteadyClock;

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

struct Figures {
    std::size_t bytes = 0;
    double streamMs = 0;
    double longestStallMs = 0;
    double busiestStallCpuMs = 0;
    double longestLayoutMs = 0;
    double finalLayoutMs = 0;
    double resizeLayoutMs = 0;
    // Switching to another tab and back, then a new run.
    double switchStallMs = 0;
    double switchStallCpuMs = 0;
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
        // The view may still be taking in the last of a long answer, a frame's share at a time.
        test::runUntil([&] { return panel->answerBacklog() == 0; }, std::chrono::minutes(5));
        framesBeforeEnd = layouts.layouts.size();
        // The frame that shows the finished answer.
        test::waitForPaint(window);
        figures.longestStallMs = stalls.longest;
        figures.busiestStallCpuMs = stalls.busiest;
        if (std::getenv("NUVEX_BENCH_VERBOSE")) {
            fmt::print(stderr, "{} KB: longest stall ended {:.0f} ms after the start\n", bytes / 1000, stalls.longestAt);
            for (const auto& [at, gap] : stalls.over16)
                fmt::print(stderr, "{} KB: stall of {:.1f} ms ended {:.0f} ms after the start\n", bytes / 1000, gap, at);
        }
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

    // Away to another tab and back, which shows the whole answer afresh, then a new run over it.
    {
        tabs.add("https://example.org/other");
        StallClock stalls;
        tabs.active = 1;
        tabs.activeChanged.emit();
        test::waitForPaint(window);
        tabs.active = 0;
        tabs.activeChanged.emit();
        test::runUntil([&] { return panel->answerBacklog() == 0; }, std::chrono::minutes(5));
        test::waitForPaint(window);
        fake.enqueue(test::FakeReply::chatStream({"A short answer."}));
        controller.runSelection(AIAction::explainSelection, "a passage");
        test::runUntil([&] { return !tab->ai.isStreaming(); }, std::chrono::minutes(5));
        // The old answer is let go on idle turns.
        test::drainMainContext();
        test::waitForPaint(window);
        figures.switchStallMs = stalls.longest;
        figures.switchStallCpuMs = stalls.busiest;
    }
    window.close();
    test::drainMainContext();
    return figures;
}

// The first AI action of a fresh window over a real page.
struct FirstAction {
    const char* name = "";
    double longestStallMs = 0;
    double longestAtMs = 0;
    double answeredMs = 0;
    bool answered = false;
};

FirstAction measureFirstAction(bool chip, int paragraphs, const std::filesystem::path& folder) {
    FirstAction figures;
    figures.name = !chip              ? "Alt+Return in address bar"
                   : paragraphs > 1000 ? "\"Summarize\", 6 MB page"
                                       : "\"Summarize\" chip";
    std::filesystem::create_directories(folder);
    test::FakeProvider fake;
    test::PageServer server;
    std::string article =
        "<html lang='en'><head><title>Otters at play</title></head><body><article><h1>Otters</h1>";
    for (int i = 0; i < paragraphs; ++i)
        article +=
            "<p>Otters hold hands while they sleep, so that they do not drift apart on the water. They keep "
            "a favourite stone in a pouch of skin under the forearm.</p>";
    article += "</article></body></html>";
    server.route("/", {200, "text/html; charset=utf-8", "<title>Home</title><p>home</p>"});
    server.route("/article", {200, "text/html; charset=utf-8", article});
    SearchSite site{server.url("/")};
    ProfileStore store{folder / "website-data", folder / "website-cache"};
    WebKitPageFactory pages{store, [](WebKitUserContentManager* manager) {
                                ContentExtractor::install(manager, test::builtResourceBundle());
                            }};
    const auto appData = folder / "KelvoNuvex";
    std::filesystem::create_directories(appData);
    SecureKeyStore(appData / "vault.kv").saveKeys({{"openai", "sk-bench"}});
    auto env = std::make_shared<AppEnvironment>(appData);
    const AIModel model = env->catalog().models(ProviderID::openai).front();
    env->actionModels().choose(AIActionClass::deep, ModelSelection{model.provider, model.id});
    ThemeEngine theme{folder, Profile::defaultProfile()};
    ThemeStyle style{theme};
    const std::string base = fake.baseURL("/v1");
    TabServices services{pages, MainQueue::main(),
                         [base] {
                             return std::make_unique<AIService>([base](const AIModel& m) {
                                 return std::unique_ptr<ProviderClient>(
                                     std::make_unique<OpenAICompatibleClient>(m.provider, base));
                             });
                         },
                         folder, site, folder / "Downloads"};
    auto window =
        std::make_unique<BrowserWindow>(Profile::defaultProfile(), WindowServices{theme, env, services});
    test::showAndSettle(*window, 1280, 820);
    BrowserWindowView& view = window->view();
    Tab& tab = *view.tabManager().activeTab();
    test::runUntil([&] { return tab.url.get().has_value() && !tab.isLoading.get(); });
    view.toolbar()->omnibox().field().set_text(server.url("/article"));
    test::pressReturn(view.toolbar()->omnibox().field());
    test::runUntil([&] { return tab.url.get() == server.url("/article") && !tab.isLoading.get(); });
    for (int i = 0; i < 10; ++i) test::waitForPaint(*window);

    if (chip) {
        view.windowState().showAISidebar.set(true);
        for (int i = 0; i < 20; ++i) test::waitForPaint(*window);
    } else {
        test::clickWidget(view.toolbar()->omnibox().field());
        test::typeText(*window, "why do otters hold hands");
    }
    {
        StallClock stalls;
        const auto start = SteadyClock::now();
        if (chip) {
            auto* panel = dynamic_cast<AISidebarView*>(view.aiSidebar());
            if (panel) test::clickWidget(panel->chip(AISidebarView::Chip::summarize));
        } else {
            test::pressKeys(*window, "<Alt>Return");
        }
        figures.answered =
            test::runUntil([&] { return fake.requestCount() == 1 && !tab.ai().isStreaming(); });
        figures.answeredMs = millisecondsBetween(start, SteadyClock::now());
        for (int i = 0; i < 5; ++i) test::waitForPaint(*window);
        figures.longestStallMs = stalls.longest;
        figures.longestAtMs = stalls.longestAt;
        if (std::getenv("NUVEX_BENCH_VERBOSE"))
            for (const auto& [at, gap] : stalls.over16)
                fmt::print(stderr, "{}: stall of {:.1f} ms ended {:.0f} ms after the start\n", figures.name,
                           gap, at);
    }
    test::captureWindow(*window, chip ? "bench-panel-first-chip" : "bench-panel-first-ask");
    window->close();
    window.reset();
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

    const FirstAction ask = measureFirstAction(false, 400, home / "first-ask");
    const FirstAction chip = measureFirstAction(true, 400, home / "first-chip");
    const FirstAction hugeChip = measureFirstAction(true, 40000, home / "first-chip-huge");
    const Figures small = measure(25'000, home);
    const Figures large = measure(400'000, home);
    const Figures huge = measure(2'000'000, home);
    std::filesystem::remove_all(home);

    fmt::print("answer streamed flat out in 5-character deltas into the AI panel of a real window\n\n");
    fmt::print("{:>10} {:>8} {:>12} {:>15} {:>15} {:>15} {:>14} {:>15}\n", "answer", "deltas", "stream ms",
               "longest stall", "stall CPU", "longest layout", "final layout", "resize layout");
    for (const Figures* f : {&small, &large, &huge}) {
        fmt::print("{:>7} KB {:>8} {:>12.0f} {:>12.1f} ms {:>12.1f} ms {:>12.1f} ms {:>11.1f} ms {:>12.1f} ms\n",
                   f->bytes / 1000, f->bytes / 5, f->streamMs, f->longestStallMs, f->busiestStallCpuMs,
                   f->longestLayoutMs, f->finalLayoutMs, f->resizeLayoutMs);
    }
    fmt::print("\nswitching to another tab and back, then a new run over the answer\n\n");
    fmt::print("{:>10} {:>15} {:>15}\n", "answer", "longest stall", "stall CPU");
    for (const Figures* f : {&small, &large, &huge})
        fmt::print("{:>7} KB {:>12.1f} ms {:>12.1f} ms\n", f->bytes / 1000, f->switchStallMs, f->switchStallCpuMs);
    fmt::print("\n");
    bool met = true;
    for (const Figures* f : {&large, &huge}) {
        const double ratio = small.longestStallMs > 0 ? f->longestStallMs / small.longestStallMs : 0;
        fmt::print("longest stall, {} KB / 25 KB: {:.2f}\n", f->bytes / 1000, ratio);
    }
    for (const Figures* f : {&small, &large, &huge})
        met = met && f->longestStallMs < 50 && f->finalLayoutMs < 50 && f->switchStallMs < 50;
    fmt::print("target (every length: longest stall < 50 ms, also switching and anew; final layout < 50 ms): {}\n",
               met ? "met" : "NOT met");

    fmt::print("\nfirst AI action in a fresh window over a real page, until the answer has streamed\n\n");
    fmt::print("{:>28} {:>15} {:>12} {:>12}\n", "action", "longest stall", "stall ended", "answered");
    for (const FirstAction* f : {&ask, &chip, &hugeChip}) {
        fmt::print("{:>28} {:>12.1f} ms {:>9.0f} ms {:>9.0f} ms{}\n", f->name, f->longestStallMs,
                   f->longestAtMs, f->answeredMs, f->answered ? "" : " (no answer)");
    }
    bool smooth = true;
    for (const FirstAction* f : {&ask, &chip, &hugeChip})
        smooth = smooth && f->answered && f->longestStallMs < 50;
    fmt::print("target (every stall of the first action < 50 ms): {}\n", smooth ? "met" : "NOT met");
    return 0;
}
