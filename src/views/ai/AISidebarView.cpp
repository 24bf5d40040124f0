#include "views/ai/AISidebarView.h"

#include <giomm/menu.h>
#include <giomm/menuitem.h>
#include <giomm/simpleaction.h>
#include <glibmm/main.h>
#include <glibmm/variant.h>
#include <gtkmm/popovermenu.h>

#include <tuple>

#include "ai/AIService.h"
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

Glib::RefPtr<Gio::MenuItem> modelItem(const AIModel& model) {
    auto item = Gio::MenuItem::create(AISidebarView::menuLabel(model.displayName), "");
    using Target = std::tuple<Glib::ustring, Glib::ustring>;
    item->set_action_and_target(
        std::string(kActionGroup) + "." + kChooseModel,
        Glib::Variant<Target>::create(Target{std::string(rawValue(model.provider)), model.id}));
    return item;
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
    connections_.emplace_back(controller_.signalModelChanged().connect([this] { redrawModelLabel_(); }));
    connections_.emplace_back(controller_.signalActivePageChanged().connect([this] { bindRunner_(); }));
    connections_.emplace_back(controller_.followup().changed().connect([this] {
        if (std::string(composer_.get_text()) != controller_.followup().get())
            composer_.set_text(controller_.followup().get());
    }));
    // The composer's text and the status line belong to the window's panel: a panel rebuilt for
    // another tab shows them as they were.
    composer_.set_text(controller_.followup().get());
    bindRunner_();
    redrawModelLabel_();

    // A question or action handed over while the panel was closed has been waiting for it.
    controller_.takePendingHandOvers();
}

AISidebarView::~AISidebarView() {
    runnerConnections_.clear();
    connections_.clear();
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

    modelLabel_.set_single_line_mode(true);
    modelMenu_.set_child(modelLabel_);
    modelMenu_.add_css_class("nuvex-ai-model");
    modelMenu_.set_has_frame(false);
    modelMenu_.set_valign(Gtk::Align::CENTER);
    modelMenu_.set_focus_on_click(false);
    buildModelMenu_();

    header_.append(sparkles_);
    header_.append(title_);
    header_.append(modelMenu_);
    column_.append(header_);
}

void AISidebarView::buildModelMenu_() {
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

    const auto menu = controller_.modelMenu();
    menuModel_ = Gio::Menu::create();
    auto recommended = Gio::Menu::create();
    for (const auto& model : menu.recommended) recommended->append_item(modelItem(model));
    menuModel_->append_section(recommended);

    auto all = Gio::Menu::create();
    for (const auto& section : menu.providers) {
        auto providerMenu = Gio::Menu::create();
        for (const auto& model : section.models) providerMenu->append_item(modelItem(model));
        all->append_submenu(menuLabel(displayName(section.provider)), providerMenu);
    }
    auto rest = Gio::Menu::create();
    rest->append_submenu("All models", all);
    menuModel_->append_section(rest);
    modelMenu_.set_menu_model(menuModel_);
}

