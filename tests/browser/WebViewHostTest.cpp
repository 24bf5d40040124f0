// The window's host of tabs' web views, on real WebKitGTK views (run under Xvfb): one view shown at a
// time, the others kept in the window and realized, the keyboard with the view shown.
#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <webkit/webkit.h>

#include <vector>

#include "WebKitTabFixture.h"
#include "support/MainLoop.h"
#include "support/ui/WindowCapture.h"

namespace nuvex {
namespace {

using test::runUntil;

TEST_F(WebKitTabTest, TheHostShowsOneViewAtATimeAndKeepsTheOthersRealized) {
    auto first = factory_.create(Profile::privateProfile());
    auto second = factory_.create(Profile::privateProfile());
    ShownTabs shown;
    WebViewHost& host = shown.host;
    ASSERT_TRUE(test::showAndSettle(shown.window, 800, 600));
    auto children = [&] {
        std::vector<GtkWidget*> out;
        for (GtkWidget* w = gtk_widget_get_first_child(GTK_WIDGET(host.gobj())); w;
             w = gtk_widget_get_next_sibling(w))
            out.push_back(w);
        return out;
    };
    GtkWidget* a = GTK_WIDGET(first->webView());
    GtkWidget* b = GTK_WIDGET(second->webView());
    host.mount(first->webView());
    host.mount(first->webView());
    EXPECT_EQ(children(), std::vector<GtkWidget*>{a});
    test::drainMainContext();
    EXPECT_TRUE(gtk_widget_get_mapped(a));

    // The view left stays in the window, hidden and realized: the engine builds a realized view's
    // drawing surfaces once, and a view taken out of the window would be built again on its return.
    // Each switch moves only which one is shown, and the shown one fills the host.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        host.mount(second->webView());
        test::drainMainContext();
        EXPECT_EQ(children(), (std::vector<GtkWidget*>{a, b}));
        EXPECT_EQ(host.hostedWebView(), second->webView());
        EXPECT_TRUE(gtk_widget_get_mapped(b));
        EXPECT_FALSE(gtk_widget_get_visible(a));
        EXPECT_TRUE(gtk_widget_get_realized(a));
        EXPECT_TRUE(runUntil([&] {
            return gtk_widget_get_height(b) == gtk_widget_get_height(GTK_WIDGET(host.gobj()));
        })) << gtk_widget_get_height(b);
        EXPECT_TRUE(gtk_widget_get_vexpand(b));

        host.mount(first->webView());
        test::drainMainContext();
        EXPECT_EQ(children(), (std::vector<GtkWidget*>{a, b}));
        EXPECT_EQ(host.hostedWebView(), first->webView());
        EXPECT_TRUE(gtk_widget_get_mapped(a));
        EXPECT_FALSE(gtk_widget_get_visible(b));
        EXPECT_TRUE(gtk_widget_get_realized(b));
        EXPECT_TRUE(runUntil([&] {
            return gtk_widget_get_height(a) == gtk_widget_get_height(GTK_WIDGET(host.gobj()));
        })) << gtk_widget_get_height(a);
    }

    // A hidden view keeps no keyboard: the one shown in its place takes it.
    GtkWindow* window = shown.window.gobj();
    gtk_widget_grab_focus(a);
    ASSERT_EQ(gtk_window_get_focus(window), a);
    host.mount(second->webView());
    EXPECT_EQ(gtk_window_get_focus(window), b);
    // Nor can a hidden view take it back, as the engine asks when its page moves its own focus.
    EXPECT_FALSE(gtk_widget_grab_focus(a));
    EXPECT_EQ(gtk_window_get_focus(window), b);

    // Another host that takes a view takes it out of this one.
    WebViewHost other;
    other.mount(first->webView());
    EXPECT_EQ(children(), std::vector<GtkWidget*>{b});
    EXPECT_EQ(gtk_widget_get_parent(a), GTK_WIDGET(other.gobj()));
    EXPECT_TRUE(gtk_widget_get_visible(a));
    EXPECT_EQ(host.hostedWebView(), second->webView());

    // A page that goes away takes its view out of the host, shown or not.
    second.reset();
    EXPECT_TRUE(children().empty());
    EXPECT_EQ(host.hostedWebView(), nullptr);
    host.mount(first->webView());
    auto third = factory_.create(Profile::privateProfile());
    host.mount(third->webView());
    first.reset();
    EXPECT_EQ(children(), std::vector<GtkWidget*>{GTK_WIDGET(third->webView())});
    EXPECT_EQ(host.hostedWebView(), third->webView());
}

// A tab suspended or restored builds its view only once it is shown, after the host has hidden the
// view shown before: the keyboard that view gave up waits for the new one. A place the user gave
// the keyboard meanwhile keeps it, and other content shown instead of a page takes it itself.
TEST_F(WebKitTabTest, AViewBuiltForTheTabShownTakesTheKeyboardThePageLeftGaveUp) {
    auto tabs = manager();
    Tab& a = tabs->newTab(server_.url("/a"), Select::yes);
    ASSERT_TRUE(runUntil([&] { return loaded(a, server_.url("/a")); }));
    Tab& b = tabs->newTab(server_.url("/b"), Select::no);
    ASSERT_TRUE(runUntil([&] { return loaded(b, server_.url("/b")); }));
    Gtk::Window window;
    Gtk::Box column(Gtk::Orientation::VERTICAL);
    Gtk::Entry field;
    WebViewHost host;
    host.set_vexpand(true);
    column.append(field);
    column.append(host);
    window.set_child(column);
    ASSERT_TRUE(test::showAndSettle(window, 800, 600));
    auto focus = [&] { return gtk_window_get_focus(window.gobj()); };
    auto view = [](Tab& tab) { return GTK_WIDGET(tab.page().webView()); };
    // The user leaves a page with the keyboard for a tab without a view, as the window switches:
    // the host follows the tab shown, then the tab wakes.
    auto leave = [&](Tab& from, Tab& to) {
        host.show(from);
        gtk_widget_grab_focus(view(from));
        ASSERT_EQ(focus(), view(from));
        to.suspend();
        ASSERT_EQ(to.page().webView(), nullptr);
        host.show(to);
        EXPECT_EQ(focus(), nullptr) << "no keys for a hidden view";
        EXPECT_TRUE(host.awaitsKeyboard());
    };

    ASSERT_NO_FATAL_FAILURE(leave(a, b));
    tabs->selectTab(b.id());
    ASSERT_NE(b.page().webView(), nullptr);
    EXPECT_EQ(host.hostedWebView(), b.page().webView());
    EXPECT_EQ(focus(), view(b));
    EXPECT_FALSE(host.awaitsKeyboard());

    ASSERT_NO_FATAL_FAILURE(leave(b, a));
    field.grab_focus();
    EXPECT_FALSE(host.awaitsKeyboard());
    tabs->selectTab(a.id());
    EXPECT_EQ(host.hostedWebView(), a.page().webView());
    // The entry's text widget inside it holds the keyboard.
    EXPECT_TRUE(focus() && gtk_widget_is_ancestor(focus(), GTK_WIDGET(field.gobj())))
        << "the user's own choice stands";

    ASSERT_NO_FATAL_FAILURE(leave(a, b));
    host.showNone();
    EXPECT_FALSE(host.awaitsKeyboard());
    tabs->selectTab(b.id());
    EXPECT_EQ(focus(), nullptr);
    window.unset_child();
}

}  // namespace
}  // namespace nuvex
