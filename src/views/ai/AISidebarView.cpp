#include "views/ai/AISidebarView.h"

#include <giomm/menu.h>
#include <giomm/menuitem.h>
#include <giomm/simpleaction.h>
#include <glibmm/main.h>
#include <glibmm/variant.h>
#include <gtkmm/popovermenu.h>

#include <algorithm>
#include <tuple>
#include <utility>

#include "ai/AIService.h"
#include "views/Accessible.h"
#include "views/IconButton.h"
#include "views/Icons.h"
#include "views/ai/AIPanelStyle.h"

namespace nuvex {

namespace {

constexpr int kPadding = 12;
constexpr const char* kActionGroup = "aipanel";
constexpr const char* kChooseModel = "choose-model";

Gtk::Box* hairline(const char* cssClass) {
    auto* line = Gtk::make_managed<Gtk::Box>();
    line->add_css_class(cssClass);
    return line;
}

void pad(Gtk::Widget& widget, int horizontal, int vertical) {
    widget.set_margin_start(horizontal);
    widget.set_margin_end(horizontal);
    widget.set_margin_top(vertical);
    widget.set_margin_bottom(vertical);
}

Glib::RefPtr<Gio::MenuItem> modelItem(const AISidebarController::ModelMenu& menu, const AIModel& model) {
    auto item = Gio::MenuItem::create(AISidebarView::menuLabel(menu.title(model)), "");
    using Target = std::tuple<Glib::ustring, Glib::ustring>;
    item->set_action_and_target(
        std::string(kActionGroup) + "." + kChooseModel,
        Glib::Variant<Target>::create(Target{std::string(rawValue(model.provider)), model.id}));
    return item;
}

// Empties the buffer of a long answer a share at a time, on later turns of the main loop, then lets
// it go: deleted or freed whole, it would stall the window for as long as the answer is long.
void releaseInShares(Glib::RefPtr<Gtk::TextBuffer> buffer) {
    if (!buffer || buffer->get_char_count() == 0) return;
    Glib::signal_idle().connect([buffer] {
        auto end = buffer->end();
        auto start = end;
        start.backward_chars(static_cast<int>(AISidebarView::kInsertBytesPerFrame));
        buffer->erase(start, end);
        return buffer->get_char_count() > 0;
    });
}

}  // namespace

std::string AISidebarView::menuLabel(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '_') out += '_';
    }
    return out;
}

std::string AISidebarView::breakLongLines(std::string_view text, std::size_t& run) {
    std::string out;
    out.reserve(text.size() + text.size() / kSoftLineLength + 1);
    for (char ch : text) {
        const bool startsCharacter = (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
        if (ch == '\n') {
            out += ch;
            run = 0;
            continue;
        }
        if (startsCharacter) {
            if (run >= kHardLineLength) {
                out += '\n';
                run = 0;
            }
            ++run;
        }
        out += ch;
        if (ch == ' ' && run >= kSoftLineLength) {
            out += '\n';
            run = 0;
        }
    }
    return out;
}

AISidebarView::AISidebarView(AISidebarController& controller)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 0), controller_(controller) {
    aistyle::ensureInstalled();
    icons::ensureRegistered();
    add_css_class("nuvex-ai-panel");
    set_size_request(kWidth, -1);
    set_hexpand(false);
    set_vexpand(true);

    // The 0.5 px line over the panel's leading edge, between it and the page.
    append(*hairline("nuvex-ai-edge"));
    column_.set_hexpand(true);
    append(column_);

    buildHeader_();
    column_.append(*hairline("nuvex-ai-divider"));
    buildActionBar_();
    column_.append(*hairline("nuvex-ai-divider"));
    buildAnswerPane_();
    column_.append(*hairline("nuvex-ai-divider"));
    buildComposer_();

    connections_.emplace_back(controller_.signalStatusChanged().connect([this] { redrawState_(); }));
    connections_.emplace_back(controller_.signalReadingChanged().connect([this] { redrawState_(); }));
    connections_.emplace_back(controller_.signalModelChanged().connect([this] { redrawModelLabel_(); }));
    connections_.emplace_back(controller_.signalActivePageChanged().connect([this] { bindRunner_(); }));
    connections_.emplace_back(controller_.followup().changed().connect([this] {
        if (std::string(composer_.get_text()) != controller_.followup().get())
            composer_.set_text(controller_.followup().get());
    }));
    // The composer's text and the status line belong to the window's panel: a panel opened again
    // shows them as they were.
    composer_.set_text(controller_.followup().get());
    bindRunner_();
    redrawModelLabel_();

    // A question or action handed over while the panel was closed has been waiting for it.
    controller_.takePendingHandOvers();
}

AISidebarView::~AISidebarView() {
    runnerConnections_.clear();
    connections_.clear();
    releaseInShares(answer_.get_buffer());
    if (onDestroyed_) onDestroyed_();
}

