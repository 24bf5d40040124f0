#pragma once

#include <gtkmm/widget.h>

#include <optional>
#include <string>

#include "design/BackgroundImageCache.h"
#include "design/ThemeEngine.h"
#include "util/ScopedConnection.h"

namespace nuvex {

// Paints the active theme's window background: the bottom layer of full-window views. What to
// draw is worked out by BackgroundFill::plan; this widget only carries it out, and redraws when
// the engine republishes.
class ThemeBackgroundView : public Gtk::Widget {
public:
    explicit ThemeBackgroundView(ThemeEngine& engine);

    // Whether the process's load of the image at `path` has ended; tests wait on it.
    static bool imageSettled(const std::string& path);

    // The pixel size an image file's header declares, read without decoding the picture;
    // nothing when the bytes are no image the toolkit knows.
    static std::optional<ImagePixelSize> declaredPixelSize(const std::string& bytes);

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    ThemeEngine& engine_;
    ScopedConnection changed_, imageReady_;
};

}  // namespace nuvex
