/*
 * Builds the Customize sheet, a header with Done above four scrolling sections, and wires each
 * control to the CustomizationController it owns. User input goes one way, into a controller
 * setter. Changes come back the other way when the theme engine or the controller's error text
 * signals, and `refresh_` then writes the whole model into every control. `refresh_` raises
 * `updating_` while it does so, and each handler that forwards to the controller checks that flag,
 * so values set by code are not sent back as choices. Theme import and export open the shared
 * FilePicker and guard their callbacks with `alive_`.
 */
#include "views/settings/CustomizationView.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/image.h>
#include <gtkmm/window.h>

#include <cctype>

#include "design/ThemeEngine.h"
#include "views/Icons.h"
#include "views/settings/ColorWellBridge.h"
#include "views/settings/CustomizeStyle.h"
#include "views/settings/ThemeSwatch.h"
#include "views/shared/FilePicker.h"

namespace nuvex {

namespace {

const FilePickerFilter kJsonFiles{"JSON files", {"*.json"}};

Gtk::Label* makeLabel(const std::string& text, const char* cssClass) {
    auto* label = Gtk::make_managed<Gtk::Label>();
    label->set_text(text);
    label->set_xalign(0);
    label->add_css_class(cssClass);
    return label;
}

// Assistive technology reads a control's name from here when no label of its own names it.
void nameForAccessibility(Gtk::Widget& widget, const char* name) {
    // The -1 ends GTK's variadic property list; the call replaces any accessible label set on the
    // widget before.
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, name, -1);
}

// A line of small text under a section's controls, wrapped when long.
void appendNote(Gtk::Box& section, Gtk::Label& note, const char* cssClass) {
    note.set_xalign(0);
    note.set_wrap(true);
    note.add_css_class(cssClass);
    section.append(note);
}

// An expanding empty box that pushes the widgets appended after it to the far end of the row.
Gtk::Widget* spacer() {
    auto* box = Gtk::make_managed<Gtk::Box>();
    box->set_hexpand(true);
    return box;
}

}  // namespace

// The four build steps must run before `refresh_`, which dereferences every colour well they
// create. The signals are connected only after that, so the first `refresh_` finds all controls in
// place.
CustomizationView::CustomizationView(ThemeEngine& engine, SystemAppearance& appearance, FilePicker& picker,
                                     std::function<void()> dismiss)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      controller_(engine, appearance),
      picker_(picker),
      dismiss_(std::move(dismiss)) {
    customizestyle::ensureInstalled();
    add_css_class("nuvex-customize");
    set_size_request(kWidth, kHeight);

    // Header: the sheet's title with its symbol, and "Done".
    header_.add_css_class("nuvex-customize-header");
    header_.append(*icons::makeImage("paintbrush", 18));
    title_.set_text("Customize");
    title_.add_css_class("nuvex-customize-title");
    header_.append(title_);
    header_.append(*spacer());
    done_.set_label("Done");
    done_.add_css_class("nuvex-customize-link");
    done_.signal_clicked().connect([this] {
        if (dismiss_) dismiss_();
    });
    header_.append(done_);
    append(header_);
    divider_.add_css_class("nuvex-hairline");
    append(divider_);

    sections_.add_css_class("nuvex-customize-body");
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller_.set_overlay_scrolling(false);
    scroller_.set_vexpand(true);
    scroller_.set_child(sections_);
    append(scroller_);

    buildThemes_(section_("Theme"));
    buildEditor_(section_("Custom theme"));
    buildLayout_(section_("Layout"));
    buildDisplay_(section_("Display"));

    engineConnection_ = engine.signalChanged().connect([this] { refresh_(); });
    errorConnection_ = controller_.signalErrorChanged().connect([this] { refresh_(); });
    refresh_();
}

// Clears the shared flag that pending file-picker callbacks check, so a dialog answered after the
// view is gone changes nothing.
CustomizationView::~CustomizationView() {
    *alive_ = false;
}

Gtk::Box& CustomizationView::section_(const char* title) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    std::string upper = title;
    // Uppercases byte by byte, e.g. "Custom theme" becomes "CUSTOM THEME"; the cast to unsigned
    // char keeps the argument of `std::toupper` in range for bytes above 127.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    box->append(*makeLabel(upper, "nuvex-customize-section"));
    sections_.append(*box);
    return *box;
}

Gtk::Box& CustomizationView::labeled_(Gtk::Box& parent, const char* label, Gtk::Widget& content) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    box->append(*makeLabel(label, "nuvex-customize-caption"));
    box->append(content);
    parent.append(*box);
    return *box;
}

// No label widget is tied to the switch, so its accessible name is set to the row's text
// explicitly.
Gtk::Box& CustomizationView::switchRow_(const char* label, Gtk::Switch& control) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto* text = makeLabel(label, "nuvex-customize-text");
    row->append(*text);
    control.set_valign(Gtk::Align::CENTER);
    nameForAccessibility(control, label);
    row->append(control);
    return *row;
}

