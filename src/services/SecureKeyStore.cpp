/*
 * Keeps API keys in one vault file as a JSON object of name-to-string pairs, encrypted with
 * AES-256-GCM and stored as a salt followed by the sealed box. The key comes from HKDF-SHA256 over
 * machine entropy (by default the machine ID plus the home folder path) and a built-in pepper,
 * salted with the file's own salt. A vault moved to another machine or home folder therefore fails
 * to open. loadKeys() reads, opens and parses the whole file. saveKeys() reuses the stored salt,
 * seals with a fresh nonce and hands the result to SnapshotWriter.
 */
#include "services/SecureKeyStore.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "services/PersistenceService.h"
#include "util/SnapshotWriter.h"
#include "util/StoreBounds.h"

namespace nuvex {

namespace {

constexpr std::string_view kInfo = "KelvoNuvex.vault.v1";
constexpr mode_t kVaultFileMode = 0600;
// Real vaults hold a handful of keys; anything larger is not one of ours, and none is written.
constexpr std::size_t kMaximumFileSize = storebounds::kVaultBytes;

// The application constant mixed into the key material, kept masked so it does not sit in the
// binary as one readable run of bytes. Changing it makes every existing vault unreadable.
constexpr unsigned char kPepperMask = 0xA7;
constexpr std::array<unsigned char, 30> kMaskedPepper = {
    0x59, 0x0d, 0x7a, 0x5a, 0x57, 0x04, 0xe3, 0x75, 0x32, 0xb9, 0xf8, 0xc5, 0x26, 0x27, 0x77,
    0x10, 0x82, 0x63, 0x34, 0xd1, 0xe3, 0xa6, 0xb5, 0xf9, 0x78, 0xda, 0xc9, 0x9a, 0xdf, 0xe5,
};

// Each byte is unmasked by XOR with kPepperMask straight into a SecureBytes buffer, which
// masterKey() appends after the machine entropy.
crypto::SecureBytes pepper() {
    crypto::SecureBytes out(kMaskedPepper.size());
    for (std::size_t i = 0; i < kMaskedPepper.size(); ++i) out.data()[i] = kMaskedPepper[i] ^ kPepperMask;
    return out;
}

struct FileRead {
    enum class Outcome { read, absent, failed, tooLarge };
    Outcome outcome = Outcome::absent;
    std::vector<unsigned char> bytes;
    int error = 0;
};

// Owns one descriptor and closes it on destruction; a negative value is held without closing, so a
// failed open() can be wrapped too.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads at most `limit` bytes. Only a file that is not there counts as absent; a file that is
// there but cannot be read (permissions, a folder, pipe or device in its place, an I/O error) is a
// failure. O_NONBLOCK keeps open() from waiting for a writer on a pipe.
FileRead readHead(const std::filesystem::path& file, std::size_t limit) {
    FileRead result;
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        // ENOTDIR means some component of the path is not a folder, so that also counts as no
        // file.
        result.outcome =
            (errno == ENOENT || errno == ENOTDIR) ? FileRead::Outcome::absent : FileRead::Outcome::failed;
        result.error = errno;
        return result;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        result.outcome = FileRead::Outcome::failed;
        result.error = errno;
        return result;
    }
    // Anything but a regular file is refused before any read: a folder reports EISDIR, anything
    // else EINVAL.
    if (!S_ISREG(st.st_mode)) {
        result.outcome = FileRead::Outcome::failed;
        result.error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return result;
    }
    std::array<unsigned char, 4096> chunk{};
    while (result.bytes.size() < limit) {
        // Each read asks for no more than what is still allowed, so `bytes` never exceeds `limit`.
        // Short reads keep looping until end of file or the limit, and EINTR simply retries.
        ssize_t n = ::read(fd.get(), chunk.data(), std::min(chunk.size(), limit - result.bytes.size()));
        if (n < 0) {
            if (errno == EINTR) continue;
            result.outcome = FileRead::Outcome::failed;
            result.error = errno;
            return result;
        }
        if (n == 0) break;
        result.bytes.insert(result.bytes.end(), chunk.begin(), chunk.begin() + n);
    }
    result.outcome = FileRead::Outcome::read;
    return result;
}

FileRead readWhole(const std::filesystem::path& file) {
    // Reading one byte past the maximum tells an oversized file from one exactly at the limit.
    // With a maximum of N, a file of N+1 or more bytes yields N+1 bytes and becomes tooLarge.
    FileRead result = readHead(file, kMaximumFileSize + 1);
    if (result.outcome == FileRead::Outcome::read && result.bytes.size() > kMaximumFileSize)
        result.outcome = FileRead::Outcome::tooLarge;
    return result;
}

std::string trimmed(std::string_view text) {
    // Only ASCII whitespace is trimmed, which drops the trailing newline of a machine-id file.
    constexpr std::string_view kSpace = " \t\r\n\v\f";
    auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(kSpace);
    return std::string(text.substr(first, last - first + 1));
}

std::string messageFor(SecureKeyStore::VaultError::Kind kind, const std::string& detail) {
    switch (kind) {
        case SecureKeyStore::VaultError::Kind::corrupted:
            return "The key vault is damaged or belongs to another machine.";
        case SecureKeyStore::VaultError::Kind::machineIdentityUnavailable:
            return "Could not read this computer's hardware identity.";
        case SecureKeyStore::VaultError::Kind::unreadable:
            return "Could not read the key vault: " + detail;
    }
    return {};
}

SecureKeyStore::VaultError unreadable(int error) {
    return SecureKeyStore::VaultError(SecureKeyStore::VaultError::Kind::unreadable, std::strerror(error));
}

SecureKeyStore::VaultError corrupted() {
    return SecureKeyStore::VaultError(SecureKeyStore::VaultError::Kind::corrupted);
}

// Wipes a plaintext string before its memory is released.
class WipedString {
public:
    explicit WipedString(std::string text) : text_(std::move(text)) {}
    ~WipedString() {
        if (!text_.empty()) OPENSSL_cleanse(text_.data(), text_.size());
    }
    WipedString(const WipedString&) = delete;
    WipedString& operator=(const WipedString&) = delete;
    const std::string& get() const { return text_; }

private:
    std::string text_;
};

}  // namespace

