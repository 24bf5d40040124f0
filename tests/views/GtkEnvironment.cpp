#include <gtest/gtest.h>

#include "support/ui/WindowCapture.h"

namespace {

// Widgets may be members of fixtures, so GTK has to be up before any test object is built.
class GtkEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(nuvex::test::ensureGtk()) << "these tests need a display (Xvfb)"; }
};

const auto* const gtkEnvironment = ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

}  // namespace