void AISidebarView::buildHeader_() {
    pad(header_, kPadding, kPadding);
    icons::setImage(sparkles_, "sparkles");
    sparkles_.set_pixel_size(14);
    sparkles_.add_css_class("nuvex-ai-sparkles");
    title_.add_css_class("nuvex-ai-title");
    title_.set_hexpand(true);
    title_.set_xalign(0);

    // The button names the model and, beside it, the provider that receives the page.
    modelLabel_.set_single_line_mode(true);
    modelLabel_.add_css_class("nuvex-ai-model-name");
    modelLabel_.set_ellipsize(Pango::EllipsizeMode::END);
    modelLabel_.set_max_width_chars(22);
    providerLabel_.set_single_line_mode(true);
    providerLabel_.add_css_class("nuvex-ai-model-provider");
    modelButtonContent_.append(modelLabel_);
    modelButtonContent_.append(providerLabel_);
    modelMenu_.set_child(modelButtonContent_);
    modelMenu_.add_css_class("nuvex-ai-model");
    modelMenu_.set_has_frame(false);
    modelMenu_.set_valign(Gtk::Align::CENTER);
    modelMenu_.set_focus_on_click(false);
    buildModelActions_();
    // A menu of every provider's models is hundreds of widgets: it is built when first opened, not
    // while the panel opens for the user's first request.
    modelMenu_.set_create_popup_func([this] { modelMenu_.set_menu_model(menuModel()); });

    header_.append(sparkles_);
    header_.append(title_);
    header_.append(modelMenu_);
    column_.append(header_);
}

void AISidebarView::buildModelActions_() {
    actions_ = Gio::SimpleActionGroup::create();
    auto choose = Gio::SimpleAction::create(kChooseModel, Glib::VariantType("(ss)"));
    choose->signal_activate().connect([this](const Glib::VariantBase& parameter) {
        using Target = std::tuple<Glib::ustring, Glib::ustring>;
        const auto target = Glib::VariantBase::cast_dynamic<Glib::Variant<Target>>(parameter).get();
        if (auto provider = providerFromRawValue(std::string(std::get<0>(target)))) {
            controller_.chooseModel(*provider, std::string(std::get<1>(target)));
        }
    });
    actions_->add_action(choose);
    insert_action_group(kActionGroup, actions_);
}

Glib::RefPtr<Gio::Menu> AISidebarView::menuModel() {
    if (!menuModel_) buildMenuModel_();
    return menuModel_;
}

void AISidebarView::buildMenuModel_() {
    const auto menu = controller_.modelMenu();
    menuModel_ = Gio::Menu::create();
    auto recommended = Gio::Menu::create();
    for (const auto& model : menu.recommended) recommended->append_item(modelItem(menu, model));
    menuModel_->append_section(recommended);

    auto all = Gio::Menu::create();
    for (const auto& section : menu.providers) {
        auto providerMenu = Gio::Menu::create();
        for (const auto& model : section.models) providerMenu->append_item(modelItem(menu, model));
        all->append_submenu(menuLabel(displayName(section.provider)), providerMenu);
    }
    auto rest = Gio::Menu::create();
    rest->append_submenu("All models", all);
    menuModel_->append_section(rest);
}

void AISidebarView::buildActionBar_() {
    pad(actionBar_, kPadding, 8);
    for (const auto& item : kChips) {
        auto button = std::make_unique<Gtk::Button>();
        auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
        content->append(*icons::makeImage(item.symbol, 12));
        content->append(*Gtk::make_managed<Gtk::Label>(std::string(item.label)));
        button->set_child(*content);
        accessible::setName(*button, item.label);
        button->add_css_class("nuvex-ai-chip");
        button->set_has_frame(false);
        button->set_focus_on_click(false);
        button->signal_clicked().connect([this, chip = item.chip] {
            switch (chip) {
                case Chip::summarize:
                    controller_.run(AIAction::summarize, std::nullopt);
                    break;
                case Chip::keyPoints:
                    controller_.run(AIAction::keyPoints, std::nullopt);
                    break;
                case Chip::translate:
                    controller_.run(AIAction::translate, "English");
                    break;
                case Chip::compareTabs:
                    controller_.compareTabs();
                    break;
            }
        });
        actionBar_.append(*button);
        chips_[static_cast<std::size_t>(item.chip)] = std::move(button);
    }
    stop_.add_css_class("nuvex-ai-stop");
    stop_.set_focus_on_click(false);
    stop_.signal_clicked().connect([this] { controller_.stop(); });
    actionBar_.append(stop_);
    column_.append(actionBar_);
}