SecureKeyStore::VaultError::VaultError(Kind kind, const std::string& detail)
    : std::runtime_error(messageFor(kind, detail)), kind_(kind) {}

SecureKeyStore::SecureKeyStore(std::optional<std::filesystem::path> vaultURL, MachineEntropy machineEntropy)
    : vaultURL_(vaultURL ? std::move(*vaultURL) : PersistenceService::shared().rootDirectory() / "vault.kv"),
      machineEntropy_(machineEntropy ? std::move(machineEntropy) : MachineEntropy(&defaultMachineEntropy)) {}

std::optional<std::string> SecureKeyStore::readMachineID(
    const std::vector<std::filesystem::path>& candidates) {
    for (const auto& file : candidates) {
        // A candidate that is missing, unreadable or blank after trimming is skipped for the next
        // one; only its first 4096 bytes are looked at.
        FileRead read = readHead(file, 4096);
        if (read.outcome != FileRead::Outcome::read) continue;
        std::string id = trimmed({reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size()});
        if (!id.empty()) return id;
    }
    return std::nullopt;
}

std::optional<std::string> SecureKeyStore::platformUUID() {
    // A non-blank value in this variable takes precedence over both machine-id files.
    if (const char* override = std::getenv("KELVO_NUVEX_MACHINE_ID")) {
        std::string id = trimmed(override);
        if (!id.empty()) return id;
    }
    return readMachineID({"/etc/machine-id", "/var/lib/dbus/machine-id"});
}

crypto::SecureBytes SecureKeyStore::defaultMachineEntropy() {
    auto uuid = platformUUID();
    if (!uuid) throw VaultError(VaultError::Kind::machineIdentityUnavailable);
    crypto::SecureBytes entropy = crypto::SecureBytes::fromText(*uuid);
    // Because the home path is part of the material, pointing HOME elsewhere changes the derived
    // key and makes an existing vault read as corrupted.
    entropy.append(crypto::asBytes(PersistenceService::homeDirectory().native()));
    return entropy;
}

crypto::SecureBytes SecureKeyStore::masterKey(std::span<const unsigned char> salt) const {
    crypto::SecureBytes material = machineEntropy_();
    // Load and save must append in this same order, entropy then pepper, or the keys they derive
    // differ.
    material.append(pepper());
    auto key = crypto::hkdfSha256(material, salt, crypto::asBytes(kInfo), crypto::kAes256KeySize);
    // An HKDF failure is reported as a corrupted vault, like every other failure to reach a usable
    // key.
    if (!key) throw corrupted();
    return std::move(*key);
}

