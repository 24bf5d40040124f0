/*
 * Wraps OpenSSL 3 for the key vault: a move-only byte buffer that wipes itself, HKDF-SHA256
 * derivation, random bytes, and AES-256-GCM sealing and opening in a nonce, ciphertext, tag
 * layout. OpenSSL objects are held by unique_ptr with custom deleters, so every early return frees
 * them. Each function reports failure as nullopt rather than throwing.
 */
#include "services/Crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace nuvex::crypto {

namespace {

struct KdfFree {
    void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
};
struct KdfCtxFree {
    void operator()(EVP_KDF_CTX* ctx) const { EVP_KDF_CTX_free(ctx); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using KdfPtr = std::unique_ptr<EVP_KDF, KdfFree>;
using KdfCtxPtr = std::unique_ptr<EVP_KDF_CTX, KdfCtxFree>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// OpenSSL's parameter API takes non-const pointers even for inputs it only reads.
void* mutableBytes(std::span<const unsigned char> bytes) {
    return const_cast<unsigned char*>(bytes.data());  // NOLINT(cppcoreguidelines-pro-type-const-cast)
}

// OpenSSL's length parameters are int, so sizes above INT_MAX are refused before any cast.
bool fitsInt(std::size_t n) {
    return n <= static_cast<std::size_t>(INT_MAX);
}

}  // namespace

SecureBytes SecureBytes::fromText(std::string_view text) {
    return SecureBytes(asBytes(text));
}

SecureBytes::~SecureBytes() {
    wipe();
}

SecureBytes::SecureBytes(SecureBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {
    // The moved-from object must hold nothing, so its destructor wipes no bytes that now belong to
    // this one.
    other.bytes_.clear();
}

SecureBytes& SecureBytes::operator=(SecureBytes&& other) noexcept {
    if (this != &other) {
        // The old secret is wiped before the assignment releases its buffer.
        wipe();
        bytes_ = std::move(other.bytes_);
        other.bytes_.clear();
    }
    return *this;
}

void SecureBytes::wipe() {
    if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

void SecureBytes::append(std::span<const unsigned char> more) {
    // A fresh buffer is filled and moved in, and the move assignment wipes the old one; growing
    // bytes_ in place could free an unwiped copy.
    SecureBytes joined(bytes_.size() + more.size());
    std::copy(bytes_.begin(), bytes_.end(), joined.bytes_.begin());
    std::copy(more.begin(), more.end(), joined.bytes_.begin() + static_cast<std::ptrdiff_t>(bytes_.size()));
    *this = std::move(joined);
}

std::optional<SecureBytes> hkdfSha256(std::span<const unsigned char> inputKeyMaterial,
                                      std::span<const unsigned char> salt,
                                      std::span<const unsigned char> info, std::size_t length) {
    KdfPtr kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr));
    if (!kdf) return std::nullopt;
    KdfCtxPtr ctx(EVP_KDF_CTX_new(kdf.get()));
    if (!ctx) return std::nullopt;

    // A writable array because the parameter takes a non-const char pointer; size 0 lets OpenSSL
    // take the length from the terminating null.
    char digest[] = "SHA256";
    // An empty octet string is still a valid parameter; OpenSSL only needs a non-null pointer.
    static const unsigned char kNone[1] = {0};
    // Empty inputs point at kNone with size 0, so no parameter carries a null pointer.
    auto orNone = [](std::span<const unsigned char> s) {
        return s.empty() ? mutableBytes({kNone, 0}) : mutableBytes(s);
    };
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, orNone(inputKeyMaterial),
                                          inputKeyMaterial.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, orNone(salt), salt.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, orNone(info), info.size()),
        OSSL_PARAM_construct_end(),
    };
    SecureBytes out(length);
    if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) return std::nullopt;
    return out;
}

