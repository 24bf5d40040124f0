#include "views/browser/FindBarView.h"

#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/root.h>

#include "browser/Tab.h"
#include "views/Accessible.h"
#include "views/Icons.h"
#include "views/browser/BrowserPartsStyle.h"

namespace nuvex {

FindBarView::FindBarView(Tab& tab, std::function<void()> onClose)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 8),
      tab_(tab),
      onClose_(std::move(onClose)),
      alive_(std::make_shared<FindBarView*>(this)) {
    partsstyle::ensureInstalled();
    set_name("find");
    add_css_class("nuvex-find-bar");
    set_size_request(-1, kHeight);
    set_valign(Gtk::Align::START);

    icons::setImage(glyph_, "magnifyingglass");
    glyph_.set_pixel_size(11);
    glyph_.add_css_class("nuvex-find-glyph");
    glyph_.set_valign(Gtk::Align::CENTER);
    append(glyph_);

    accessible::setPlaceholder(field_, kPlaceholder);
    field_.set_has_frame(false);
    field_.set_hexpand(true);
    field_.set_valign(Gtk::Align::CENTER);
    field_.add_css_class("nuvex-find-field");
    field_.signal_changed().connect([this] { find_(FindDirection::forward); });
    field_.signal_activate().connect([this] { find_(FindDirection::forward); });
    append(field_);

    previous_.add_css_class("nuvex-find-step");
    previous_.set_tooltip_text("Previous match");
    previous_.signal_clicked().connect([this] { find_(FindDirection::backward); });
    append(previous_);
    next_.add_css_class("nuvex-find-step");
    next_.set_tooltip_text("Next match");
    next_.signal_clicked().connect([this] { find_(FindDirection::forward); });
    append(next_);
    close_.add_css_class("nuvex-find-close");
    close_.set_tooltip_text("Close find bar");
    close_.signal_clicked().connect([this] { close(); });
    append(close_);

    // Escape closes the bar from anywhere inside it, before the field sees the key.
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint key, guint, Gdk::ModifierType) { return handleKey(key); },
        false);
    add_controller(keys);

    // The user types at once: the bar takes the focus when it first comes on screen.
    mapConnection_ = signal_map().connect([this] {
        mapConnection_.disconnect();
        field_.grab_focus();
    });
}

FindBarView::~FindBarView() {
    alive_.reset();
    // The page shows the matches of no query once no bar holds one: closing, hiding, another tab.
    tab_.endFind();
}

bool FindBarView::fieldHasFocus() const {
    auto* root = const_cast<FindBarView*>(this)->get_root();
    if (!root) return false;
    const Gtk::Widget* focus = root->get_focus();
    return focus && (focus == &field_ || focus->is_ancestor(const_cast<Gtk::Entry&>(field_)));
}

bool FindBarView::handleKey(unsigned keyval) {
    if (keyval != GDK_KEY_Escape) return false;
    close();
    return true;
}

void FindBarView::close() {
    if (!tab_.isClosed()) tab_.page().runPageScript(kClearSelectionScript);
    if (contentFinder_) contentFinder_("", FindDirection::forward);
    // The window destroys the bar when it hides it: that happens on the next turn, not inside the
    // click or key handler that is still running on one of the bar's widgets.
    Glib::signal_idle().connect_once([weak = std::weak_ptr<FindBarView*>(alive_), onClose = onClose_] {
        if (weak.lock() && onClose) onClose();
    });
}

namespace {

// Whether `text` holds `part`, in any case.
bool holdsFolded(const std::string& text, const std::string& part) {
    if (part.empty()) return false;
    auto fold = [](const std::string& s) {
        gchar* folded = g_utf8_casefold(s.c_str(), static_cast<gssize>(s.size()));
        std::string out(folded ? folded : "");
        g_free(folded);
        return out;
    };
    return fold(text).find(fold(part)) != std::string::npos;
}

}  // namespace

void FindBarView::find_(FindDirection direction) {
    const std::string query = field_.get_text();
    if (contentFinder_) {
        if (auto found = contentFinder_(query, direction)) {
            setNoMatch_(!*found && !query.empty(), query);
            return;
        }
    }
    // Until the page answers, the field shows a verdict only where it holds for the new query as
    // well: a query that contains one not found cannot be found either.
    if (noMatch_ && !holdsFolded(query, noMatchQuery_)) setNoMatch_(false, {});
    tab_.find(query, direction, [weak = std::weak_ptr<FindBarView*>(alive_), query](bool found) {
        auto alive = weak.lock();
        if (!alive) return;
        FindBarView& bar = **alive;
        // Answers can come for queries typed on the way to the one in the field: the field shows
        // only the verdict on what it holds.
        if (std::string(bar.field_.get_text()) != query) return;
        bar.setNoMatch_(!found && !query.empty(), query);
    });
}

void FindBarView::setNoMatch_(bool value, const std::string& query) {
    noMatch_ = value;
    noMatchQuery_ = value ? query : std::string();
    if (value)
        field_.add_css_class("nuvex-no-match");
    else
        field_.remove_css_class("nuvex-no-match");
}

}  // namespace nuvex