void AISidebarView::buildAnswerPane_() {
    answerPane_.set_vexpand(true);
    answerPane_.add_css_class("nuvex-ai-answer-pane");
    // The note, the error and the idle hint sit above the answer; only the answer scrolls.
    answerColumn_.set_margin_start(kPadding);
    answerColumn_.set_margin_end(kPadding);
    answerColumn_.set_margin_top(kPadding);

    // An icon and a text line both report a baseline, and a row aligns on them only when it is given a
    // width: then it needs a pixel more than it says it needs without one, and GTK lets the next line
    // overlap it. A vertical box around the icon reports none.
    icons::setImage(noteIcon_, "arrow.triangle.2.circlepath");
    noteIcon_.set_pixel_size(11);
    noteIconBox_.set_valign(Gtk::Align::START);
    noteIconBox_.append(noteIcon_);
    // A wrapping label asks for its whole text on one line as its natural width; a small cap keeps
    // the column at its fixed width while the label still fills it.
    note_.set_max_width_chars(20);
    note_.set_wrap(true);
    note_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    note_.set_xalign(0);
    note_.set_hexpand(true);
    noteRow_.add_css_class("nuvex-ai-note");
    noteRow_.append(noteIconBox_);
    noteRow_.append(note_);

    icons::setImage(errorIcon_, "exclamationmark.triangle");
    errorIcon_.set_pixel_size(11);
    errorIconBox_.set_valign(Gtk::Align::START);
    errorIconBox_.append(errorIcon_);
    error_.set_max_width_chars(20);
    error_.set_wrap(true);
    error_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    error_.set_xalign(0);
    error_.set_hexpand(true);
    errorRow_.add_css_class("nuvex-ai-error");
    errorRow_.append(errorIconBox_);
    errorRow_.append(error_);

    hint_.set_text(std::string(kIdleHint));
    hint_.set_max_width_chars(20);
    hint_.set_wrap(true);
    hint_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    hint_.set_xalign(0);
    hint_.add_css_class("nuvex-ai-hint");

    answerColumn_.append(noteRow_);
    answerColumn_.append(errorRow_);
    answerColumn_.append(hint_);

    // The answer view is the scrolled window's own child: it lays out and draws only the lines in
    // view, so a long answer costs no more per frame than a short one. Its text is appended to,
    // never set again; a new answer starts on a new buffer.
    accessible::setName(answer_, "Answer");
    answer_.set_editable(false);
    answer_.set_cursor_visible(false);
    answer_.set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
    answer_.set_left_margin(kPadding);
    answer_.set_right_margin(kPadding);
    answer_.set_top_margin(kPadding);
    answer_.set_bottom_margin(kPadding);
    answer_.add_css_class("nuvex-ai-answer");
    answerScroll_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    answerScroll_.set_has_frame(false);
    answerScroll_.set_vexpand(true);
    answerScroll_.set_child(answer_);

    answerPane_.append(answerColumn_);
    answerPane_.append(answerScroll_);
    column_.append(answerPane_);
}

void AISidebarView::buildComposer_() {
    composerRow_.add_css_class("nuvex-ai-composer");
    composerRow_.set_margin_start(kPadding);
    composerRow_.set_margin_end(kPadding);
    composerRow_.set_size_request(-1, 40);
    accessible::setPlaceholder(composer_, kPlaceholder);
    composer_.set_hexpand(true);
    composer_.set_valign(Gtk::Align::CENTER);
    composer_.set_has_frame(false);
    composer_.signal_changed().connect([this] {
        std::string text = composer_.get_text();
        if (controller_.followup().get() != text) controller_.followup().set(std::move(text));
    });
    // Return also works while a run streams: the new request ends the current run.
    composer_.signal_activate().connect([this] { controller_.ask(); });

    send_ = std::make_unique<IconButton>("arrow.up.circle.fill", 28, 18);
    send_->add_css_class("nuvex-ai-send");
    send_->set_tooltip_text("Send");
    send_->signal_clicked().connect([this] { controller_.ask(); });

    composerRow_.append(composer_);
    composerRow_.append(*send_);
    column_.append(composerRow_);
}

Gtk::Button& AISidebarView::sendButton() {
    return *send_;
}

void AISidebarView::bindRunner_() {
    runnerConnections_.clear();
    if (AIService* runner = controller_.activeRunner()) {
        runnerConnections_.emplace_back(
            runner->signalOutputAppended().connect([this](const std::string& piece) { queueAppend_(piece); }));
        runnerConnections_.emplace_back(runner->signalOutputChanged().connect([this] { redrawAnswer_(); }));
        runnerConnections_.emplace_back(runner->signalStreamingChanged().connect([this] {
            // The end of a run shows its last text at once, without waiting for a frame (all of it,
            // unless more than a frame's share is still waiting).
            insertShare_();
            redrawState_();
        }));
        runnerConnections_.emplace_back(runner->signalErrorTextChanged().connect([this] { redrawState_(); }));
        runnerConnections_.emplace_back(
            runner->signalStatusNoteChanged().connect([this] { redrawState_(); }));
    }
    shownBytes_ = static_cast<std::size_t>(-1);  // whatever is shown belongs to the previous runner
    redrawAnswer_();
}

