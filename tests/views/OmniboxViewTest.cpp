#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/window.h>

#include "TabsFixture.h"
#include "views/browser/OmniboxView.h"

namespace nuvex {
namespace {

// The field inside a real window, so keyboard focus behaves as it does for a user.
class OmniboxViewTest : public test::TabsFixture {
protected:
    void SetUp() override {
        TabsFixture::SetUp();
        tabs = makeTabs();
        tab = &open(*tabs, "https://start.test/page");
        omnibox = Gtk::make_managed<OmniboxView>(
            *tab, [this](const std::string& s) { submitted.push_back(s); },
            [this](const std::string& s) { asked.push_back(s); }, focusRequests);
        box.append(*omnibox);
        box.append(elsewhere);
        elsewhere.set_focusable(true);
        window.set_child(box);
        ASSERT_TRUE(test::showAndSettle(window, 800, 100));
        // GTK focuses the first focusable widget of a new window; the browser window moves focus
        // to the page, and so does this fixture.
        focusElsewhere();
    }
    void TearDown() override { window.close(); }

    void focusField() {
        omnibox->field().grab_focus();
        test::settleMainContext();
    }
    void focusElsewhere() {
        elsewhere.grab_focus();
        test::settleMainContext();
    }
    std::string text() { return omnibox->field().get_text(); }
    bool buttonsShown() {
        EXPECT_EQ(omnibox->askButton().get_visible(), omnibox->clearButton().get_visible());
        return omnibox->askButton().get_visible();
    }
    void navigate(const std::string& url) {
        pageOf(*tab).commit(url, "");
        queue.runAll();
    }

