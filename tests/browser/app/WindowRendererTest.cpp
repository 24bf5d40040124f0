/*
 * Tests the two static helpers that decide whether windows draw in software: hasGraphicsDevice
 * looks for device nodes in a folder, and choose picks a renderer from the user's setting and that
 * result.
 */
#include <gtest/gtest.h>

#include "app/WindowRenderer.h"
#include "support/TempHome.h"

namespace nuvex {
namespace {

TEST(WindowRendererTest, OnlyRenderingDeviceNodesCountAsAGraphicsDevice) {
    struct Case {
        std::vector<std::string> nodes;
        bool device;
    };
    for (const Case& c : {Case{{}, false}, Case{{"by-path"}, false}, Case{{"renderD128"}, true},
                          Case{{"card0"}, true}, Case{{"by-path", "card1", "renderD129"}, true}}) {
        test::TempDir dir;
        // Empty files are enough, because the check goes by node name: renderD and card nodes
        // count, by-path does not.
        for (const auto& node : c.nodes) test::writeFile(dir / node, "");
        EXPECT_EQ(WindowRenderer::hasGraphicsDevice(dir.path()), c.device) << c.nodes.size();
    }
    test::TempDir dir;
    // A folder that does not exist counts as having no device.
    EXPECT_FALSE(WindowRenderer::hasGraphicsDevice(dir / "missing"));
}

TEST(WindowRendererTest, SoftwareDrawingOnlyWithoutADeviceAndWithoutTheUsersChoice) {
    struct Case {
        std::optional<std::string> user;
        bool device;
        std::optional<std::string> chosen;
    };
    for (const Case& c : {Case{std::nullopt, false, "cairo"}, Case{std::nullopt, true, std::nullopt},
                          Case{"gl", false, std::nullopt}, Case{"vulkan", true, std::nullopt},
                          Case{"", false, "cairo"}}) {
        // Only the case with no device and no value from the user forces cairo. An empty string
        // counts as no value, while any non-empty value, even without a device, gives nullopt.
        EXPECT_EQ(WindowRenderer::choose(c.user, c.device), c.chosen) << c.user.value_or("(unset)") << c.device;
    }
}

}  // namespace
}  // namespace nuvex
