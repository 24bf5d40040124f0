// The test's pointer aims as a user's does: at a widget where it is drawn. It runs alone: the
// clicks need the display to themselves.
#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/window.h>

#include "support/ui/Gtk.h"
#include "support/ui/UserInput.h"
#include "support/ui/WindowCapture.h"

namespace nuvex {
namespace {

// A field with two buttons after it, in a window of its own, as in the address bar.
class UserInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureGtk();
        if (!test::canPressKeys()) GTEST_SKIP() << "no XTEST display";
        field.set_hexpand(true);
        row.append(field);
        for (Gtk::Button* b : {&ask, &clear}) {
            b->set_focus_on_click(false);
            b->signal_clicked().connect([this, b] { clicked += b->get_label() + " "; });
            row.append(*b);
        }
        window.set_child(row);
        ASSERT_TRUE(test::showAndSettle(window, 600, 100));
    }
    void TearDown() override {
        window.unset_child();
        window.hide();
        test::settleMainContext();
    }

    Gtk::Window window;
    Gtk::Box row{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Entry field;
    Gtk::Button ask{"Ask"};
    Gtk::Button clear{"Clear"};
    std::string clicked;
};

// The click reaches the button it is aimed at also when that button appeared in the same turn, as
// the address bar's "Ask AI" and clear buttons appear with the first letter typed: the window has not
// laid it out yet, and GTK would give a click at the corner where it waits to the last button shown
// there.
TEST_F(UserInputTest, AClickReachesAButtonShownInTheSameTurn) {
    ask.set_visible(false);
    clear.set_visible(false);
    ASSERT_TRUE(test::waitForPaint(window));
    ask.set_visible(true);
    clear.set_visible(true);
    ASSERT_TRUE(test::clickWidget(ask));
    test::settleMainContext();
    EXPECT_EQ(clicked, "Ask ");
}

}  // namespace
}  // namespace nuvex