std::optional<std::vector<unsigned char>> randomBytes(std::size_t count) {
    std::vector<unsigned char> out(count);
    if (!fitsInt(count) || RAND_bytes(out.data(), static_cast<int>(count)) != 1) return std::nullopt;
    return out;
}

std::optional<std::vector<unsigned char>> aes256GcmSeal(std::span<const unsigned char> key,
                                                        std::span<const unsigned char> nonce,
                                                        std::span<const unsigned char> plaintext) {
    if (key.size() != kAes256KeySize || nonce.size() != kGcmNonceSize || !fitsInt(plaintext.size()))
        return std::nullopt;
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    if (EVP_EncryptInit_ex2(ctx.get(), EVP_aes_256_gcm(), key.data(), nonce.data(), nullptr) != 1)
        return std::nullopt;

    // For a 5-byte plaintext the box is 33 bytes: nonce at 0–11, ciphertext at 12–16, tag at
    // 17–32.
    std::vector<unsigned char> box(kGcmNonceSize + plaintext.size() + kGcmTagSize);
    std::copy(nonce.begin(), nonce.end(), box.begin());
    unsigned char* cipher = box.data() + kGcmNonceSize;
    int written = 0;
    // Update is skipped for empty plaintext, whose data pointer may be null; Final still runs, so
    // the tag covers the empty message.
    if (!plaintext.empty() && EVP_EncryptUpdate(ctx.get(), cipher, &written, plaintext.data(),
                                                static_cast<int>(plaintext.size())) != 1)
        return std::nullopt;
    int finalWritten = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), cipher + written, &finalWritten) != 1) return std::nullopt;
    // GCM output is exactly as long as its input; any other total would put the tag offset below
    // in the wrong place.
    if (static_cast<std::size_t>(written + finalWritten) != plaintext.size()) return std::nullopt;
    unsigned char* tag = cipher + plaintext.size();
    // The tag can only be read after Final, and it is written straight into the last 16 bytes of
    // the box.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGcmTagSize), tag) != 1)
        return std::nullopt;
    return box;
}

std::optional<SecureBytes> aes256GcmOpen(std::span<const unsigned char> key,
                                         std::span<const unsigned char> combined) {
    // A box shorter than 28 bytes cannot hold a nonce and a tag; checking the combined size
    // against INT_MAX also covers the ciphertext cast.
    if (key.size() != kAes256KeySize || combined.size() < kGcmNonceSize + kGcmTagSize ||
        !fitsInt(combined.size()))
        return std::nullopt;
    auto nonce = combined.first(kGcmNonceSize);
    // A 33-byte box splits into a 12-byte nonce, 5 bytes of ciphertext and a 16-byte tag.
    auto cipher = combined.subspan(kGcmNonceSize, combined.size() - kGcmNonceSize - kGcmTagSize);
    auto tag = combined.last(kGcmTagSize);

    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    if (EVP_DecryptInit_ex2(ctx.get(), EVP_aes_256_gcm(), key.data(), nonce.data(), nullptr) != 1)
        return std::nullopt;
    // The plaintext goes into SecureBytes, so a failed open still wipes whatever was decrypted.
    SecureBytes plain(cipher.size());
    int written = 0;
    if (!cipher.empty() && EVP_DecryptUpdate(ctx.get(), plain.data(), &written, cipher.data(),
                                             static_cast<int>(cipher.size())) != 1)
        return std::nullopt;
    // The expected tag must be set before Final, which compares it with the tag computed over the
    // ciphertext.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kGcmTagSize),
                            mutableBytes(tag)) != 1)
        return std::nullopt;
    int finalWritten = 0;
    // The tag is checked here; a mismatch means a wrong key or a changed box.
    if (EVP_DecryptFinal_ex(ctx.get(), plain.data() + written, &finalWritten) != 1) return std::nullopt;
    if (static_cast<std::size_t>(written + finalWritten) != cipher.size()) return std::nullopt;
    return plain;
}

}  // namespace nuvex::crypto