void CustomizationView::buildThemes_(Gtk::Box& section) {
    grid_.set_column_homogeneous(true);
    grid_.set_column_spacing(12);
    grid_.set_row_spacing(12);
    grid_.set_hexpand(true);
    section.append(grid_);

    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    row->append(switchRow_("Match system light/dark", matchSystem_));
    // Only user flips reach the controller; the `set_active` in `refresh_` happens while
    // `updating_` is raised.
    matchSystem_.property_active().signal_changed().connect([this] {
        if (!updating_) controller_.setMatchSystem(matchSystem_.get_active());
    });
    row->append(*spacer());
    import_.set_label("Import\u2026");
    export_.set_label("Export\u2026");
    for (Gtk::Button* b : {&import_, &export_}) {
        b->add_css_class("nuvex-customize-link");
        row->append(*b);
    }
    import_.signal_clicked().connect([this] { importTheme_(); });
    export_.signal_clicked().connect([this] { exportTheme_(); });
    section.append(*row);

    appendNote(section, error_, "nuvex-customize-error");
}

void CustomizationView::buildEditor_(Gtk::Box& section) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 16);
    const std::pair<ThemeColorSlot, const char*> wells[] = {{ThemeColorSlot::accent, "Accent"},
                                                            {ThemeColorSlot::background, "Background"},
                                                            {ThemeColorSlot::chrome, "Chrome"}};
    // `wells_` is indexed by the slot's enum value, and `refresh_` dereferences the entries for
    // the same three slots. This list and the one in `refresh_` must therefore name the same
    // slots.
    for (const auto& [slot, label] : wells) {
        // The callback holds a copy of `slot`, so each well keeps writing its own slot after the
        // loop ends.
        auto* well = Gtk::make_managed<ColorWellBridge>(
            controller_.color(slot),
            [this, slot = slot](std::uint32_t rgb) { controller_.setColor(slot, rgb); });
        well->set_size_request(44, 28);
        well->set_title(label);
        nameForAccessibility(*well, label);
        wells_[static_cast<std::size_t>(slot)] = well;
        auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
        column->append(*well);
        auto* caption = makeLabel(label, "nuvex-customize-caption");
        caption->set_xalign(0.5);
        column->append(*caption);
        row->append(*column);
    }
    row->append(*spacer());
    section.append(*row);
    appendNote(section, caption_, "nuvex-customize-caption");
}

void CustomizationView::buildLayout_(Gtk::Box& section) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 20);
    // Builds a linked row of equal-width toggles with the given total width. Every button after
    // the first joins the first one's group, so at most one of them is active at a time.
    auto segmented = [](int width,
                        std::initializer_list<std::pair<Gtk::ToggleButton*, const char*>> segments) {
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
        box->add_css_class("linked");
        box->set_homogeneous(true);
        box->set_size_request(width, -1);
        box->set_halign(Gtk::Align::START);
        Gtk::ToggleButton* first = nullptr;
        for (auto [button, label] : segments) {
            button->set_label(label);
            button->set_focus_on_click(false);
            if (first)
                button->set_group(*first);
            else
                first = button;
            box->append(*button);
        }
        return box;
    };
    labeled_(*row, "Tabs", *segmented(160, {{&top_, "Top"}, {&left_, "Left"}}));
    labeled_(*row, "Density", *segmented(200, {{&comfortable_, "Comfortable"}, {&compact_, "Compact"}}));
    section.append(*row);

    // A grouped toggle reports both the one that goes off and the one that comes on; only the
    // latter is a choice.
    auto choose = [this](Gtk::ToggleButton& button, std::function<void()> apply) {
        button.signal_toggled().connect([this, &button, apply = std::move(apply)] {
            if (!updating_ && button.get_active()) apply();
        });
    };
    choose(top_, [this] { controller_.setTabPosition(TabPosition::top); });
    choose(left_, [this] { controller_.setTabPosition(TabPosition::left); });
    choose(comfortable_, [this] { controller_.setDensity(Density::comfortable); });
    choose(compact_, [this] { controller_.setDensity(Density::compact); });

    section.append(switchRow_("Bookmarks bar", bookmarksBar_));
    bookmarksBar_.property_active().signal_changed().connect([this] {
        if (!updating_) controller_.setShowBookmarksBar(bookmarksBar_.get_active());
    });
}

