#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// The few cryptographic primitives the key vault needs, over OpenSSL 3.
namespace nuvex::crypto {

// Bytes that hold a secret. The buffer is sized once and wiped when the object goes away, so
// key material never lingers in freed memory. Move-only, so no stray copy escapes the wipe.
class SecureBytes {
public:
    SecureBytes() = default;
    explicit SecureBytes(std::size_t size) : bytes_(size) {}
    SecureBytes(std::span<const unsigned char> bytes) : bytes_(bytes.begin(), bytes.end()) {}  // NOLINT
    static SecureBytes fromText(std::string_view text);
    ~SecureBytes();

    SecureBytes(SecureBytes&& other) noexcept;
    SecureBytes& operator=(SecureBytes&& other) noexcept;
    SecureBytes(const SecureBytes&) = delete;
    SecureBytes& operator=(const SecureBytes&) = delete;

    unsigned char* data() { return bytes_.data(); }
    const unsigned char* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    std::span<const unsigned char> span() const { return bytes_; }
    operator std::span<const unsigned char>() const { return bytes_; }  // NOLINT

    // Appends without ever reallocating a buffer that still holds a secret unwiped.
    void append(std::span<const unsigned char> more);

private:
    void wipe();
    std::vector<unsigned char> bytes_;
};

inline std::span<const unsigned char> asBytes(std::string_view text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// HKDF with SHA-256 (RFC 5869): extract with `salt`, expand with `info` to `length` bytes.
// Fails (nullopt) only when OpenSSL does.
std::optional<SecureBytes> hkdfSha256(std::span<const unsigned char> inputKeyMaterial,
                                      std::span<const unsigned char> salt,
                                      std::span<const unsigned char> info, std::size_t length);

// Cryptographically secure random bytes; nullopt when the generator fails.
std::optional<std::vector<unsigned char>> randomBytes(std::size_t count);

inline constexpr std::size_t kGcmNonceSize = 12;
inline constexpr std::size_t kGcmTagSize = 16;
inline constexpr std::size_t kAes256KeySize = 32;

// AES-256-GCM without additional data. The sealed box is in its "combined" form:
// nonce (12 bytes), ciphertext (as long as the plaintext), tag (16 bytes).
std::optional<std::vector<unsigned char>> aes256GcmSeal(std::span<const unsigned char> key,
                                                        std::span<const unsigned char> nonce,
                                                        std::span<const unsigned char> plaintext);

// Opens a combined box; nullopt when it is malformed or its tag does not verify under `key`.
std::optional<SecureBytes> aes256GcmOpen(std::span<const unsigned char> key,
                                         std::span<const unsigned char> combined);

}  // namespace nuvex::crypto
