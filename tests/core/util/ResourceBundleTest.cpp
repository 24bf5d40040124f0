/*
 * Tests finding the resource bundle folder and looking up files in it. The locator tries candidate
 * paths in order through an injected probe, writes to an injected stream when none exists, and
 * keeps its first answer. The bundle then resolves a name and extension to a regular file. The
 * last test checks the default candidate list built from an environment override and the
 * executable's location.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "support/TempHome.h"
#include "util/ResourceBundle.h"

namespace nuvex {
namespace {

namespace fs = std::filesystem;

TEST(ResourceBundleTest, FirstCandidateThatExistsWinsAndIsKept) {
    test::TempDir dir;
    fs::create_directories(dir / "second" / ResourceBundle::kFolderName);
    fs::create_directories(dir / "third" / ResourceBundle::kFolderName);
    std::vector<fs::path> candidates = {dir / "first" / ResourceBundle::kFolderName,
                                        dir / "second" / ResourceBundle::kFolderName,
                                        dir / "third" / ResourceBundle::kFolderName};
    int probes = 0;
    std::ostringstream diagnostics;
    // The probe counts its calls, so the test can see that the lookup stops at the first existing
    // candidate and is not redone.
    ResourceBundleLocator locator(
        candidates,
        [&](const fs::path& p) {
            ++probes;
            return fs::is_directory(p);
        },
        diagnostics);
    EXPECT_EQ(locator.bundle().root(), candidates[1]);
    // Two probes: the first candidate is missing, the second exists and the third is never tried.
    EXPECT_EQ(probes, 2);
    fs::remove_all(dir / "second");
    // The folder is gone, yet the kept root is still returned, which shows the result is cached
    // from the first lookup.
    EXPECT_EQ(locator.bundle().root(), candidates[1]);  // no second lookup
    EXPECT_EQ(probes, 2);
    EXPECT_EQ(diagnostics.str(), "");
}

TEST(ResourceBundleTest, MissingBundleSaysSoOnceAndFindsNothing) {
    std::ostringstream diagnostics;
    ResourceBundleLocator locator(
        {"/nonexistent/a", "/nonexistent/b"}, [](const fs::path&) { return false; }, diagnostics);
    EXPECT_FALSE(locator.bundle().found());
    EXPECT_FALSE(locator.bundle().resource("NuvexExtractor", "js"));
    EXPECT_FALSE(locator.bundle().found());
    // The message is written once, although bundle() is called three times.
    EXPECT_EQ(diagnostics.str(), "unable to find bundle named KelvoNuvex_KelvoNuvex\n");
}

TEST(ResourceBundleTest, ResourcesAreRegularFilesByNameAndExtension) {
    test::TempDir dir;
    test::writeFile(dir / "Readability.js", "x");
    fs::create_directories(dir / "Folder.js");
    ResourceBundle bundle(dir.path());
    EXPECT_EQ(bundle.resource("Readability", "js"), dir / "Readability.js");
    EXPECT_FALSE(bundle.resource("Readability", "txt"));
    // A directory with the matching name does not count as a resource.
    EXPECT_FALSE(bundle.resource("Folder", "js"));
    EXPECT_FALSE(bundle.resource("Missing", "js"));
}

TEST(ResourceBundleTest, DefaultPlacesStartWithTheOverrideThenBesideTheExecutable) {
    test::ScopedEnv env;
    env.set(ResourceBundle::kOverrideVariable, "/opt/bundle-here");
    auto candidates = ResourceBundle::defaultCandidates();
    // With the override set there are three places: the override, a bundle beside the executable,
    // then share/kelvo-nuvex under the parent of the executable's folder.
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(candidates[0], "/opt/bundle-here");
    const fs::path exeDir = fs::read_symlink("/proc/self/exe").parent_path();
    EXPECT_EQ(candidates[1], exeDir / "KelvoNuvex_KelvoNuvex.bundle");
    EXPECT_EQ(candidates[2], exeDir.parent_path() / "share" / "kelvo-nuvex" / "KelvoNuvex_KelvoNuvex.bundle");
    env.unset(ResourceBundle::kOverrideVariable);
    // Without the variable the override slot is dropped, not left empty.
    EXPECT_EQ(ResourceBundle::defaultCandidates().size(), 2u);
}

}  // namespace
}  // namespace nuvex
