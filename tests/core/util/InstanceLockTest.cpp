#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/TempHome.h"
#include "util/InstanceLock.h"

namespace nuvex {
namespace {

TEST(InstanceLockTest, OneHolderPerFolderUntilItLetsGo) {
    test::TempDir dir;
    const auto folder = dir / "data" / "KelvoNuvex";
    auto first = InstanceLock::acquire(folder);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(std::filesystem::exists(folder / InstanceLock::kFileName));
    EXPECT_EQ(InstanceLock::acquire(folder), nullptr);
    // Another folder is another claim.
    EXPECT_NE(InstanceLock::acquire(dir / "other"), nullptr);

    first.reset();
    // The file stays behind, as after a crash; it claims nothing by itself.
    EXPECT_TRUE(std::filesystem::exists(folder / InstanceLock::kFileName));
    EXPECT_NE(InstanceLock::acquire(folder), nullptr);
}

TEST(InstanceLockTest, AFolderThatCannotHoldTheLockClaimsNothing) {
    test::TempDir dir;
    test::writeFile(dir / "file", "not a folder");
    EXPECT_EQ(InstanceLock::acquire(dir / "file"), nullptr);
}

}  // namespace
}  // namespace nuvex
