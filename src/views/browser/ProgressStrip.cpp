#include "views/browser/ProgressStrip.h"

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
        const double fraction = fillFraction();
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
    progress_ = progress;
    queue_draw();
}

double ProgressStrip::fillFraction() const {
    if (!progress_) return 0;
    const double value = std::isfinite(*progress_) ? *progress_ : 0;
    return std::clamp(value, kMinimumFraction, 1.0);
}

}  // namespace nuvex
