#pragma once

#include <gtkmm/drawingarea.h>

#include <optional>

#include "util/ScopedConnection.h"

namespace nuvex {

class ThemeEngine;

// The 2 px page-load strip under the toolbar: an accent bar from the leading edge whose width is
// the load's progress, never below 2 % so a starting load is visible; empty when not shown.
class ProgressStrip : public Gtk::DrawingArea {
public:
    explicit ProgressStrip(ThemeEngine& theme);

    // Nothing hides the bar; a value shows it at that progress.
    void setProgress(std::optional<double> progress);
    // The share of the width the bar is heading for, 0 when hidden.
    double fillFraction() const;
    // The share drawn at this moment: progress changes ease out over 0.2 s.
    double drawnFraction() const { return drawn_; }

    static constexpr double kMinimumFraction = 0.02;

private:
    ThemeEngine& theme_;
    bool tick_(const Glib::RefPtr<Gdk::FrameClock>& clock);

    std::optional<double> progress_;
    double drawn_ = 0;
    double from_ = 0;
    gint64 animationStart_ = -1;
    guint tickID_ = 0;
    ScopedConnection themeConnection_;
};

}  // namespace nuvex
