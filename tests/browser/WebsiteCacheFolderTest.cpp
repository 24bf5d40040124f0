// Where a real web view keeps a profile's cache (page bodies, response headers): a folder only its
// owner can enter.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "WebKitTabFixture.h"
#include "support/MainLoop.h"

namespace nuvex {
namespace {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// The cache folder as an earlier build left it (open to every user of the machine, a record in it)
// is closed when the first page of the profile loads, and every folder made for the cache is closed
// from the start.
TEST_F(WebKitTabTest, TheCacheFolderIsOpenToItsOwnerOnly) {
    const fs::path cacheRoot = root_ / "website-cache";
    const fs::path earlier = cacheRoot / "WebsiteData" / "earlier-record";
    fs::create_directories(earlier.parent_path());
    test::writeFile(earlier, "a page body");
    for (const fs::path& folder : {cacheRoot, cacheRoot / "WebsiteData"}) ::chmod(folder.c_str(), 0755);

    auto m = manager();
    Tab& tab = m->newTab(server_.url("/a"), Select::yes);
    ASSERT_TRUE(test::runUntil([&] { return loaded(tab, server_.url("/a")); }));

    EXPECT_EQ(modeOf(cacheRoot), 0700u) << std::oct << modeOf(cacheRoot);
    const fs::path profileCache = cacheRoot / "WebsiteData" / Profile::defaultProfile().id.string();
    ASSERT_TRUE(fs::is_directory(profileCache));
    EXPECT_EQ(modeOf(profileCache), 0700u) << std::oct << modeOf(profileCache);
    EXPECT_EQ(test::readFile(earlier), "a page body") << "nothing of the cache is lost";
}

}  // namespace
}  // namespace nuvex
