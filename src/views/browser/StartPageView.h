#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nuvex {

class MaxWidthBin;
class ThemeBackgroundView;
class ThemeEngine;

// A tile of the start page: its title (unique within a page) and the address it opens.
struct QuickLink {
    std::string title;
    std::string address;
};

// The page of a tab with no address or at the home address: a title, one field for a search,
// an address or a question, and a grid of quick links. It interprets nothing itself: the text
// goes to `onNavigate`, and "Ask AI" hands the trimmed text (perhaps empty) to `onAsk`, keeping it in
// the field.
class StartPageView : public Gtk::Overlay {
public:
    using Navigate = std::function<void(const std::string&)>;

    // With a theme engine the page lies on the theme's background (colour, gradient or image).
    StartPageView(Navigate onNavigate, Navigate onAsk,
                  std::vector<QuickLink> quickLinks = defaultQuickLinks(), ThemeEngine* theme = nullptr);
    ~StartPageView() override;

    static const std::vector<QuickLink>& defaultQuickLinks();

    Gtk::Entry& field() { return field_; }
    Gtk::Button& askButton() { return askButton_; }
    Gtk::Grid& linkGrid() { return grid_; }
    const std::vector<Gtk::Button*>& linkTiles() const { return tiles_; }
    Gtk::Label& heroTitle() { return heroTitle_; }

private:
    void submit_();

    Navigate onNavigate_;
    Navigate onAsk_;
    std::vector<QuickLink> quickLinks_;

    Gtk::Box column_{Gtk::Orientation::VERTICAL, 24};
    Gtk::Box hero_{Gtk::Orientation::VERTICAL, 8};
    Gtk::Label heroTitle_{"Kelvo Nuvex"};
    Gtk::Label heroSubtitle_{"Explore the web, with AI everywhere."};
    Gtk::Box askBox_{Gtk::Orientation::HORIZONTAL, 12};
    Gtk::Entry field_;
    Gtk::Button askButton_;
    Gtk::Grid grid_;
    std::unique_ptr<MaxWidthBin> askClamp_;
    std::unique_ptr<MaxWidthBin> gridClamp_;
    std::vector<Gtk::Button*> tiles_;
    std::unique_ptr<ThemeBackgroundView> background_;
};

}  // namespace nuvex