    std::unique_ptr<TabManager> tabs;
    Tab* tab = nullptr;
    sigc::signal<void()> focusRequests;
    std::vector<std::string> submitted, asked;
    Gtk::Window window;
    Gtk::Box box{Gtk::Orientation::VERTICAL};
    Gtk::Button elsewhere{"elsewhere"};
    OmniboxView* omnibox = nullptr;
};

TEST_F(OmniboxViewTest, GlyphTellsNoAddressSecureAndInsecure) {
    struct Case {
        std::optional<std::string> url;
        std::string glyph;
        std::string cssClass;
    };
    const std::vector<Case> cases{
        {"https://secure.test/", "lock.fill", "nuvex-glyph-secondary"},
        {"http://plain.test/", "exclamationmark.triangle.fill", "nuvex-glyph-warning"},
    };
    for (const auto& c : cases) {
        navigate(*c.url);
        EXPECT_EQ(omnibox->glyphSymbol(), c.glyph);
        EXPECT_TRUE(omnibox->glyphImage().has_css_class(c.cssClass)) << c.glyph;
        EXPECT_EQ(text(), *c.url);
    }
    Tab& fresh = tabs->newTab(std::nullopt, Select::yes);  // the page has not reported an address yet
    omnibox->setTab(fresh);
    EXPECT_EQ(omnibox->glyphSymbol(), "magnifyingglass");
    EXPECT_TRUE(omnibox->glyphImage().has_css_class("nuvex-glyph-tertiary"));
    EXPECT_EQ(text(), "");
    EXPECT_EQ(omnibox->field().get_placeholder_text(), "Search or enter website name");
}

TEST_F(OmniboxViewTest, TypedTextSurvivesPageChangesUntilFocusLeaves) {
    EXPECT_EQ(text(), "https://start.test/page");
    EXPECT_FALSE(buttonsShown()) << "no buttons while not focused, even with text";
    focusField();
    ASSERT_TRUE(omnibox->isEditing());
    EXPECT_TRUE(omnibox->has_css_class("nuvex-focused"));
    EXPECT_EQ(text(), "https://start.test/page") << "focus keeps the text that is there";
    omnibox->field().set_text("typed words");
    EXPECT_TRUE(buttonsShown());
    navigate("https://redirected.test/");
    EXPECT_EQ(text(), "typed words");
    focusElsewhere();
    EXPECT_FALSE(omnibox->isEditing());
    EXPECT_EQ(text(), "https://redirected.test/");
    EXPECT_FALSE(buttonsShown());
}

TEST_F(OmniboxViewTest, ClearEmptiesWhileFocusedAndFocusRefillsAnEmptyField) {
    focusField();
    test::click(omnibox->clearButton());
    EXPECT_EQ(text(), "");
    EXPECT_TRUE(omnibox->isEditing());
    EXPECT_FALSE(buttonsShown());
    focusElsewhere();
    EXPECT_EQ(text(), "https://start.test/page");

    // An empty field is refilled from the tab when it gains focus.
    omnibox->field().set_text("");
    focusField();
    EXPECT_EQ(text(), "https://start.test/page");
}

TEST_F(OmniboxViewTest, ReturnAndAskHandOverTheTextUnchangedAndEndEditing) {
    struct Case {
        std::string typed;
        bool ask;
    };
    for (const auto& c :
         std::vector<Case>{{"  spaced query  ", false}, {"", false}, {"  what is this?  ", true}}) {
        focusField();
        omnibox->field().set_text(c.typed);
        if (c.ask) {
            // The regression: a click on "Ask AI" must not take focus from the field first.
            EXPECT_FALSE(omnibox->askButton().get_focus_on_click());
            EXPECT_FALSE(omnibox->clearButton().get_focus_on_click());
            test::click(omnibox->askButton());
        } else {
            test::pressReturn(omnibox->field());
        }
        test::settleMainContext();
        EXPECT_FALSE(omnibox->isEditing()) << c.typed;
        EXPECT_FALSE(omnibox->field().has_focus());
        EXPECT_EQ(text(), "https://start.test/page") << "shows the current address until the tab moves";
    }
    EXPECT_EQ(submitted, (std::vector<std::string>{"  spaced query  ", ""}));
    EXPECT_EQ(asked, std::vector<std::string>{"  what is this?  "});
    EXPECT_EQ(omnibox->askButton().get_tooltip_text(), "Ask AI about this (Alt+Return)");
}

// An address longer than the field keeps (GTK's entry holds 65,535 characters) shows its start;
// Return in the field as it was shown opens the whole address, not the start shown. An edit of
// that start opens what the field then holds, as any edit does.
TEST_F(OmniboxViewTest, ReturnOnALongAddressAsShownOpensTheWholeAddress) {
    std::string address = "https://long.test/?q=";
    for (std::size_t i = 0; address.size() < 100'000; ++i) address += "otters-hold-hands-"[i % 18];
    navigate(address);
    ASSERT_EQ(tab->url.get(), address);
    ASSERT_TRUE(address.starts_with(text()));

    focusField();
    test::pressReturn(omnibox->field());
    test::settleMainContext();
    ASSERT_EQ(submitted.size(), 1u);
    EXPECT_TRUE(submitted.back() == address)
        << "opened " << submitted.back().size() << " bytes of " << address.size();

    focusField();
    const std::string shown = text();
    omnibox->field().delete_text(static_cast<int>(shown.size()) - 4, -1);
    test::pressReturn(omnibox->field());
    test::settleMainContext();
    ASSERT_EQ(submitted.size(), 2u);
    EXPECT_TRUE(submitted.back() == shown.substr(0, shown.size() - 4))
        << "opened " << submitted.back().size() << " bytes";
}

// Sends a key press to the field's own key handlers, as GTK does for a key the user presses.
bool pressKey(Gtk::Entry& field, guint keyval, GdkModifierType state) {
    GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(field.gobj()));
    bool handled = false;
    for (guint i = 0; i < g_list_model_get_n_items(controllers) && !handled; ++i) {
        auto* controller = static_cast<GObject*>(g_list_model_get_item(controllers, i));
        if (GTK_IS_EVENT_CONTROLLER_KEY(controller)) {
            gboolean result = FALSE;
            g_signal_emit_by_name(controller, "key-pressed", keyval, 0u, state, &result);
            handled = result;
        }
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    return handled;
}

// Presses and releases the primary button on a widget through its own click gesture, as the
// pointer would: GTK moves focus on the press of a focus-on-click button, before "clicked".
void pointerClick(Gtk::Widget& widget) {
    GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(widget.gobj()));
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        auto* controller = static_cast<GObject*>(g_list_model_get_item(controllers, i));
        if (GTK_IS_GESTURE_CLICK(controller)) {
            g_signal_emit_by_name(controller, "pressed", 1, 5.0, 5.0);
            g_signal_emit_by_name(controller, "released", 1, 5.0, 5.0);
        }
        g_object_unref(controller);
    }
    g_object_unref(controllers);
}

TEST_F(OmniboxViewTest, APointerClickOnAskAIAsksWithTheTypedText) {
    focusField();
    omnibox->field().set_text("typed question");
    pointerClick(omnibox->askButton());
    test::settleMainContext();
    EXPECT_EQ(asked, std::vector<std::string>{"typed question"});
}

TEST_F(OmniboxViewTest, AltReturnAsksAndPlainReturnIsLeftToSubmit) {
    focusField();
    omnibox->field().set_text("explain this page");
    EXPECT_FALSE(pressKey(omnibox->field(), GDK_KEY_Return, GdkModifierType(0)));
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(pressKey(omnibox->field(), GDK_KEY_Return, GDK_ALT_MASK));
    EXPECT_EQ(asked, std::vector<std::string>{"explain this page"});
    EXPECT_FALSE(omnibox->isEditing());
    EXPECT_TRUE(submitted.empty());
}

TEST_F(OmniboxViewTest, EveryFocusRequestFocusesTheField) {
    for (int i = 0; i < 2; ++i) {
        focusElsewhere();
        ASSERT_FALSE(omnibox->isEditing());
        focusRequests.emit();
        test::settleMainContext();
        EXPECT_TRUE(omnibox->isEditing()) << "request " << i;
        EXPECT_TRUE(omnibox->field().property_has_focus().get_value() || window.get_focus() != &elsewhere);
    }
    omnibox->field().set_text("kept");
    omnibox->field().set_position(-1);
    focusRequests.emit();
    // Read before the main loop runs: the selection is also X's primary selection, and with no user
    // event in this window the server may refuse the claim, which makes GTK drop the selection.
    int start = -1, end = -1;
    EXPECT_TRUE(omnibox->field().get_selection_bounds(start, end)) << "a request while focused takes all the text";
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 4);
    test::settleMainContext();
    EXPECT_EQ(text(), "kept") << "and keeps it";
}

}  // namespace
}  // namespace nuvex
