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
    // The share of the width drawn, 0 when hidden.
    double fillFraction() const;

    static constexpr double kMinimumFraction = 0.02;

private:
    ThemeEngine& theme_;
    std::optional<double> progress_;
    ScopedConnection themeConnection_;
};

}  // namespace nuvex
