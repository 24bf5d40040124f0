#pragma once

#include <gtkmm/cssprovider.h>

#include <string>

#include "util/ScopedConnection.h"

namespace nuvex {

class ThemeEngine;

// Keeps the display's style sheet in step with a theme engine: one CSS provider, regenerated on
// every theme or layout change. One per process, shared by all windows.
class ThemeStyle {
public:
    explicit ThemeStyle(ThemeEngine& engine);
    ~ThemeStyle();
    ThemeStyle(const ThemeStyle&) = delete;
    ThemeStyle& operator=(const ThemeStyle&) = delete;

    const std::string& css() const { return css_; }
    // How many times the sheet was loaded; each theme or layout change loads it once.
    int reloadCount() const { return reloads_; }

private:
    void reload_();

    ThemeEngine& engine_;
    Glib::RefPtr<Gtk::CssProvider> provider_;
    std::string css_;
    int reloads_ = 0;
    ScopedConnection connection_;
};

}  // namespace nuvex
