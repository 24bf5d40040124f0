#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/overlay.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ai/AIAction.h"
#include "util/ScopedConnection.h"

namespace nuvex {

class IconButton;
class Tab;
class WindowState;

// The small floating bar over a web page while text is selected in it: five AI actions on the
// selection. A click hands the action and the text to the window, which opens the side panel; the
// bar itself talks to no AI service. It lives as an overlay child over the web content and is hidden,
// so that every click reaches the page, while nothing is selected or the selection is scrolled out of
// the area; the page reports the selection again whenever it moves, and the bar follows.
class SelectionToolbar : public Gtk::Box {
public:
    struct Rect {
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
    };
    struct Point {
        double x = 0;
        double y = 0;
        friend bool operator==(const Point&, const Point&) = default;
    };
    struct Button {
        std::string_view label;
        std::string_view symbol;
        AIAction action;
    };
    static constexpr std::array<Button, 5> kButtons{{
        {"Explain", "text.magnifyingglass", AIAction::explainSelection},
        {"Summarize", "doc.text", AIAction::summarize},
        {"Translate", "globe", AIAction::translate},
        {"Rewrite", "pencil.and.outline", AIAction::rewrite},
        {"Ask", "sparkles", AIAction::ask},
    }};
    static constexpr double kHeight = 34;
    // The bar's centre keeps this far from the sides of the area.
    static constexpr double kSideMargin = 120;
    // The bar's centre sits this far above the selection, and never nearer the top than this.
    static constexpr double kLift = 26;

    // Where the bar's centre goes in an area of this size for a selection with this rectangle (both in
    // the coordinates of the web content area).
    static Point centre(double areaWidth, double areaHeight, const Rect& selection);

    // `onAction` receives the action and the selected text at the moment of the click.
    using ActionHandler = std::function<void(AIAction, const std::string&)>;
    explicit SelectionToolbar(ActionHandler onAction);
    // The window's bar over `tab`: it shows the tab's selection and hands clicks to the window state.
    SelectionToolbar(Tab& tab, WindowState& windowState);
    ~SelectionToolbar() override;

    // Once the bar is an overlay child, the overlay asks it where to go.

    // The selection as the tab publishes it; empty text hides the bar.
    void setSelection(std::string text, const Rect& rect);
    const std::string& selectionText() const { return text_; }

    // The bar's allocation inside the overlay for an area of this size.
    Gdk::Rectangle placement(int areaWidth, int areaHeight);

    // The button of one action, for tests.
    Gtk::Button& button(AIAction action);

private:
    void parentChanged_();

    ActionHandler onAction_;
    std::array<std::unique_ptr<IconButton>, 5> buttons_;
    std::string text_;
    Rect rect_;
    Gtk::Overlay* overlay_ = nullptr;
    ScopedConnection placeConnection_;
    ScopedConnection parentConnection_;
    std::vector<ScopedConnection> tabConnections_;
};

}  // namespace nuvex
