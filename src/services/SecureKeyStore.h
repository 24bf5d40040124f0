#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "services/Crypto.h"

namespace nuvex {

// The user's AI-provider API keys, kept in one encrypted file ("vault.kv") in the
// application-data directory. The file opens only on the machine and in the home folder where it
// was written: its key is derived (HKDF-SHA256) from the machine identity, the home-folder path
// and an application constant, under a random salt stored at the head of the file.
//
// File layout, no header: salt (32 bytes, kept across saves) | nonce (12, fresh at every save) |
// AES-256-GCM ciphertext of the JSON object {provider id: key} | tag (16).
//
// The store holds nothing in memory: every load reads and decrypts the file, every save encrypts
// and atomically replaces it (mode 0600). Callers must not save from two places at once.
class SecureKeyStore {
public:
    // The machine-bound part of the key material. Throws VaultError (machineIdentityUnavailable)
    // when it cannot be had.
    using MachineEntropy = std::function<crypto::SecureBytes()>;
    using KeyMap = std::map<std::string, std::string>;

    class VaultError : public std::runtime_error {
    public:
        enum class Kind {
            corrupted,
            machineIdentityUnavailable,
            // The file exists but reading it failed (permissions, I/O). Kept apart from
            // `corrupted` so such a file is never taken for an empty or foreign vault.
            unreadable,
        };
        VaultError(Kind kind, const std::string& detail = {});
        Kind kind() const { return kind_; }

    private:
        Kind kind_;
    };

    static constexpr std::size_t kSaltSize = 32;
    // Salt, nonce and tag with at least one byte of ciphertext between them.
    static constexpr std::size_t kMinimumFileSize =
        kSaltSize + crypto::kGcmNonceSize + crypto::kGcmTagSize + 1;

    // With no path, "vault.kv" in the application-data directory; with no entropy, this
    // machine's identity followed by the home-folder path.
    explicit SecureKeyStore(std::optional<std::filesystem::path> vaultURL = std::nullopt,
                            MachineEntropy machineEntropy = nullptr);

    const std::filesystem::path& vaultURL() const { return vaultURL_; }

    // The stored map; empty when there is no vault file yet. Throws VaultError.
    KeyMap loadKeys() const;

    // Replaces the whole stored map. Throws VaultError, or std::runtime_error carrying the
    // encoding or file-system error, or saying that the map would make a file larger than a load
    // reads; on failure the old file is left as it was.
    void saveKeys(const KeyMap& keys) const;

    // This machine's identity: $KELVO_NUVEX_MACHINE_ID when set (for machines without one, such
    // as build containers), else /etc/machine-id, else /var/lib/dbus/machine-id; trimmed.
    static std::optional<std::string> platformUUID();
    // The first of `candidates` that holds a non-blank identity, trimmed.
    static std::optional<std::string> readMachineID(const std::vector<std::filesystem::path>& candidates);
    // platformUUID() followed by the home-folder path, read afresh at every call.
    static crypto::SecureBytes defaultMachineEntropy();

private:
    // The 32-byte AES key for `salt`. Passes on the entropy's error.
    crypto::SecureBytes masterKey(std::span<const unsigned char> salt) const;

    std::filesystem::path vaultURL_;
    MachineEntropy machineEntropy_;
};

}  // namespace nuvex
