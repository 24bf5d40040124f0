#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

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

// A folder that cannot hold the lock file is not "in use": the claim says what is wrong with it,
// while a folder another holder has says nothing more.
TEST(InstanceLockTest, AFolderThatCannotBeUsedSaysWhyAndAHeldOneDoesNot) {
    test::TempDir dir;
    struct Case {
        const char* name;
        std::function<bool(const std::filesystem::path& folder)> prepare;  // false: not possible here
        std::optional<std::string> problem;
    };
    auto shell = [](const std::string& command) { return std::system(command.c_str()) == 0; };
    const std::vector<Case> cases = {
        {"a file in the way",
         [](const auto& folder) {
             test::writeFile(folder, "not a folder");
             return true;
         },
         "Not a directory"},
        {"a folder that may not change",
         [&](const auto& folder) {
             std::filesystem::create_directories(folder);
             return shell("chattr +i '" + folder.string() + "' 2>/dev/null");
         },
         "Operation not permitted"},
        {"a folder another holder has", [](const auto&) { return true; }, std::nullopt},
    };
    auto held = InstanceLock::acquire(dir / "a folder another holder has");
    ASSERT_NE(held, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = dir / c.name;
        if (!c.prepare(folder)) {
            std::cerr << "skipped: " << c.name << " cannot be made here\n";
            continue;
        }
        auto claim = InstanceLock::claim(folder);
        shell("chattr -i '" + folder.string() + "' 2>/dev/null");
        EXPECT_EQ(claim.lock, nullptr);
        EXPECT_EQ(claim.problem, c.problem);
    }
}

}  // namespace
}  // namespace nuvex
