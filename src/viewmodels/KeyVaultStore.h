#pragma once

#include <sigc++/signal.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "models/ProviderID.h"
#include "services/SecureKeyStore.h"

namespace nuvex {

// The key vault as the user interface sees it: per built-in provider, whether a key is stored
// and a redacted form of it; and, for every AI request, the provider's key, read from the vault
// afresh so that keys written by "--load-vault" in another process are used at once.
// Main thread only.
class KeyVaultStore {
public:
    class KeyStatus {
    public:
        enum class Kind { verified, failed, unset, saved, testing };

        static KeyStatus verified(double latency) { return KeyStatus(Kind::verified, latency, {}); }
        static KeyStatus failed(std::string message) {
            return KeyStatus(Kind::failed, 0, std::move(message));
        }
        static KeyStatus unset() { return KeyStatus(Kind::unset, 0, {}); }
        static KeyStatus saved() { return KeyStatus(Kind::saved, 0, {}); }
        static KeyStatus testing() { return KeyStatus(Kind::testing, 0, {}); }

        Kind kind() const { return kind_; }
        double latency() const { return latency_; }              // `verified` only
        const std::string& message() const { return message_; }  // `failed` only

        friend bool operator==(const KeyStatus& a, const KeyStatus& b) {
            if (a.kind_ != b.kind_) return false;
            if (a.kind_ == Kind::verified) return a.latency_ == b.latency_;
            if (a.kind_ == Kind::failed) return a.message_ == b.message_;
            return true;
        }

    private:
        KeyStatus(Kind kind, double latency, std::string message)
            : kind_(kind), latency_(latency), message_(std::move(message)) {}
        Kind kind_;
        double latency_;
        std::string message_;
    };

    // Reads the vault once to fill both maps.
    explicit KeyVaultStore(SecureKeyStore store);
    KeyVaultStore(const KeyVaultStore&) = delete;
    KeyVaultStore& operator=(const KeyVaultStore&) = delete;

    const std::map<ProviderID, KeyStatus>& statuses() const { return statuses_; }
    const std::map<ProviderID, std::string>& redactedKeys() const { return redactedKeys_; }
    // Emitted after each change of the matching map.
    sigc::signal<void()>& signalStatusesChanged() { return statusesChanged_; }
    sigc::signal<void()>& signalRedactedKeysChanged() { return redactedKeysChanged_; }

    const SecureKeyStore& store() const { return store_; }

    // Rebuilds both maps from the vault. A vault that cannot be read or opened shows every
    // provider as `unset`, without a message, and so does a value too short to be a key. A
    // `verified` status survives while its key stays.
    void refresh();

    // The provider's stored key, as stored. Throws the vault's own error (SecureKeyStore::VaultError)
    // when the vault does not open, and ProviderError::missingAPIKey when no key is stored: nothing,
    // or a value too short to be a key (KeyVariables::isPlausibleKey), which is never sent.
    // Reads and decrypts the file on the calling thread.
    std::string apiKey(ProviderID provider) const;
    // Every non-empty key the vault holds, whatever its provider, for hiding them in the texts the
    // program shows; none when the vault does not open. Reads the file like apiKey().
    std::vector<std::string> heldKeys() const;

    // "••••" followed by the last four user-perceived characters of `key` (the whole key when it
    // is no longer than that).
    static std::string redacted(std::string_view key);

private:
    SecureKeyStore store_;
    std::map<ProviderID, KeyStatus> statuses_;
    std::map<ProviderID, std::string> redactedKeys_;
    sigc::signal<void()> statusesChanged_;
    sigc::signal<void()> redactedKeysChanged_;
};

}  // namespace nuvex