SecureKeyStore::KeyMap SecureKeyStore::loadKeys() const {
    FileRead file = readWhole(vaultURL_);
    switch (file.outcome) {
        case FileRead::Outcome::absent:
            return {};
        case FileRead::Outcome::failed:
            throw unreadable(file.error);
        case FileRead::Outcome::tooLarge:
            throw corrupted();
        case FileRead::Outcome::read:
            break;
    }
    // Files shorter than kMinimumFileSize are refused before any key is derived or the salt is
    // sliced off.
    if (file.bytes.size() < kMinimumFileSize) throw corrupted();
    std::span<const unsigned char> bytes = file.bytes;
    crypto::SecureBytes key = masterKey(bytes.first(kSaltSize));
    // A wrong key and altered bytes both fail authentication here and cannot be told apart, so
    // both surface as corrupted.
    auto plain = crypto::aes256GcmOpen(key, bytes.subspan(kSaltSize));
    if (!plain) throw corrupted();

    // With exceptions turned off, malformed JSON gives a discarded value instead of throwing.
    auto document = nlohmann::json::parse(plain->data(), plain->data() + plain->size(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) throw corrupted();
    KeyMap keys;
    for (auto& [name, value] : document.items()) {
        // A single non-string value rejects the whole vault, not just that entry.
        if (!value.is_string()) throw corrupted();
        keys[name] = value.get<std::string>();
    }
    return keys;
}

void SecureKeyStore::saveKeys(const KeyMap& keys) const {
    // The salt outlives every save, so the key of this machine and home folder stays the same for
    // the life of the file. A damaged file still lends its salt; one that cannot be read at all
    // is left alone rather than replaced.
    std::vector<unsigned char> salt;
    FileRead head = readHead(vaultURL_, kSaltSize);
    if (head.outcome == FileRead::Outcome::failed) throw unreadable(head.error);
    // An absent file, or one shorter than the salt, gets a fresh random salt instead.
    if (head.outcome == FileRead::Outcome::read && head.bytes.size() == kSaltSize) {
        salt = std::move(head.bytes);
    } else {
        auto fresh = crypto::randomBytes(kSaltSize);
        if (!fresh) throw corrupted();
        salt = std::move(*fresh);
    }
    crypto::SecureBytes key = masterKey(salt);

    std::string encoded;
    try {
        // nlohmann's dump() throws on strings that are not valid UTF-8; this turns that into a
        // plain message.
        encoded = nlohmann::json(keys).dump();
    } catch (const nlohmann::json::exception&) {
        throw std::runtime_error("A key or provider id is not valid UTF-8 text.");
    }
    // The JSON text is wiped when `plaintext` leaves scope, including when a later step throws.
    WipedString plaintext(std::move(encoded));

    auto nonce = crypto::randomBytes(crypto::kGcmNonceSize);
    if (!nonce) throw corrupted();
    auto box = crypto::aes256GcmSeal(key, *nonce, crypto::asBytes(plaintext.get()));
    if (!box) throw corrupted();

    // The file is laid out as the salt bytes followed by the sealed box; loadKeys() splits it at
    // kSaltSize.
    std::string file(salt.begin(), salt.end());
    file.append(box->begin(), box->end());
    // Written, it would not be read again: every key in it would be lost at once.
    if (file.size() > kMaximumFileSize)
        throw std::runtime_error("The keys would take " + std::to_string(file.size()) +
                                 " bytes, more than the " + storebounds::sizeText(kMaximumFileSize) +
                                 " the key vault reads.");

    std::filesystem::path folder = vaultURL_.parent_path();
    // A bare file name has an empty parent, which means the current folder and needs nothing
    // created.
    if (!folder.empty()) {
        if (std::error_code ec = PersistenceService::createPrivateDirectories(folder))
            throw std::runtime_error("Could not create the folder " + folder.string() + ": " + ec.message());
    }
    // The vault is written with mode 0600; any failure is reported with the writer's own message.
    Status written = SnapshotWriter::writeAtomically(vaultURL_, file, kVaultFileMode);
    if (!written) throw std::runtime_error("Could not write the key vault: " + written.error());
}

}  // namespace nuvex
