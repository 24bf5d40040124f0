#pragma once

#include <gtkmm/widget.h>

#include "design/ThemeEngine.h"
#include "util/ScopedConnection.h"

namespace nuvex {

// Paints the active theme's window background: the bottom layer of full-window views. What to
// draw is worked out by BackgroundFill::plan; this widget only carries it out, and redraws when
// the engine republishes.
class ThemeBackgroundView : public Gtk::Widget {
public:
    explicit ThemeBackgroundView(ThemeEngine& engine);

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    ThemeEngine& engine_;
    ScopedConnection changed_;
};

}  // namespace nuvex
