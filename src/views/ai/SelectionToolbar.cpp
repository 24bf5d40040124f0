/*
 * Shows a row of icon buttons, one per kButtons entry with a divider between each pair, floating
 * over an overlay parent near the selected text. setSelection stores the text and rectangle,
 * decides visibility, and asks the overlay to reallocate. The overlay's child-position handler
 * then calls placement, which measures the bar and positions it around the point that centre
 * computes. A click passes its action and the text held at that moment to the handler. The tab
 * constructor feeds the tab's selection changes into setSelection, and parentChanged_ reattaches
 * the placement handler whenever the parent changes.
 */
#include "views/ai/SelectionToolbar.h"

#include <gtkmm/separator.h>

#include <algorithm>
#include <cmath>

#include "app/WindowState.h"
#include "browser/Tab.h"
#include "views/IconButton.h"
#include "views/Icons.h"
#include "views/ai/AIPanelStyle.h"

namespace nuvex {

namespace {

constexpr int kButtonFrame = 30;
constexpr int kGlyph = 15;  // a 13-point symbol's glyph box

}  // namespace

SelectionToolbar::Point SelectionToolbar::centre(double areaWidth, double /*areaHeight*/,
                                                 const Rect& selection) {
    // The lower bound applies first, so an area narrower than two margins centres the bar at
    // width - margin rather than at the middle.
    const double midX = selection.x + selection.width / 2;
    // Example: with an area width of 1000 and a selection midpoint of 50, max gives 120 and
    // min(120, 880) keeps 120.
    const double x = std::min(std::max(midX, kSideMargin), areaWidth - kSideMargin);
    // Example: a selection at y 10 gives 10 - 26 = -16, which is raised to 26, so the bar stays
    // inside the top edge.
    const double y = std::max(selection.y - kLift, kLift);
    return {x, y};
}

SelectionToolbar::SelectionToolbar(ActionHandler onAction)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 2), onAction_(std::move(onAction)) {
    aistyle::ensureInstalled();
    icons::ensureRegistered();
    add_css_class("nuvex-selection-toolbar");
    set_valign(Gtk::Align::START);
    set_halign(Gtk::Align::START);
    set_size_request(-1, static_cast<int>(kHeight));
    for (std::size_t i = 0; i < kButtons.size(); ++i) {
        // Every button but the first gets a divider before it, so five buttons get four dividers.
        if (i > 0) {
            auto* divider = Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::VERTICAL);
            divider->add_css_class("nuvex-selection-divider");
            divider->set_valign(Gtk::Align::CENTER);
            append(*divider);
        }
        const Button& item = kButtons[i];
        buttons_[i] = std::make_unique<IconButton>(item.symbol, kButtonFrame, kGlyph);
        buttons_[i]->add_css_class("nuvex-selection-button");
        buttons_[i]->setTooltip(item.label);
        // The text is read at the click, so the bar never acts on a selection it showed earlier.
        buttons_[i]->signal_clicked().connect([this, action = item.action] {
            if (onAction_ && !text_.empty()) onAction_(action, text_);
        });
        append(*buttons_[i]);
    }
    set_visible(false);
    // Fires whenever the bar gains or loses a parent, so placement follows the overlay it is in.
    parentConnection_ = property_parent().signal_changed().connect([this] { parentChanged_(); });
}

SelectionToolbar::SelectionToolbar(Tab& tab, WindowState& windowState)
    : SelectionToolbar([&windowState](AIAction action, const std::string& text) {
          windowState.runSelection(action, text);
      }) {
    auto follow = [this, &tab] {
        const SelectionRect& r = tab.selectionRect.get();
        setSelection(tab.selectionText.get(), Rect{r.x, r.y, r.width, r.height});
    };
    tabConnections_.emplace_back(tab.selectionText.changed().connect(follow));
    tabConnections_.emplace_back(tab.selectionRect.changed().connect(follow));
    // Shows whatever the tab has already selected at construction, before any change signal
    // arrives.
    follow();
}

SelectionToolbar::~SelectionToolbar() {
    tabConnections_.clear();
    parentConnection_.disconnect();
    placeConnection_.disconnect();
}

void SelectionToolbar::parentChanged_() {
    // Drops the old overlay's handler first; a parent that is not an overlay leaves overlay_ null
    // and connects nothing.
    placeConnection_.disconnect();
    overlay_ = dynamic_cast<Gtk::Overlay*>(get_parent());
    if (!overlay_) return;
    placeConnection_ = overlay_->signal_get_child_position().connect(
        [this](Gtk::Widget* child, Gdk::Rectangle& allocation) {
            // Returning false lets the overlay place its other children itself.
            if (child != this) return false;
            allocation = placement(overlay_->get_width(), overlay_->get_height());
            return true;
        },
        false);
}

Gdk::Rectangle SelectionToolbar::placement(int areaWidth, int areaHeight) {
    int minimum = 0;
    int natural = 0;
    int minBaseline = 0;
    int natBaseline = 0;
    measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, minBaseline, natBaseline);
    const int width = std::max(minimum, natural);
    const int height = static_cast<int>(kHeight);
    const Point c = centre(areaWidth, areaHeight, rect_);
    // Example: a centre of (120, 26) with a width of 200 gives a box at x 20, y 9 (26 - 17), 200
    // by 34.
    return Gdk::Rectangle(static_cast<int>(std::lround(c.x - width / 2.0)),
                          static_cast<int>(std::lround(c.y - height / 2.0)), width, height);
}

void SelectionToolbar::setSelection(std::string text, const Rect& rect) {
    const bool wasShown = get_visible();
    text_ = std::move(text);
    rect_ = rect;
    // A selection scrolled out of the area keeps its text, but the bar hides until it is back.
    const int areaHeight = overlay_ ? overlay_->get_height() : 0;
    // A zero-sized rectangle means the position is unknown, so non-empty text alone shows the bar.
    const bool known = rect.width > 0 || rect.height > 0;
    // Example: with an area height of 600, y -50 and height 40 end at -10, so the bar hides.
    const bool inView = !known || areaHeight <= 0 || (rect.y + rect.height > 0 && rect.y < areaHeight);
    const bool shown = !text_.empty() && inView;
    set_visible(shown);
    if (shown && !wasShown) {
        // Restart the fade-in each time the bar appears.
        remove_css_class("nuvex-fade-in");
        add_css_class("nuvex-fade-in");
    }
    // Makes the overlay call placement again with the new rectangle.
    if (overlay_) overlay_->queue_allocate();
}

Gtk::Button& SelectionToolbar::button(AIAction action) {
    for (std::size_t i = 0; i < kButtons.size(); ++i) {
        if (kButtons[i].action == action) return *buttons_[i];
    }
    // An action missing from kButtons falls back to the first button.
    return *buttons_[0];
}

}  // namespace nuvex
