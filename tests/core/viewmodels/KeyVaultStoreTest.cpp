#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "providers/ProviderError.h"
#include "support/TempHome.h"
#include "viewmodels/KeyVaultStore.h"

namespace nuvex {
namespace {

using KeyStatus = KeyVaultStore::KeyStatus;
using VaultKind = SecureKeyStore::VaultError::Kind;

class KeyVaultStoreTest : public test::TempHomeTest {
protected:
    std::filesystem::path vaultFile() const { return appDataDir() / "vault.kv"; }
    SecureKeyStore vault() const {
        return SecureKeyStore(vaultFile(), [] { return crypto::SecureBytes::fromText("machine/home"); });
    }
};

// The failure `f` raised, as the text the user would see and which of the two error types it was.
struct Failure {
    enum class Type { none, vault, provider } type = Type::none;
    std::string message;
    bool operator==(const Failure&) const = default;
};
Failure failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const SecureKeyStore::VaultError& e) {
        return {Failure::Type::vault, e.what()};
    } catch (const ProviderError& e) {
        return {Failure::Type::provider, e.what()};
    }
    return {};
}

TEST(KeyVaultStoreRedaction, ShowsFourBulletsAndTheLastFourCharacters) {
    struct Case {
        std::string key, shown;
    };
    const std::vector<Case> cases = {
        {"sk-proj-abcdef", "\u2022\u2022\u2022\u2022cdef"},
        {"abcdef", "\u2022\u2022\u2022\u2022cdef"},
        {"abcd", "\u2022\u2022\u2022\u2022abcd"},
        {"abc", "\u2022\u2022\u2022\u2022abc"},
        {" ", "\u2022\u2022\u2022\u2022 "},
        {"\u043a\u043b\u044e\u044712", "\u2022\u2022\u2022\u2022\u044e\u044712"},  // by character, not byte
        // Flags, combining accents and skin-tone emoji are one character each to the reader.
        {"abc\U0001F1EB\U0001F1F7e\u0301\U0001F44D\U0001F3FDx",
         "\u2022\u2022\u2022\u2022\U0001F1EB\U0001F1F7e\u0301\U0001F44D\U0001F3FDx"},
    };
    for (const auto& c : cases) EXPECT_EQ(KeyVaultStore::redacted(c.key), c.shown) << c.key;
}

TEST(KeyVaultStoreStatus, EqualityComparesCaseAndPayload) {
    EXPECT_EQ(KeyStatus::verified(0.25), KeyStatus::verified(0.25));
    EXPECT_NE(KeyStatus::verified(0.25), KeyStatus::verified(0.5));
    EXPECT_EQ(KeyStatus::failed("no"), KeyStatus::failed("no"));
    EXPECT_NE(KeyStatus::failed("no"), KeyStatus::failed("yes"));
    EXPECT_EQ(KeyStatus::unset(), KeyStatus::unset());
    EXPECT_NE(KeyStatus::saved(), KeyStatus::unset());
    EXPECT_NE(KeyStatus::testing(), KeyStatus::saved());
}

TEST_F(KeyVaultStoreTest, PublishesEveryBuiltInProviderAndRedactsOnlyStoredKeys) {
    vault().saveKeys(
        {{"openai", "sk-0123456789-3456"}, {"anthropic", ""}, {"custom", "custom-key-0123456789"}, {"someone", "z"}});
    int statusChanges = 0, redactedChanges = 0;
    KeyVaultStore store(vault());

    EXPECT_EQ(store.statuses().size(), 12u);
    for (ProviderID provider : builtInProviders()) {
        EXPECT_EQ(store.statuses().at(provider),
                  provider == ProviderID::openai ? KeyStatus::saved() : KeyStatus::unset())
            << rawValue(provider);
    }
    EXPECT_EQ(store.redactedKeys(),
              (std::map<ProviderID, std::string>{{ProviderID::openai, "\u2022\u2022\u2022\u20223456"}}));
    EXPECT_FALSE(store.statuses().contains(ProviderID::custom));

    // A later refresh follows the vault and tells its observers.
    auto a = store.signalStatusesChanged().connect([&] { ++statusChanges; });
    auto b = store.signalRedactedKeysChanged().connect([&] { ++redactedChanges; });
    vault().saveKeys({{"gemini", "g-key-0123456789-9876"}});
    store.refresh();
    EXPECT_EQ(store.statuses().at(ProviderID::openai), KeyStatus::unset());
    EXPECT_EQ(store.statuses().at(ProviderID::gemini), KeyStatus::saved());
    EXPECT_EQ(store.redactedKeys(),
              (std::map<ProviderID, std::string>{{ProviderID::gemini, "\u2022\u2022\u2022\u20229876"}}));
    EXPECT_GT(statusChanges, 0);
    EXPECT_GT(redactedChanges, 0);
    a.disconnect();
    b.disconnect();
}