void CustomizationView::buildDisplay_(Gtk::Box& section) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    row->append(*makeLabel("UI size", "nuvex-customize-text"));
    // A page size of 0 lets the slider reach `kMaxUIScale`, and step and page increments equal to
    // the scale step keep keyboard moves on steps. The 1.0 holds only until the first `refresh_`.
    slider_.set_adjustment(Gtk::Adjustment::create(1.0, customize::kMinUIScale, customize::kMaxUIScale,
                                                   customize::kUIScaleStep, customize::kUIScaleStep, 0));
    slider_.set_draw_value(false);
    slider_.set_hexpand(true);
    nameForAccessibility(slider_, "UI size");
    slider_.signal_value_changed().connect([this] {
        if (updating_) return;
        const double snapped = customize::snapUIScale(slider_.get_value());
        // `set_value` re-emits value-changed from inside this handler. Raising `updating_` makes
        // that nested call return at once, so the label and the controller receive the snapped
        // value exactly once.
        if (snapped != slider_.get_value()) {
            updating_ = true;
            slider_.set_value(snapped);
            updating_ = false;
        }
        scaleLabel_.set_text(customize::percentLabel(snapped));
        controller_.setUIScale(snapped);
    });
    row->append(slider_);
    scaleLabel_.add_css_class("nuvex-customize-caption");
    scaleLabel_.set_size_request(44, -1);
    scaleLabel_.set_xalign(1);
    row->append(scaleLabel_);
    section.append(*row);
}

void CustomizationView::rebuildGrid_() {
    for (ThemeSwatch* s : swatches_) grid_.remove(*s);
    // `swatches_` and `shownThemes_` are cleared and refilled together, so both stay index-aligned
    // with the tiles.
    swatches_.clear();
    shownThemes_.clear();
    int index = 0;
    for (const auto& tile : controller_.tiles()) {
        const std::string id = tile.theme.id;
        // `id` is copied out of the tile, so the callback keeps it after the tile list is
        // replaced.
        auto* swatch = Gtk::make_managed<ThemeSwatch>(tile.theme, tile.selected,
                                                      [this, id] { controller_.selectTheme(id); });
        // Three columns, filled row by row: tile 4 lands at column 1 of row 1, and tile 6 at
        // column 0 of row 2.
        grid_.attach(*swatch, index % 3, index / 3);
        swatches_.push_back(swatch);
        shownThemes_.push_back(tile.theme);
        ++index;
    }
}

void CustomizationView::refresh_() {
    updating_ = true;
    const auto tiles = controller_.tiles();
    // The grid is rebuilt only when the list of themes differs from what is shown. A change of
    // selection alone keeps the swatches and only moves the highlight below.
    bool same = tiles.size() == shownThemes_.size();
    for (std::size_t i = 0; same && i < tiles.size(); ++i) same = tiles[i].theme == shownThemes_[i];
    if (!same) rebuildGrid_();
    // `swatches_` lines up with `tiles`: equal lists leave it aligned, and otherwise
    // `rebuildGrid_` has just refilled it from the controller.
    for (std::size_t i = 0; i < swatches_.size(); ++i) swatches_[i]->setSelected(tiles[i].selected);

    ThemeEngine& engine = controller_.engine();
    matchSystem_.set_active(engine.matchSystemAppearance());
    error_.set_text(controller_.errorText());
    error_.set_visible(!controller_.errorText().empty());

    for (auto slot : {ThemeColorSlot::accent, ThemeColorSlot::background, ThemeColorSlot::chrome})
        wells_[static_cast<std::size_t>(slot)]->setHex(controller_.color(slot));
    caption_.set_text(controller_.editorCaption());

    const LayoutSettings& layout = engine.layout();
    (layout.tabPosition == TabPosition::left ? left_ : top_).set_active(true);
    (layout.density == Density::compact ? compact_ : comfortable_).set_active(true);
    bookmarksBar_.set_active(layout.showBookmarksBar);
    // This `set_value` runs the slider handler, which returns early because `updating_` is still
    // raised, so the percentage label is set directly on the next line.
    slider_.set_value(controller_.shownUIScale());
    scaleLabel_.set_text(customize::percentLabel(controller_.shownUIScale()));
    updating_ = false;
}

Gtk::Window* CustomizationView::window_() {
    // `get_root` is null, or not a window, while the sheet is not in a window; the picker then
    // receives null.
    return dynamic_cast<Gtk::Window*>(get_root());
}

void CustomizationView::importTheme_() {
    // The weak reference neither keeps the flag alive nor lets the callback run against a
    // destroyed view. A cancelled dialog arrives as an empty path and is ignored.
    std::weak_ptr<bool> alive = alive_;
    picker_.chooseFileToOpen(window_(), "Import Theme", kJsonFiles,
                             [this, alive](std::optional<std::string> path) {
                                 auto live = alive.lock();
                                 if (!live || !*live || !path) return;
                                 controller_.importFrom(*path);
                             });
}

void CustomizationView::exportTheme_() {
    // Uses the same guard as `importTheme_`; the suggested file name is taken from the controller
    // when the dialog opens.
    std::weak_ptr<bool> alive = alive_;
    picker_.chooseFileToSave(window_(), "Export Theme", controller_.exportFileName(), kJsonFiles,
                             [this, alive](std::optional<std::string> path) {
                                 auto live = alive.lock();
                                 if (!live || !*live || !path) return;
                                 controller_.exportTo(*path);
                             });
}

}  // namespace nuvex
