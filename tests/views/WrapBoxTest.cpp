#include <gtest/gtest.h>
#include <gtkmm/box.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "support/ui/Gtk.h"
#include "views/WrapBox.h"

namespace nuvex {
namespace {

// Children of fixed widths wrap like words: a line takes what fits, a hidden child takes no room,
// and a child wider than the box gets a line of its own rather than being cut.
TEST(WrapBox, PlacesChildrenLineByLineAtTheirNaturalWidths) {
    test::ensureGtk();
    struct Case {
        const char* name;
        int width;
        std::vector<int> widths;       // a negative width is a hidden child of that width
        std::vector<int> lines;        // the line of each shown child
        std::vector<int> xs;
    };
    const Case cases[] = {
        {"all_fit", 400, {100, 100, 100}, {0, 0, 0}, {0, 108, 216}},
        {"last_wraps", 336, {96, 90, 83, 110}, {0, 0, 0, 1}, {0, 104, 202, 0}},
        {"exact_fit_with_spacing", 216, {100, 108}, {0, 0}, {0, 108}},
        {"one_over", 215, {100, 108}, {0, 1}, {0, 0}},
        {"hidden_takes_no_room", 216, {100, -500, 108}, {0, 0}, {0, 108}},
        {"wider_than_the_box", 50, {80, 20, 20}, {0, 1, 1}, {0, 0, 28}},
    };
    for (const auto& c : cases) {
        WrapBox box(8, 8);
        std::vector<std::unique_ptr<Gtk::Box>> children;
        for (int w : c.widths) {
            auto child = std::make_unique<Gtk::Box>();
            child->set_size_request(w < 0 ? -w : w, 20);
            child->set_visible(w >= 0);
            box.append(*child);
            children.push_back(std::move(child));
        }
        const auto placed = box.place(c.width);
        ASSERT_EQ(placed.size(), c.lines.size()) << c.name;
        for (std::size_t i = 0; i < placed.size(); ++i) {
            EXPECT_EQ(placed[i].line, c.lines[i]) << c.name << " #" << i;
            EXPECT_EQ(placed[i].x, c.xs[i]) << c.name << " #" << i;
        }
        int minimum = 0, natural = 0, b1 = 0, b2 = 0;
        box.measure(Gtk::Orientation::VERTICAL, c.width, minimum, natural, b1, b2);
        const int lines = placed.empty() ? 0 : placed.back().line + 1;
        EXPECT_EQ(natural, lines * 20 + (lines - 1) * 8) << c.name;
        box.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, b1, b2);
        int widest = 0;
        for (int w : c.widths) widest = std::max(widest, w);
        EXPECT_EQ(minimum, widest) << c.name << ": never narrower than its widest child";
    }
}

}  // namespace
}  // namespace nuvex
