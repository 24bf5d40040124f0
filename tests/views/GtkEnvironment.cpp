#include <gtest/gtest.h>

#include <cstdlib>

#include "support/ui/Gtk.h"

namespace {

// Widgets may be members of fixtures, so GTK has to be up before any test object is built.
class GtkEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Screenshots come from the software renderer, the one people compare with the design.
        setenv("GSK_RENDERER", "cairo", 0);
        nuvex::test::ensureGtk();
    }
};

const auto* const gtkEnvironment = ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

}  // namespace