TEST_F(KeyVaultStoreTest, AnswersKeysAfreshAndTellsAMissingKeyFromABrokenVault) {
    KeyVaultStore store(vault());  // no vault file yet
    EXPECT_EQ(failureOf([&] { store.apiKey(ProviderID::openai); }),
              (Failure{Failure::Type::provider,
                       "No API key for OpenAI. Add one with kelvo-nuvex --load-vault (OPENAI_API_KEY)."}));
    EXPECT_TRUE(store.heldKeys().empty());

    // Written after the store was built, as the key loader does from its own process.
    vault().saveKeys({{"openai", " sk-with-spaces "}, {"anthropic", ""}, {"custom", "c-key-0123456789ab"}});
    EXPECT_EQ(store.apiKey(ProviderID::openai), " sk-with-spaces ");
    EXPECT_EQ(store.apiKey(ProviderID::custom), "c-key-0123456789ab");
    EXPECT_EQ(store.heldKeys(), (std::vector<std::string>{"c-key-0123456789ab", " sk-with-spaces "}));
    EXPECT_EQ(failureOf([&] { store.apiKey(ProviderID::anthropic); }),
              (Failure{Failure::Type::provider,
                       "No API key for Anthropic. Add one with kelvo-nuvex --load-vault (ANTHROPIC_API_KEY)."}));
    EXPECT_EQ(failureOf([&] { store.apiKey(ProviderID::qwen); }).type, Failure::Type::provider);
    try {
        store.apiKey(ProviderID::xai);
        ADD_FAILURE() << "a missing key was answered";
    } catch (const ProviderError& e) {
        EXPECT_EQ(e.kind(), ProviderError::Kind::missingAPIKey);
        EXPECT_EQ(e.provider(), ProviderID::xai);
    }

    test::writeFile(vaultFile(), std::string(100, 'x'));
    EXPECT_EQ(failureOf([&] { store.apiKey(ProviderID::openai); }),
              (Failure{Failure::Type::vault, "The key vault is damaged or belongs to another machine."}));
    EXPECT_TRUE(store.heldKeys().empty());
}

TEST_F(KeyVaultStoreTest, ABrokenVaultShowsNoKeysButRequestsSeeWhy) {
    struct Case {
        const char* name;
        SecureKeyStore::MachineEntropy entropy;
        std::string message;
    };
    vault().saveKeys({{"openai", "sk-123456"}});
    const std::vector<Case> cases = {
        {"another machine", [] { return crypto::SecureBytes::fromText("other/home"); },
         "The key vault is damaged or belongs to another machine."},
        {"no machine identity",
         []() -> crypto::SecureBytes {
             throw SecureKeyStore::VaultError(VaultKind::machineIdentityUnavailable);
         },
         "Could not read this computer's hardware identity."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeyVaultStore store(SecureKeyStore(vaultFile(), c.entropy));
        EXPECT_TRUE(store.redactedKeys().empty());
        for (ProviderID provider : builtInProviders())
            EXPECT_EQ(store.statuses().at(provider), KeyStatus::unset());
        EXPECT_EQ(failureOf([&] { store.apiKey(ProviderID::openai); }),
                  (Failure{Failure::Type::vault, c.message}));
    }
}

// A vault written before short values were refused may hold one. It is no key: never answered for
// a request (the request is refused with the text that says how to load one) and shown as unset.
TEST_F(KeyVaultStoreTest, AStoredValueTooShortForAKeyIsNoKey) {
    struct Case {
        const char* name;
        std::string value;
        bool isKey;
    };
    const std::vector<Case> cases = {
        {"fourteen characters", "sk-SECRET-4242", false},
        {"one character short", "sk-0123456789ab", false},
        {"a single space", " ", false},
        {"fifteen characters of two bytes each",
         "\u043a\u043b\u044e\u0447\u043a\u043b\u044e\u0447\u043a\u043b\u044e\u0447\u043a\u043b\u044e", false},
        {"sixteen characters", "sk-0123456789abc", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vault().saveKeys({{"openai", c.value}, {"custom", c.value}, {"gemini", "gemini-0123456789ab"}});
        KeyVaultStore store(vault());
        EXPECT_EQ(store.statuses().at(ProviderID::gemini), KeyStatus::saved());
        EXPECT_EQ(store.apiKey(ProviderID::gemini), "gemini-0123456789ab");
        if (c.isKey) {
            EXPECT_EQ(store.statuses().at(ProviderID::openai), KeyStatus::saved());
            EXPECT_EQ(store.apiKey(ProviderID::openai), c.value);
            EXPECT_EQ(store.apiKey(ProviderID::custom), c.value);
            continue;
        }
        EXPECT_EQ(store.statuses().at(ProviderID::openai), KeyStatus::unset());
        EXPECT_FALSE(store.redactedKeys().contains(ProviderID::openai));
        EXPECT_EQ(failureOf([&] { store.apiKey(ProviderID::openai); }),
                  (Failure{Failure::Type::provider,
                           "No API key for OpenAI. Add one with kelvo-nuvex --load-vault (OPENAI_API_KEY)."}));
        EXPECT_EQ(failureOf([&] { store.apiKey(ProviderID::custom); }).type, Failure::Type::provider);
    }
}

}  // namespace
}  // namespace nuvex
