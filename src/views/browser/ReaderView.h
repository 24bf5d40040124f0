#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>
#include <gtkmm/textview.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ai/AIService.h"
#include "browser/Page.h"
#include "content/PageContext.h"
#include "platform/GObjectRef.h"
#include "util/ScopedConnection.h"
#include "util/Uuid.h"
#include "views/WrappingTextView.h"
#include "views/browser/WindowSlots.h"

typedef struct _GCancellable GCancellable;

namespace nuvex {

class AppEnvironment;
class MaxWidthBin;
class Tab;
class TabManager;
class ThemeEngine;

// The reading mode of a window: the active tab's page, extracted, as a centred column no wider than
// 720 px (title, byline and the Markdown as selectable plain text), with an "AI summary" card above
// the text that streams a summary on request.
//
// The reader follows its window's active tab on its own: when the tab changes, or the page shown in
// it, it stops its summary and its extraction, forgets the article and the error, and reads the page
// again once its committed document has been parsed (never a blank or provisional page), without
// waiting for pictures that may never arrive. The summary runs on a
// runner of the reader's own, never the tab's, with the model chosen for the `standard` class; what
// keeps it from starting (no model, no key) and what fails while it runs show in the card in the
// theme's danger colour. A reader that goes away stops both.
class ReaderView : public Gtk::ScrolledWindow {
public:
    static constexpr int kMaxWidth = 720;
    static constexpr std::string_view kExtractionFailed =
        "Reader couldn't extract this page. It may be an app page or blocked.";
    static constexpr std::string_view kSummarizing = "Summarizing\u2026";

    // Makes the summary runner; its answers hide the keys given.
    using RunnerFactory = std::function<std::unique_ptr<AIService>(AIService::HeldKeys)>;
    static RunnerFactory defaultRunnerFactory();

    // Starts with `tab` (the window's active tab) and follows the manager's active tab from then on.
    ReaderView(TabManager& tabs, Tab& tab, AppEnvironment& env, ThemeEngine& theme,
               RunnerFactory makeRunner = defaultRunnerFactory());
    ~ReaderView() override;

    enum class Showing { loading, article, error };
    Showing showing() const;
    const std::optional<PageContext>& article() const { return context_; }
    // The reader's own summary runner.
    AIService& runner() { return *runner_; }
    // The text the card shows in the danger colour; absent when there is none.
    std::optional<std::string> cardError() const;

    // The parts, for tests.
    Gtk::Label& titleLabel() { return title_; }
    Gtk::Label& bylineLabel() { return byline_; }
    Gtk::TextView& bodyView() { return body_; }
    Gtk::Label& errorLabel() { return error_; }
    Gtk::Button& summarizeButton() { return summarize_; }
    Gtk::Label& summarizingLabel() { return summarizing_; }
    Gtk::TextView& summaryView() { return summary_; }
    Gtk::Label& cardErrorLabel() { return cardError_; }
    Gtk::Label& modelLabel() { return model_; }
    // The article's column, at most 720 px wide.
    Gtk::Widget& column() { return stack_; }

    // Finds text in the article's body the way a page finds it: case-insensitively, wrapping
    // around, selecting the match and scrolling to it. A new query starts at the current match, the
    // same query steps on. An empty query clears the selection and finds nothing.
    bool find(const std::string& query, FindDirection direction);

    // The slot's factory, with the runner the summary card uses.
    static decltype(WindowSlots::readerView) factory(RunnerFactory makeRunner = defaultRunnerFactory());

protected:
    // The keyboard goes to the article's text, where the arrows and page keys scroll, never to the
    // title: a selectable label given the focus selects all of itself.
    bool grab_focus_vfunc() override;

private:
    void build_();
    void buildCard_();
    void follow_(Tab* tab);
    void restart_();
    void extractIfReady_();
    void extractionEnded_(std::uint64_t generation, std::optional<PageContext> context);
    void startSummary_();
    void redraw_();
    void redrawCard_();
    void redrawModel_();
    void applyScale_();
    Tab* tab_() const;

    TabManager& tabs_;
    AppEnvironment& env_;
    ThemeEngine& theme_;
    std::unique_ptr<AIService> runner_;

    // The tab followed, found again by id so that a closed tab is simply absent.
    std::optional<Uuid> tabID_;
    // The address the article belongs to; a different one means another page.
    std::optional<std::string> address_;
    std::optional<PageContext> context_;
    std::optional<std::string> loadError_;
    std::optional<std::string> startError_;
    bool extracting_ = false;
    // A load of the followed tab started and has not ended: until its document has been parsed, the
    // page is not read, whatever else the engine says of it meanwhile.
    bool loadPending_ = false;
    // Raised on every restart: an extraction that ends for an earlier page is dropped.
    std::uint64_t generation_ = 0;
    GObjectRef<GCancellable> cancellable_;
    std::size_t summaryShown_ = 0;
    std::string lastQuery_;

    Gtk::Box page_{Gtk::Orientation::VERTICAL};
    std::unique_ptr<MaxWidthBin> column_;
    Gtk::Stack stack_;
    Gtk::Spinner spinner_;
    Gtk::Box articleBox_{Gtk::Orientation::VERTICAL, 16};
    Gtk::Label title_;
    Gtk::Label byline_;
    Gtk::Box card_{Gtk::Orientation::VERTICAL, 8};
    Gtk::Box cardHeader_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Box cardTitle_{Gtk::Orientation::HORIZONTAL, 4};
    Gtk::Image sparkles_;
    Gtk::Label cardTitleText_{"AI summary"};
    Gtk::Label model_;
    Gtk::Button summarize_{"Summarize"};
    WrappingTextView summary_;
    Gtk::Label summarizing_{std::string(kSummarizing)};
    Gtk::Box cardErrorRow_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Image cardErrorIcon_;
    Gtk::Label cardError_;
    Gtk::Box divider_;
    Gtk::TextView body_;
    Gtk::Box errorBox_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Image errorIcon_;
    Gtk::Label error_;
    Glib::RefPtr<Gtk::CssProvider> scaleCss_;

    ScopedConnection activeConnection_, listConnection_, urlConnection_, startConnection_, finishConnection_, stateConnection_,
        themeConnection_, choiceConnection_, outputConnection_, streamingConnection_, errorConnection_;
    // Extraction answers arrive later; they hold this weakly.
    std::shared_ptr<ReaderView*> alive_;
};

}  // namespace nuvex