void AISidebarView::queueAppend_(const std::string& piece) {
    pendingText_ += piece;
    shownBytes_ += piece.size();
    scheduleShares_();
}

void AISidebarView::scheduleShares_() {
    if (flushTick_ != 0 || answerBacklog() == 0) return;
    flushTick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        insertShare_();
        if (answerBacklog() > 0) return true;
        flushTick_ = 0;
        return false;
    });
}

void AISidebarView::insertShare_() {
    const std::size_t waiting = answerBacklog();
    if (waiting == 0) return;
    std::size_t take = std::min(waiting, kInsertBytesPerFrame);
    // The share ends between two characters.
    while (take > 0 && take < waiting &&
           (static_cast<unsigned char>(pendingText_[pendingFrom_ + take]) & 0xC0) == 0x80)
        --take;
    if (take == 0) take = std::min(waiting, kInsertBytesPerFrame);
    auto buffer = answer_.get_buffer();
    buffer->insert(buffer->end(),
                   breakLongLines(std::string_view(pendingText_).substr(pendingFrom_, take), shownRun_));
    pendingFrom_ += take;
    // What went in is dropped once it is most of the string, so that a long wait costs no copying per frame.
    if (pendingFrom_ == pendingText_.size()) {
        pendingText_.clear();
        pendingFrom_ = 0;
    } else if (pendingFrom_ >= pendingText_.size() / 2) {
        pendingText_.erase(0, pendingFrom_);
        pendingFrom_ = 0;
    }
}

void AISidebarView::redrawAnswer_() {
    AIService* runner = controller_.activeRunner();
    const std::string empty;
    const std::string& output = runner ? runner->output() : empty;
    // Appends arrive through signalOutputAppended; anything else (a reset, a new runner) shows afresh,
    // a frame's share at a time like a streamed answer.
    if (output.size() != shownBytes_) {
        if (flushTick_ != 0) remove_tick_callback(std::exchange(flushTick_, 0));
        shownRun_ = 0;
        // The view starts on an empty buffer at once; the old one is emptied apart from it.
        if (answer_.get_buffer()->get_char_count() > 0) {
            auto old = answer_.get_buffer();
            answer_.set_buffer(Gtk::TextBuffer::create());
            releaseInShares(std::move(old));
        }
        pendingText_ = output;
        pendingFrom_ = 0;
        shownBytes_ = output.size();
        insertShare_();
        scheduleShares_();
    }
    redrawState_();
}

void AISidebarView::redrawState_() {
    AIService* runner = controller_.activeRunner();
    Shown now;
    // Reading the page is the first part of the work: it shows, and stops, as the run does.
    const bool reading = controller_.reading().get();
    now.streaming = (runner && runner->isStreaming()) || reading;
    now.hasOutput = runner && !runner->output().empty();
    now.note = runner ? runner->statusNote() : std::nullopt;
    if (!now.note && reading) now.note = std::string(AISidebarController::kReadingText);
    if (!now.note) now.note = controller_.status().get();
    now.error = runner ? runner->errorText() : std::nullopt;
    // Every streamed piece comes through here; nothing is touched unless something shown changed.
    if (shown_ == now) return;
    const bool firstDraw = !shown_;
    const Shown before = shown_.value_or(Shown{});
    shown_ = now;

    if (firstDraw || before.streaming != now.streaming) {
        for (auto& chip : chips_) chip->set_sensitive(!now.streaming);
        stop_.set_visible(now.streaming);
        send_->set_sensitive(!now.streaming);
    }
    if (firstDraw || before.note != now.note) {
        noteRow_.set_visible(now.note.has_value());
        note_.set_text(now.note.value_or(""));
    }
    if (firstDraw || before.error != now.error) {
        errorRow_.set_visible(now.error.has_value());
        error_.set_text(now.error.value_or(""));
    }
    const bool showHint = !now.hasOutput && !now.streaming;
    hint_.set_visible(showHint);
    answer_.set_visible(now.hasOutput);
    answerScroll_.set_visible(now.hasOutput);
    // The column above the answer holds only what is shown; empty, it takes no room.
    answerColumn_.set_visible(showHint || now.note || now.error);
}

void AISidebarView::redrawModelLabel_() {
    const std::string model = controller_.modelLabel();
    const std::string provider = controller_.providerLabel();
    modelLabel_.set_text(model);
    providerLabel_.set_text(provider);
    accessible::setName(modelMenu_, "Model: " + model + (provider.empty() ? "" : " (" + provider + ")"));
    providerLabel_.set_visible(!provider.empty());
}

}  // namespace nuvex
