/*
 * Checks that AppEnvironment keeps its bookmark, history and key vault stores in one data folder,
 * builds even when those files are damaged, creates a missing folder with owner-only permissions,
 * and resolves per-action model choices against its catalog. Each test derives from TempHomeTest,
 * so root_ and appDataDir() point inside a temporary home.
 */
#include <gtest/gtest.h>

#include "app/AppEnvironment.h"
#include "support/TempHome.h"

namespace nuvex {
namespace {

class AppEnvironmentTest : public test::TempHomeTest {
protected:
    // The folder passed to the environment by the tests that name one; it lies under the temporary
    // root.
    std::filesystem::path dir() const { return root_ / "data"; }
};

TEST_F(AppEnvironmentTest, DefaultsToTheApplicationDataDirectory) {
    // With no folder given, every store must be placed in appDataDir().
    AppEnvironment env;
    EXPECT_EQ(env.dataDirectory(), appDataDir());
    EXPECT_EQ(env.bookmarks().storeURL(), appDataDir() / "bookmarks.json");
    EXPECT_EQ(env.history().storeURL(), appDataDir() / "history.json");
    EXPECT_EQ(env.vault().store().vaultURL(), appDataDir() / "vault.kv");
}

TEST_F(AppEnvironmentTest, DamagedFilesNeverStopConstruction) {
    std::filesystem::create_directories(dir());
    // Each store file gets a control byte followed by an unclosed brace, so none of them can be
    // read in its expected format.
    for (const char* name : {"bookmarks.json", "history.json", "vault.kv"})
        test::writeFile(dir() / name, "\x01garbage{");
    AppEnvironment env(dir());
    EXPECT_TRUE(env.bookmarks().bookmarks().empty());
    EXPECT_TRUE(env.history().entries().empty());
    // History falls back to its default cap of 10000 entries when its file cannot be read.
    EXPECT_EQ(env.history().maxEntries(), 10000u);
    // Every provider the vault lists must report unset; the provider's raw value is printed beside
    // any failure.
    for (const auto& [provider, status] : env.vault().statuses())
        EXPECT_EQ(status.kind(), KeyVaultStore::KeyStatus::Kind::unset) << rawValue(provider);
}

// The folder may not exist yet (a first start, or a data folder the user removed): the
// environment makes it, readable by its owner only, and its stores save there.
TEST_F(AppEnvironmentTest, MakesAMissingDataFolderWhereItsStoresSave) {
    const auto folder = dir() / "nested";
    {
        AppEnvironment env(folder);
        ASSERT_TRUE(std::filesystem::is_directory(folder));
        // Masking with perms::all compares only the permission bits; owner_all means read, write
        // and execute for the owner and nothing for group or others.
        EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all);
        env.bookmarks().toggle("Docs", "https://docs.test/");
        // flush runs inside the scope, so the file is written before the environment is destroyed
        // and the file is read back.
        env.bookmarks().flush();
    }
    EXPECT_NE(test::readFile(folder / "bookmarks.json").find("https://docs.test/"), std::string::npos);
}

TEST_F(AppEnvironmentTest, ModelChoicesStartEmptyAndResolveWithTheirProvider) {
    AppEnvironment env(dir());
    EXPECT_TRUE(env.actionModels().choices().empty());
    auto fast = env.model(AIActionClass::fast);
    ASSERT_TRUE(fast);
    // The fast class must resolve to a model that is neither legacy nor reasoning.
    EXPECT_FALSE(fast->isLegacy || fast->capabilities.reasoning);
    EXPECT_EQ(env.model(AIActionClass::standard), env.catalog().defaultModel());
    EXPECT_EQ(env.model(AIActionClass::deep), env.catalog().defaultModel());

    // Pick a built-in identifier that two providers share; the choice keeps to its provider.
    const auto all = env.catalog().all();
    std::optional<AIModel> second;
    // Scans pairs with j < i for an identifier that two providers share and keeps the later entry,
    // so the choice can only be matched by provider as well as by id.
    for (std::size_t i = 0; i < all.size() && !second; ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (all[j].id == all[i].id && all[j].provider != all[i].provider) second = all[i];
    if (!second) GTEST_SKIP() << "the built-in table repeats no identifier";
    env.actionModels().choose(AIActionClass::deep, {second->provider, second->id});
    EXPECT_EQ(env.model(AIActionClass::deep), second);
    EXPECT_EQ(env.model(AIActionClass::standard), env.catalog().defaultModel());

    // A second environment on the same folder starts with no choices, so choices are not saved to
    // disk.
    AppEnvironment restarted(dir());
    EXPECT_TRUE(restarted.actionModels().choices().empty());
}

}  // namespace
}  // namespace nuvex
