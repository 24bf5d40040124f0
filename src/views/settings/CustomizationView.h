#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>
#include <gtkmm/scale.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/switch.h>
#include <gtkmm/togglebutton.h>

#include <array>
#include <functional>
#include <vector>

#include "util/ScopedConnection.h"
#include "viewmodels/CustomizationController.h"

namespace nuvex {

class ColorWellBridge;
class FilePicker;
class SystemAppearance;
class ThemeEngine;
class ThemeSwatch;

// The "Customize" sheet of a browser window: theme grid, system matching, theme import and
// export, three live colour wells, tab position, density, bookmarks bar and UI size. It keeps no
// data: each control calls the controller once, and every republish of the engine redraws the
// sheet from the engine's state (controls being set from it never write back).
class CustomizationView : public Gtk::Box {
public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 620;

    CustomizationView(ThemeEngine& engine, SystemAppearance& appearance, FilePicker& picker,
                      std::function<void()> dismiss);
    ~CustomizationView() override;

    CustomizationController& controller() { return controller_; }

    // The controls, for tests.
    Gtk::Button& doneButton() { return done_; }
    const std::vector<ThemeSwatch*>& swatches() const { return swatches_; }
    Gtk::Grid& themeGrid() { return grid_; }
    Gtk::Switch& matchSystemSwitch() { return matchSystem_; }
    Gtk::Button& importButton() { return import_; }
    Gtk::Button& exportButton() { return export_; }
    Gtk::Label& errorLabel() { return error_; }
    ColorWellBridge& colorWell(ThemeColorSlot slot) { return *wells_[static_cast<std::size_t>(slot)]; }
    Gtk::Label& editorCaption() { return caption_; }
    Gtk::ToggleButton& tabsTop() { return top_; }
    Gtk::ToggleButton& tabsLeft() { return left_; }
    Gtk::ToggleButton& densityComfortable() { return comfortable_; }
    Gtk::ToggleButton& densityCompact() { return compact_; }
    Gtk::Switch& bookmarksBarSwitch() { return bookmarksBar_; }
    Gtk::Scale& uiScaleSlider() { return slider_; }
    Gtk::Label& uiScaleLabel() { return scaleLabel_; }

private:
    Gtk::Box& section_(const char* title);
    Gtk::Box& labeled_(Gtk::Box& parent, const char* label, Gtk::Widget& content);
    Gtk::Box& switchRow_(const char* label, Gtk::Switch& control);
    void buildThemes_(Gtk::Box& section);
    void buildEditor_(Gtk::Box& section);
    void buildLayout_(Gtk::Box& section);
    void buildDisplay_(Gtk::Box& section);
    void rebuildGrid_();
    void refresh_();
    void importTheme_();
    void exportTheme_();
    Gtk::Window* window_();

    CustomizationController controller_;
    FilePicker& picker_;
    std::function<void()> dismiss_;
    // Set while controls are being brought in line with the engine, so their signals are ignored.
    bool updating_ = false;

    Gtk::Box header_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Label title_;
    Gtk::Button done_;
    Gtk::Box divider_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box sections_{Gtk::Orientation::VERTICAL, 24};

    Gtk::Grid grid_;
    std::vector<ThemeSwatch*> swatches_;
    std::vector<NuvexTheme> shownThemes_;
    Gtk::Switch matchSystem_;
    Gtk::Button import_;
    Gtk::Button export_;
    Gtk::Label error_;

    std::array<ColorWellBridge*, 3> wells_{};
    Gtk::Label caption_;

    Gtk::ToggleButton top_, left_, comfortable_, compact_;
    Gtk::Switch bookmarksBar_;
    Gtk::Scale slider_;
    Gtk::Label scaleLabel_;

    ScopedConnection engineConnection_, errorConnection_;
    // Cleared when the view goes, so a file chooser answering later finds nothing to call.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace nuvex
