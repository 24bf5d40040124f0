/*
 * Draws the page-load strip as an accent rectangle whose width is `drawn_`, and animates `drawn_`
 * toward `fillFraction()` with a frame-clock tick callback. `setProgress` stores the target and
 * either jumps `drawn_` straight to it (bar appearing, disappearing, or widget not mapped) or
 * starts an easing from the width drawn now. `tick_` advances that easing once per frame and
 * removes itself when it ends. The accent colour is read at draw time, so a theme change only
 * needs a redraw.
 */
#include "views/browser/ProgressStrip.h"

#include <gdkmm/frameclock.h>

#include <algorithm>
#include <cmath>

#include "design/DisplayColor.h"
#include "design/ThemeEngine.h"

namespace nuvex {

ProgressStrip::ProgressStrip(ThemeEngine& theme) : theme_(theme) {
    add_css_class("nuvex-progress-strip");
    set_content_height(2);
    set_size_request(-1, 2);
    set_hexpand(true);
    set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
        const double fraction = drawn_;
        // A hidden bar yields 0 here, so nothing is painted.
        if (fraction <= 0) return;
        const DisplayColor accent = DisplayColor::fromRGB(theme_.theme().palette.accent);
        cr->set_source_rgb(accent.red, accent.green, accent.blue);
        const double barWidth = width * fraction;
        // Right-to-left layouts grow the bar from the right.
        const double x = get_direction() == Gtk::TextDirection::RTL ? width - barWidth : 0;
        cr->rectangle(x, 0, barWidth, height);
        cr->fill();
    });
    themeConnection_ = theme_.signalChanged().connect([this] { queue_draw(); });
}

void ProgressStrip::setProgress(std::optional<double> progress) {
    if (progress_ == progress) return;
    const bool wasShown = progress_.has_value();
    progress_ = progress;
    // Appearing and disappearing are immediate; only a change of a shown bar's width animates.
    if (!wasShown || !progress_ || !get_mapped()) {
        drawn_ = fillFraction();
        animationStart_ = -1;
        queue_draw();
        return;
    }
    from_ = drawn_;
    // A change that arrives mid-animation restarts the full 0.2 s from the width drawn now; the
    // next frame's time becomes t = 0.
    animationStart_ = -1;
    // Only one tick callback runs at a time; `tick_` sets `tickID_` back to 0 when it stops.
    if (!tickID_) {
        tickID_ =
            add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) { return tick_(clock); });
    }
}

bool ProgressStrip::tick_(const Glib::RefPtr<Gdk::FrameClock>& clock) {
    constexpr double kDurationMicros = 200000;
    const gint64 now = clock->get_frame_time();
    if (animationStart_ < 0) animationStart_ = now;
    const double t = std::clamp((now - animationStart_) / kDurationMicros, 0.0, 1.0);
    // Cubic ease-out: halfway through, t = 0.5 gives 1 - 0.125 = 0.875 of the distance.
    const double eased = 1 - (1 - t) * (1 - t) * (1 - t);
    drawn_ = from_ + (fillFraction() - from_) * eased;
    queue_draw();
    if (t < 1) return true;
    tickID_ = 0;
    return false;
}

double ProgressStrip::fillFraction() const {
    if (!progress_) return 0;
    // NaN or infinite progress counts as 0, which the clamp raises to the minimum: 0.005 draws as
    // 0.02, and 1.7 draws as 1.0.
    const double value = std::isfinite(*progress_) ? *progress_ : 0;
    return std::clamp(value, kMinimumFraction, 1.0);
}

}  // namespace nuvex
