/*
 * Checks that PersistenceService works out its data folder from XDG_DATA_HOME each time shared()
 * is called. When the variable is unset, empty or relative, the folder falls back to the home
 * folder's .local/share, and the app root and its Profiles folder are created with mode 0700. The
 * same fallback rules are checked for the cache folder. Further tests cover a repeated start, a
 * regular file sitting where the app folder should be, and how the home folder is found. Each test
 * runs inside TempHomeTest, whose env_ changes the environment and whose home(), dataHome(),
 * appDataDir() and root_ give the expected paths.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "services/PersistenceService.h"
#include "support/TempHome.h"

namespace nuvex {
namespace {

// Keeps the permission bits together with the setuid, setgid and sticky bits, so an extra bit
// would fail a 0700 check; a path that cannot be stat'ed gives 0, which never equals an expected
// mode.
mode_t modeOf(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

class PersistenceServiceTest : public test::TempHomeTest {};

TEST_F(PersistenceServiceTest, FollowsTheEnvironmentAtEveryCallAndCreatesPrivateFolders) {
    struct Case {
        const char* name;
        std::optional<std::string> xdgDataHome;  // nullopt: unset
        std::filesystem::path expectedData;
    };
    // The last case names a folder whose parents do not exist yet, so finding Profiles there as a
    // directory shows the whole chain is created.
    const std::vector<Case> cases = {
        {"absolute XDG_DATA_HOME", dataHome().string(), dataHome()},
        {"XDG_DATA_HOME unset", std::nullopt, home() / ".local/share"},
        {"XDG_DATA_HOME empty", std::string(), home() / ".local/share"},
        {"relative XDG_DATA_HOME is ignored", std::string("relative/data"), home() / ".local/share"},
        {"a second, missing absolute folder", (root_.path() / "other/data").string(),
         root_.path() / "other/data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.xdgDataHome)
            env_.set("XDG_DATA_HOME", *c.xdgDataHome);
        else
            env_.unset("XDG_DATA_HOME");
        // A new shared() follows each environment change, so the variable must be read at this
        // call and not taken from an earlier one.
        auto service = PersistenceService::shared();
        EXPECT_EQ(service.rootDirectory(), c.expectedData / "KelvoNuvex");
        EXPECT_EQ(service.profilesDirectory(), c.expectedData / "KelvoNuvex" / "Profiles");
        EXPECT_TRUE(std::filesystem::is_directory(service.profilesDirectory()));
        EXPECT_EQ(modeOf(service.rootDirectory()), 0700u);
        EXPECT_EQ(modeOf(service.profilesDirectory()), 0700u);
    }
    // The relative case must resolve to the fallback without creating "relative" under the working
    // directory.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "relative"));
}

TEST_F(PersistenceServiceTest, TheCacheFolderFollowsTheEnvironmentAsTheDataFolderDoes) {
    struct Case {
        const char* name;
        std::optional<std::string> xdgCacheHome;  // nullopt: unset
        std::filesystem::path expected;
    };
    const std::vector<Case> cases = {
        {"absolute XDG_CACHE_HOME", (root_.path() / "cache").string(), root_.path() / "cache"},
        {"XDG_CACHE_HOME unset", std::nullopt, home() / ".cache"},
        {"XDG_CACHE_HOME empty", std::string(), home() / ".cache"},
        {"relative XDG_CACHE_HOME is ignored", std::string("relative/cache"), home() / ".cache"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.xdgCacheHome)
            env_.set("XDG_CACHE_HOME", *c.xdgCacheHome);
        else
            env_.unset("XDG_CACHE_HOME");
        // Unlike rootDirectory(), the expected cache path has no app folder appended.
        EXPECT_EQ(PersistenceService::userCacheDirectory(), c.expected);
    }
}

TEST_F(PersistenceServiceTest, ASecondStartChangesNothing) {
    auto first = PersistenceService::shared();
    // The file written between the two starts must survive the second one unchanged.
    test::writeFile(first.rootDirectory() / "bookmarks.json", "[]");
    auto second = PersistenceService::shared();
    EXPECT_EQ(first.rootDirectory(), second.rootDirectory());
    EXPECT_EQ(test::readFile(second.rootDirectory() / "bookmarks.json"), "[]");
}

TEST_F(PersistenceServiceTest, AFileInTheWayIsLeftAloneAndThePathsStillPointThere) {
    // A regular file takes the app folder's place; shared() must neither remove nor overwrite it,
    // and must still report that path as the root.
    test::writeFile(appDataDir(), "in the way");
    auto service = PersistenceService::shared();
    EXPECT_EQ(service.rootDirectory(), appDataDir());
    EXPECT_EQ(test::readFile(appDataDir()), "in the way");
    EXPECT_TRUE(PersistenceService::createPrivateDirectories(service.profilesDirectory()));
    EXPECT_TRUE(PersistenceService::createPrivateDirectories(appDataDir()));
}

TEST_F(PersistenceServiceTest, HomeFolderComesFromHomeElseThePasswordDatabase) {
    EXPECT_EQ(PersistenceService::homeDirectory(), home());
    // An empty HOME must not give an empty or relative path; the test only requires some absolute
    // answer from another source.
    env_.set("HOME", "");
    EXPECT_FALSE(PersistenceService::homeDirectory().empty());
    EXPECT_TRUE(PersistenceService::homeDirectory().is_absolute());
}

}  // namespace
}  // namespace nuvex
