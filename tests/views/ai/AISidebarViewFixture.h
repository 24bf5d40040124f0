/*
 * Hosts the AI sidebar panel in a window of its own, over doubles of the tabs, model catalog,
 * keys, mailbox and timer, with a fake provider in place of the model's server. The constructor
 * sets up one model on that fake and one tab whose page is already read. build makes a fresh
 * controller and panel in a window not yet on screen, and show also shows and settles that window.
 * TearDown closes the window and runs pending main-loop work, and tests call it between cases
 * before building again.
 */
#pragma once

#include <gtest/gtest.h>
#include <gtkmm/label.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>

#include "ai/AIService.h"
#include "design/BuiltInThemes.h"
#include "design/ThemeEngine.h"
#include "support/FakeProvider.h"
#include "support/MainLoop.h"
#include "support/PanelFakes.h"
#include "support/TempHome.h"
#include "support/ui/WindowCapture.h"
#include "views/ThemeStyle.h"
#include "views/ai/AISidebarView.h"

namespace nuvex::test {

inline std::string bufferText(Gtk::TextView& view) {
    return view.get_buffer()->get_text();
}

// The panel over doubles of the window's objects, hosted in a window of its own.
class AISidebarViewTest : public test::TempHomeTest {
protected:
    AISidebarViewTest() {
        model.id = "fake-model";
        model.provider = ProviderID::openai;
        model.displayName = "Fake_Model Large";
        model.contextWindow = 128000;
        model.isRecommended = true;
        // Sends the model's requests to the fake provider rather than to a real service.
        model.customBaseURL = fake.baseURL("/v1");
        models.catalog = {model};
        // Keyed under the same provider as the model, so runs find a key; tests clear this map to
        // get the no-key note.
        keys.keys[ProviderID::openai] = "sk-test";
        tab = tabs.add("https://example.org/a");
        tab->answer = PageContext::baked("Article", "https://example.org/a", "Body.");
    }
    void TearDown() override {
        if (window) window->close();
        window.reset();
        // Lets idle work left by the closed window run now, so it cannot spill into the next case
        // or the next test.
        test::drainMainContext();
        theme.flush();
    }

    // The panel in a window that is not on screen yet.
    AISidebarView& build() {
        // Each build replaces the controller, so a build after TearDown starts from a new one.
        controller = std::make_unique<AISidebarController>(tabs, models, keys, mailbox, timer.timer());
        window = std::make_unique<Gtk::Window>();
        window->add_css_class("nuvex-browser");
        // The window owns the panel, so `panel` dangles once `window` is reset.
        panel = Gtk::make_managed<AISidebarView>(*controller);
        panel->set_halign(Gtk::Align::END);
        window->set_child(*panel);
        return *panel;
    }
    AISidebarView& show() {
        build();
        EXPECT_TRUE(test::showAndSettle(*window, 700, 640));
        return *panel;
    }
    void capture(const std::string& name) {
        test::waitForPaint(*window);
        EXPECT_FALSE(test::captureWindow(*window, name).empty());
    }

    // Depth first, the widget itself before its children; returns the first label found.
    static Gtk::Label* findLabel(Gtk::Widget& widget) {
        if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) return label;
        for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling())
            if (Gtk::Label* found = findLabel(*child)) return found;
        return nullptr;
    }
    // `widget` lies whole inside the panel's 360 px, and its label has all the room it asks for.
    static void expectWholeInPanel(AISidebarView& view, Gtk::Widget& widget, const std::string& name) {
        double left = 0, top = 0;
        ASSERT_TRUE(widget.translate_coordinates(view, 0, 0, left, top)) << name;
        EXPECT_GE(left, 0) << name;
        EXPECT_LE(left + widget.get_width(), AISidebarView::kWidth) << name;
        Gtk::Label* label = findLabel(widget);
        ASSERT_NE(label, nullptr) << name;
        int minimum = 0, natural = 0, b1 = 0, b2 = 0;
        label->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, b1, b2);
        // A label given less than its natural width shows its text cut.
        EXPECT_GE(label->get_width(), natural) << name << " is cut";
        EXPECT_EQ(std::string(label->get_text()), name);
    }

    FakeProvider fake;
    AIModel model;
    test::PanelTabs tabs;
    test::PanelModels models;
    test::PanelKeys keys;
    test::PanelMailbox mailbox;
    test::ManualTimer timer;
    std::shared_ptr<test::PanelTab> tab;
    ThemeEngine theme{dataHome(), Profile::defaultProfile()};
    ThemeStyle style{theme};
    // Declared after the doubles and before the window, so the window, and the panel in it, goes
    // first, then the controller, and the doubles they both use go last.
    std::unique_ptr<AISidebarController> controller;
    std::unique_ptr<Gtk::Window> window;
    AISidebarView* panel = nullptr;
};

}  // namespace nuvex::test
