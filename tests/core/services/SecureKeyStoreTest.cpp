/*
 * Tests SecureKeyStore, which encrypts a map of provider IDs to keys into one vault file, using a
 * key derived from an injected machine-entropy function. The size checks assume a layout of a
 * 32-byte salt, a 12-byte nonce, the JSON plaintext encrypted to the same length, and a 16-byte
 * tag. The tests cover file size and mode, keeping the salt while renewing the nonce, and marking
 * damaged or foreign files as corrupted. They also cover the default identity built from the
 * machine ID and the home folder, and how the machine ID is read. Other tests check that identity
 * errors are raised only when a key is needed, and that unreadable, invalid or oversized saves
 * leave the old file untouched.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "services/SecureKeyStore.h"
#include "support/TempHome.h"

namespace nuvex {
namespace {

using crypto::SecureBytes;
using Kind = SecureKeyStore::VaultError::Kind;
using test::readFile;
using test::writeFile;

// Returns a MachineEntropy that always yields the same text, so stores built with equal text
// derive the same key and a different text cannot open the vault.
SecureKeyStore::MachineEntropy entropyOf(std::string text) {
    return [text] { return SecureBytes::fromText(text); };
}

mode_t modeOf(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// Runs `f` and returns the kind of VaultError it threw, or nothing when it threw none.
std::optional<Kind> vaultErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const SecureKeyStore::VaultError& e) {
        return e.kind();
    }
    return std::nullopt;
}

class SecureKeyStoreTest : public test::TempHomeTest {
protected:
    std::filesystem::path vaultFile() const { return appDataDir() / "vault.kv"; }
    // Each call builds a fresh SecureKeyStore, so a load that follows a save goes through the file
    // on disk.
    SecureKeyStore store(std::string entropy = "machine-A/home/alice") const {
        return SecureKeyStore(vaultFile(), entropyOf(std::move(entropy)));
    }
};

TEST_F(SecureKeyStoreTest, ErrorsCarryTheirUserVisibleMessages) {
    EXPECT_STREQ(SecureKeyStore::VaultError(Kind::corrupted).what(),
                 "The key vault is damaged or belongs to another machine.");
    EXPECT_STREQ(SecureKeyStore::VaultError(Kind::machineIdentityUnavailable).what(),
                 "Could not read this computer's hardware identity.");
    EXPECT_STREQ(SecureKeyStore::VaultError(Kind::unreadable, "Permission denied").what(),
                 "Could not read the key vault: Permission denied");
}

TEST_F(SecureKeyStoreTest, FirstSaveCreatesAPrivateFolderAndFileOfTheDocumentedSize) {
    // Loading when there is no file gives an empty map and creates nothing, not even the data
    // folder.
    EXPECT_TRUE(store().loadKeys().empty());
    EXPECT_FALSE(std::filesystem::exists(appDataDir()));

    struct Case {
        SecureKeyStore::KeyMap keys;
        std::size_t plaintextSize;
    };
    // The plaintext is compact JSON with the keys in sorted order ("custom" before "openai"); for
    // example, 30 bytes of JSON make a file of 32 + 12 + 30 + 16 = 90 bytes.
    const std::vector<Case> cases = {
        {{}, 2},                                      // {}
        {{{"openai", "sk-1"}}, 17},                   // {"openai":"sk-1"}
        {{{"openai", "sk-1"}, {"custom", " "}}, 30},  // {"custom":" ","openai":"sk-1"}
        {{{"gemini", "k\xC3\xA9y"}}, 17},             // counted in bytes, not characters
    };
    for (const auto& c : cases) {
        store().saveKeys(c.keys);
        // The file size is the salt, nonce and tag overhead of 60 bytes plus the plaintext length,
        // because the cipher adds no padding.
        EXPECT_EQ(readFile(vaultFile()).size(), 32 + 12 + c.plaintextSize + 16);
        EXPECT_EQ(store().loadKeys(), c.keys);
    }
    EXPECT_EQ(modeOf(appDataDir()), 0700u);
    EXPECT_EQ(modeOf(vaultFile()), 0600u);
}

// The empty map encodes as "{}", so the file is 60 + 2 = 62 bytes.
TEST_F(SecureKeyStoreTest, AnEmptyMapMakesASixtyTwoByteFile) {
    store().saveKeys({});
    EXPECT_EQ(readFile(vaultFile()).size(), 62u);
    EXPECT_TRUE(store().loadKeys().empty());
}

TEST_F(SecureKeyStoreTest, SavesKeepTheSaltAndRenewTheNonce) {
    store().saveKeys({{"openai", "sk-1"}});
    std::string first = readFile(vaultFile());
    store().saveKeys({{"openai", "sk-1"}});
    std::string second = readFile(vaultFile());
    // The first 32 bytes (the salt) stay the same across saves, while the next 12 (the nonce) must
    // change.
    EXPECT_EQ(first.substr(0, 32), second.substr(0, 32));
    EXPECT_NE(first.substr(32, 12), second.substr(32, 12));
    // Because the nonce changes, everything from byte 44 on differs as well, even though the same
    // keys were saved.
    EXPECT_NE(first.substr(44), second.substr(44));
}

TEST_F(SecureKeyStoreTest, AReplacedFileIsPrivateEvenIfTheOldOneWasNot) {
    store().saveKeys({{"openai", "sk-1"}});
    ::chmod(vaultFile().c_str(), 0644);
    store().saveKeys({{"openai", "sk-2"}});
    EXPECT_EQ(modeOf(vaultFile()), 0600u);
}

TEST_F(SecureKeyStoreTest, DamagedOrForeignFilesAreCorrupted) {
    store().saveKeys({{"openai", "sk-1"}, {"mistral", "m-2"}});
    const std::string good = readFile(vaultFile());
    // XOR with 0x20 changes a single bit in one byte, the smallest damage the checks must detect.
    auto flipped = [&](std::size_t at) {
        std::string bytes = good;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
        return bytes;
    };
    struct Case {
        const char* name;
        std::string bytes;
        std::string entropy = "machine-A/home/alice";
    };
    // A 60-byte file fails on its length alone, while a 61-byte one gets past that check and fails
    // on the tag. Byte 40 lies in the nonce (32 to 43), byte 50 in the ciphertext, and the last
    // byte in the tag; 2 << 20 is 2 MiB.
    const std::vector<Case> cases = {
        {"empty file", ""},
        {"60 bytes", good.substr(0, 60)},
        {"61 bytes whose tag does not verify", good.substr(0, 44) + std::string(17, 'x')},
        {"changed salt", flipped(0)},
        {"changed nonce", flipped(40)},
        {"changed ciphertext", flipped(50)},
        {"changed tag", flipped(good.size() - 1)},
        {"trailing byte", good + "x"},
        {"another machine or home folder", good, "machine-B/home/alice"},
        {"larger than any vault", std::string(2 << 20, 'v')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(vaultFile(), c.bytes);
        // Every kind of damage must be reported as corrupted, never as unreadable and never as an
        // empty map.
        EXPECT_EQ(vaultErrorOf([&] { store(c.entropy).loadKeys(); }), Kind::corrupted);
    }
    // Writing the good bytes back shows that the failed loads left the store able to open the real
    // vault.
    writeFile(vaultFile(), good);
    EXPECT_EQ(store().loadKeys().at("mistral"), "m-2");
}

// A vault written by an earlier build. If this stops opening, the key derivation changed and every
// user's existing vault would become unreadable.
TEST_F(SecureKeyStoreTest, AVaultWrittenByAnEarlierBuildStillOpens) {
    const std::string hex =
        "24c60282ad58359f45569966f177575d63e690b8184aab6f682d3f4e966521d749a54753a398b764b226b87d9aa6cccb"
        "dce5443a722421536560fd527bc612e9d6cdfa86df16cf8af028d1c77510d6e4515fc5";
    std::string bytes;
    // The hex text is turned into raw bytes, two digits at a time, in base 16.
    for (std::size_t i = 0; i < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    std::filesystem::create_directories(appDataDir());
    writeFile(vaultFile(), bytes);
    // The vault opens only with this exact entropy text, so the derivation from entropy to key
    // must stay stable for the fixture to load.
    EXPECT_EQ(store("fixture-machine/home/fixture").loadKeys(),
              (SecureKeyStore::KeyMap{{"openai", "sk-fixture"}}));
}

TEST_F(SecureKeyStoreTest, TheDefaultIdentityBindsTheVaultToMachineAndHomeFolder) {
    // The override value has spaces around it and a trailing newline; the default identity trims
    // them.
    env_.set("KELVO_NUVEX_MACHINE_ID", "  0123456789abcdef0123456789abcdef\n");
    // Built with no arguments, the store uses the default vault path under the app data folder and
    // entropy from the machine ID and HOME.
    SecureKeyStore original;  // default place and default identity
    EXPECT_EQ(original.vaultURL(), vaultFile());
    original.saveKeys({{"anthropic", "ak-1"}});
    EXPECT_EQ(SecureKeyStore().loadKeys().at("anthropic"), "ak-1");

    // Same file, another home-folder path.
    auto otherHome = root_.path() / "elsewhere";
    std::filesystem::create_directories(otherHome);
    // Only HOME changes, yet the same file no longer opens, so the home path is part of the key
    // derivation.
    env_.set("HOME", otherHome.string());
    EXPECT_EQ(vaultErrorOf([&] { SecureKeyStore(vaultFile()).loadKeys(); }), Kind::corrupted);

    // Same home folder, another machine.
    env_.set("HOME", home().string());
    // With HOME restored and only the machine ID changed, the vault again fails to open.
    env_.set("KELVO_NUVEX_MACHINE_ID", "fedcba9876543210fedcba9876543210");
    EXPECT_EQ(vaultErrorOf([&] { SecureKeyStore(vaultFile()).loadKeys(); }), Kind::corrupted);
}

TEST_F(SecureKeyStoreTest, MachineIdentityComesFromTheFirstNonBlankFileTrimmed) {
    test::TempDir dir;
    writeFile(dir / "blank", " \n");
    writeFile(dir / "first", "\tabc123\n");
    writeFile(dir / "second", "def456\n");
    struct Case {
        std::vector<std::filesystem::path> candidates;
        std::optional<std::string> expected;
    };
    // Candidate files are tried in order: missing and whitespace-only files are skipped, the first
    // file with content is returned trimmed, and nullopt means none qualified.
    const std::vector<Case> cases = {
        {{dir / "first", dir / "second"}, "abc123"},
        {{dir / "missing", dir / "second"}, "def456"},
        {{dir / "blank", dir / "second"}, "def456"},
        {{dir / "missing", dir / "blank"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(SecureKeyStore::readMachineID(c.candidates), c.expected);

    // The environment override takes priority over any file and is trimmed as well.
    env_.set("KELVO_NUVEX_MACHINE_ID", " override\n");
    EXPECT_EQ(SecureKeyStore::platformUUID(), "override");
}

TEST_F(SecureKeyStoreTest, SavingOverAShortFileDrawsANewSaltAndOverADamagedOneKeepsItsSalt) {
    // A 20-byte file cannot hold a 32-byte salt, so the save draws a new one and the first 20
    // bytes change.
    const std::string shortFile(20, 's');
    std::filesystem::create_directories(appDataDir());
    writeFile(vaultFile(), shortFile);
    store().saveKeys({{"openai", "sk-1"}});
    EXPECT_NE(readFile(vaultFile()).substr(0, 20), shortFile);
    EXPECT_EQ(store().loadKeys().at("openai"), "sk-1");

    // This 100-byte file is long enough to hold a salt but cannot be decrypted; the save reuses
    // its salt, and the new vault holds only the keys just saved.
    const std::string damaged = std::string(32, 'S') + std::string(68, 'd');
    writeFile(vaultFile(), damaged);
    store().saveKeys({{"gemini", "g-1"}});
    const std::string saved = readFile(vaultFile());
    EXPECT_EQ(saved.substr(0, 32), damaged.substr(0, 32));
    EXPECT_EQ(store().loadKeys(), (SecureKeyStore::KeyMap{{"gemini", "g-1"}}));
}

TEST_F(SecureKeyStoreTest, AnUnavailableIdentityIsPassedOnOnlyOnceTheKeyIsNeeded) {
    // The entropy function always throws, so any step that derives a key fails.
    SecureKeyStore blind(vaultFile(), []() -> SecureBytes {
        throw SecureKeyStore::VaultError(Kind::machineIdentityUnavailable);
    });
    // With no file to decrypt, the entropy function is never called and the load succeeds with an
    // empty map.
    EXPECT_TRUE(blind.loadKeys().empty());  // no file: nothing to decrypt
    // A save always needs the key, so the identity error comes through, and no file appears.
    EXPECT_EQ(vaultErrorOf([&] { blind.saveKeys({{"openai", "sk"}}); }), Kind::machineIdentityUnavailable);
    EXPECT_FALSE(std::filesystem::exists(vaultFile()));

    store().saveKeys({{"openai", "sk"}});
    const std::string before = readFile(vaultFile());
    EXPECT_EQ(vaultErrorOf([&] { blind.loadKeys(); }), Kind::machineIdentityUnavailable);
    EXPECT_EQ(vaultErrorOf([&] { blind.saveKeys({}); }), Kind::machineIdentityUnavailable);
    // A failing load or save on an existing vault leaves its bytes unchanged.
    EXPECT_EQ(readFile(vaultFile()), before);

    // A file too short to hold a vault is damaged before any key is derived.
    writeFile(vaultFile(), std::string(60, 'x'));
    // With 60 bytes the length check fails first, so corrupted is reported before the entropy
    // function is reached.
    EXPECT_EQ(vaultErrorOf([&] { blind.loadKeys(); }), Kind::corrupted);
}

// Only a vault that is not there counts as empty; one that is there but cannot be read is
// reported and left alone, never replaced by a fresh vault.
TEST_F(SecureKeyStoreTest, AVaultThatExistsButCannotBeReadIsNeverOverwritten) {
    // A directory at the vault path counts as unreadable rather than absent, so the save refuses
    // instead of replacing it.
    std::filesystem::create_directories(vaultFile() / "inside");  // a folder where the file should be
    EXPECT_EQ(vaultErrorOf([&] { store().loadKeys(); }), Kind::unreadable);
    EXPECT_EQ(vaultErrorOf([&] { store().saveKeys({{"openai", "sk"}}); }), Kind::unreadable);
    EXPECT_TRUE(std::filesystem::is_directory(vaultFile() / "inside"));

    // A pipe in its place would block the reader forever (on the main thread, for every request)
    // waiting for a writer; it is refused before anything is read.
    std::filesystem::remove_all(vaultFile());
    ASSERT_EQ(::mkfifo(vaultFile().c_str(), 0600), 0);
    EXPECT_EQ(vaultErrorOf([&] { store().loadKeys(); }), Kind::unreadable);
    EXPECT_EQ(vaultErrorOf([&] { store().saveKeys({{"openai", "sk"}}); }), Kind::unreadable);
    EXPECT_TRUE(std::filesystem::is_fifo(vaultFile()));
    const std::filesystem::path pipeID = vaultFile().parent_path() / "machine-id-pipe";
    ASSERT_EQ(::mkfifo(pipeID.c_str(), 0600), 0);
    // A FIFO among the candidates makes readMachineID give nullopt instead of blocking on the
    // read.
    EXPECT_EQ(SecureKeyStore::readMachineID({pipeID}), std::nullopt);
    std::filesystem::remove(pipeID);

    // Permissions stop everyone but the superuser, who reads through them.
    std::filesystem::remove_all(vaultFile());
    store().saveKeys({{"openai", "sk"}});
    const std::string before = readFile(vaultFile());
    ::chmod(vaultFile().c_str(), 0);
    // A superuser can read a file with mode 0, so the refusals are checked only for other users.
    if (::geteuid() != 0) {
        EXPECT_EQ(vaultErrorOf([&] { store().loadKeys(); }), Kind::unreadable);
        EXPECT_EQ(vaultErrorOf([&] { store().saveKeys({}); }), Kind::unreadable);
    }
    ::chmod(vaultFile().c_str(), 0600);
    EXPECT_EQ(readFile(vaultFile()), before);
}

TEST_F(SecureKeyStoreTest, WriteAndEncodingFailuresReachTheCallerAndKeepTheOldFile) {
    // The data folder's place is taken by a plain file: there is no vault, and none can be written.
    writeFile(appDataDir(), "not a folder");
    // With the data folder's place taken by a file there can be no vault, so the load gives an
    // empty map, while the save fails and leaves that file as it was.
    EXPECT_TRUE(store().loadKeys().empty());
    EXPECT_THROW(store().saveKeys({{"openai", "sk"}}), std::runtime_error);
    EXPECT_EQ(readFile(appDataDir()), "not a folder");
    std::filesystem::remove(appDataDir());

    store().saveKeys({{"openai", "sk"}});
    const std::string before = readFile(vaultFile());
    try {
        // The byte 0xFF makes the key invalid UTF-8; the VaultError handler comes first so that
        // this failure cannot be mistaken for a damaged vault.
        store().saveKeys({{"openai", "bad \xFF byte"}});
        ADD_FAILURE() << "invalid UTF-8 was stored";
    } catch (const SecureKeyStore::VaultError&) {
        ADD_FAILURE() << "an encoding failure is not a vault error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "A key or provider id is not valid UTF-8 text.");
    }
    EXPECT_EQ(readFile(vaultFile()), before);
}

// Keys that would make the vault larger than a load reads are not written: the vault keeps the keys
// it had, and every one of them still loads.
TEST_F(SecureKeyStoreTest, KeysTooLargeForTheVaultToReadAreRefusedAndTheOldKeysStay) {
    store().saveKeys({{"openai", "sk-proj-0123456789abcdef"}});
    const std::string before = readFile(vaultFile());
    // Twelve variables of 128 KiB, the most the system passes in one.
    SecureKeyStore::KeyMap many;
    // Twelve keys of 131072 bytes make about 1.5 MiB of plaintext, above the 1 MiB a load reads.
    for (int i = 0; i < 12; ++i) many["provider" + std::to_string(i)] = std::string(128 * 1024, 'k');
    try {
        store().saveKeys(many);
        ADD_FAILURE() << "a vault of " << std::filesystem::file_size(vaultFile()) << " bytes was written";
    } catch (const SecureKeyStore::VaultError&) {
        ADD_FAILURE() << "refusing keys too large is not a damaged vault";
    } catch (const std::runtime_error& e) {
        // rfind with a start position of 0 only tests whether the message begins with this prefix.
        EXPECT_EQ(std::string(e.what()).rfind("The keys would take ", 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find("more than the 1 MiB the key vault reads."), std::string::npos);
    }
    // The oversized map is refused before the file is replaced, so the previous vault is still
    // there byte for byte.
    EXPECT_TRUE(readFile(vaultFile()) == before) << "the vault was replaced";
    EXPECT_EQ(store().loadKeys(), (SecureKeyStore::KeyMap{{"openai", "sk-proj-0123456789abcdef"}}));
}

}  // namespace
}  // namespace nuvex