void AISidebarView::buildActionBar_() {
    actionScroll_.set_policy(Gtk::PolicyType::EXTERNAL, Gtk::PolicyType::NEVER);
    actionScroll_.set_has_frame(false);
    pad(actionBar_, kPadding, 8);
    for (const auto& item : kChips) {
        auto button = std::make_unique<Gtk::Button>();
        auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
        content->append(*icons::makeImage(item.symbol, 12));
        content->append(*Gtk::make_managed<Gtk::Label>(std::string(item.label)));
        button->set_child(*content);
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
    actionScroll_.set_child(actionBar_);
    column_.append(actionScroll_);
    // The chips already fill the row, so "Stop" comes into view by scrolling the row to its end
    // whenever it shows (and again once the row has been laid out with it); once it hides, the row
    // scrolls back so that the first chip is whole again.
    connections_.emplace_back(actionScroll_.get_hadjustment()->signal_changed().connect([this] { revealStop_(); }));
}

void AISidebarView::buildAnswerPane_() {
    answerScroll_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    answerScroll_.set_has_frame(false);
    answerScroll_.set_vexpand(true);
    answerScroll_.add_css_class("nuvex-ai-answer-pane");
    pad(answerColumn_, kPadding, kPadding);

    icons::setImage(noteIcon_, "arrow.triangle.2.circlepath");
    noteIcon_.set_pixel_size(11);
    noteIcon_.set_valign(Gtk::Align::START);
    // A wrapping label asks for its whole text on one line as its natural width; a small cap keeps
    // the column at its fixed width while the label still fills it.
    note_.set_max_width_chars(20);
    note_.set_wrap(true);
    note_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    note_.set_xalign(0);
    note_.set_hexpand(true);
    noteRow_.add_css_class("nuvex-ai-note");
    noteRow_.append(noteIcon_);
    noteRow_.append(note_);

    icons::setImage(errorIcon_, "exclamationmark.triangle");
    errorIcon_.set_pixel_size(11);
    errorIcon_.set_valign(Gtk::Align::START);
    error_.set_max_width_chars(20);
    error_.set_wrap(true);
    error_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    error_.set_xalign(0);
    error_.set_hexpand(true);
    errorRow_.add_css_class("nuvex-ai-error");
    errorRow_.append(errorIcon_);
    errorRow_.append(error_);

    // Streamed text goes into a text view and is appended to, never set again: a selectable label
    // lays a long text out anew on every change.
    answer_.set_editable(false);
    answer_.set_cursor_visible(false);
    answer_.set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
    answer_.set_hexpand(true);
    answer_.add_css_class("nuvex-ai-answer");
    // A text view that receives its text before it is first laid out measures it only during that
    // layout and asks its parents for no new one: a panel rebuilt over a finished answer would give
    // the answer no height. Once mapped, it is measured again.
    answer_.signal_map().connect([this] {
        resizeIdle_ = Glib::signal_idle().connect([this] {
            answer_.queue_resize();
            return false;
        });
    });

    hint_.set_text(std::string(kIdleHint));
    hint_.set_max_width_chars(20);
    hint_.set_wrap(true);
    hint_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    hint_.set_xalign(0);
    hint_.add_css_class("nuvex-ai-hint");

    answerColumn_.append(noteRow_);
    answerColumn_.append(errorRow_);
    answerColumn_.append(answer_);
    answerColumn_.append(hint_);
    answerScroll_.set_child(answerColumn_);
    column_.append(answerScroll_);
}

void AISidebarView::buildComposer_() {
    composerRow_.add_css_class("nuvex-ai-composer");
    composerRow_.set_margin_start(kPadding);
    composerRow_.set_margin_end(kPadding);
    composerRow_.set_size_request(-1, 40);
    composer_.set_placeholder_text(std::string(kPlaceholder));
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
            runner->signalOutputAppended().connect([this](const std::string& piece) {
                answer_.get_buffer()->insert(answer_.get_buffer()->end(), piece);
                shownBytes_ += piece.size();
            }));
        runnerConnections_.emplace_back(runner->signalOutputChanged().connect([this] { redrawAnswer_(); }));
        runnerConnections_.emplace_back(runner->signalStreamingChanged().connect([this] { redrawState_(); }));
        runnerConnections_.emplace_back(runner->signalErrorTextChanged().connect([this] { redrawState_(); }));
        runnerConnections_.emplace_back(
            runner->signalStatusNoteChanged().connect([this] { redrawState_(); }));
    }
    shownBytes_ = static_cast<std::size_t>(-1);  // whatever is shown belongs to the previous runner
    redrawAnswer_();
}

void AISidebarView::redrawAnswer_() {
    AIService* runner = controller_.activeRunner();
    const std::string empty;
    const std::string& output = runner ? runner->output() : empty;
    // Appends arrive through signalOutputAppended; anything else (a reset, a new runner) shows afresh.
    if (output.size() != shownBytes_) {
        answer_.get_buffer()->set_text(output);
        shownBytes_ = output.size();
    }
    redrawState_();
}

void AISidebarView::redrawState_() {
    AIService* runner = controller_.activeRunner();
    const bool streaming = runner && runner->isStreaming();
    const bool hasOutput = runner && !runner->output().empty();

    for (auto& chip : chips_) chip->set_sensitive(!streaming);
    const bool stopChanges = streaming != stop_.get_visible();
    stop_.set_visible(streaming);
    if (stopChanges) revealStop_();
    send_->set_sensitive(!streaming);

    std::optional<std::string> note = runner ? runner->statusNote() : std::nullopt;
    if (!note) note = controller_.status().get();
    noteRow_.set_visible(note.has_value());
    note_.set_text(note.value_or(""));

    const std::optional<std::string> error = runner ? runner->errorText() : std::nullopt;
    errorRow_.set_visible(error.has_value());
    error_.set_text(error.value_or(""));

    answer_.set_visible(hasOutput);
    hint_.set_visible(!hasOutput && !streaming);
}

void AISidebarView::revealStop_() {
    // The row's width changes while it is being laid out; a scroll set then reaches the screen only
    // at some later layout, so it is set once the layout is done.
    if (revealIdle_.connected()) return;
    revealIdle_ = Glib::signal_idle().connect([this] {
        auto adjustment = actionScroll_.get_hadjustment();
        adjustment->set_value(stop_.get_visible() ? adjustment->get_upper() - adjustment->get_page_size() : 0.0);
        return false;
    });
}

void AISidebarView::redrawModelLabel_() {
    modelLabel_.set_text(controller_.modelLabel());
}

}  // namespace nuvex
