#include "viewmodels/KeyVaultStore.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <exception>
#include <memory>

#include "providers/ProviderError.h"
#include "services/KeyVariables.h"

namespace nuvex {

namespace {

struct BreakIteratorClose {
    void operator()(UBreakIterator* it) const { ubrk_close(it); }
};
struct TextClose {
    void operator()(UText* text) const { utext_close(text); }
};

// Byte offset where the last `count` grapheme clusters of `text` begin (0 when it has no more).
std::size_t startOfLastGraphemes(std::string_view text, int count) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, TextClose> utext(
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
    std::unique_ptr<UBreakIterator, BreakIteratorClose> breaks(
        ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
    if (U_FAILURE(status)) return 0;
    ubrk_setUText(breaks.get(), utext.get(), &status);
    if (U_FAILURE(status)) return 0;
    // With a UTF-8 UText, break positions are byte offsets into `text`.
    int32_t position = ubrk_last(breaks.get());
    for (int i = 0; i < count && position > 0; ++i) {
        int32_t previous = ubrk_previous(breaks.get());
        if (previous == UBRK_DONE) return 0;
        position = previous;
    }
    return position > 0 ? static_cast<std::size_t>(position) : 0;
}

// A vault written before short values were refused may hold one: it is no key, never sent and
// never shown as stored.
bool isKey(const std::string& stored) {
    return KeyVariables::isPlausibleKey(stored);
}

}  // namespace

KeyVaultStore::KeyVaultStore(SecureKeyStore store) : store_(std::move(store)) {
    refresh();
}

std::string KeyVaultStore::redacted(std::string_view key) {
    return "\u2022\u2022\u2022\u2022" + std::string(key.substr(startOfLastGraphemes(key, 4)));
}

void KeyVaultStore::refresh() {
    SecureKeyStore::KeyMap keys;
    try {
        keys = store_.loadKeys();
    } catch (const std::exception&) {
        // The settings show "no key" for a vault that cannot be opened; the reason surfaces when
        // a request asks for a key.
    }
    for (ProviderID provider : builtInProviders()) {
        auto found = keys.find(std::string(rawValue(provider)));
        if (found != keys.end() && isKey(found->second)) {
            redactedKeys_[provider] = redacted(found->second);
            redactedKeysChanged_.emit();
            auto status = statuses_.find(provider);
            if (status == statuses_.end() || status->second.kind() != KeyStatus::Kind::verified) {
                statuses_.insert_or_assign(provider, KeyStatus::saved());
                statusesChanged_.emit();
            }
        } else {
            redactedKeys_.erase(provider);
            redactedKeysChanged_.emit();
            statuses_.insert_or_assign(provider, KeyStatus::unset());
            statusesChanged_.emit();
        }
    }
}

std::string KeyVaultStore::apiKey(ProviderID provider) const {
    auto keys = store_.loadKeys();
    auto found = keys.find(std::string(rawValue(provider)));
    if (found == keys.end() || !isKey(found->second)) throw ProviderError::missingAPIKey(provider);
    return found->second;
}

std::vector<std::string> KeyVaultStore::heldKeys() const {
    std::vector<std::string> keys;
    try {
        for (auto& [provider, key] : store_.loadKeys())
            if (!key.empty()) keys.push_back(std::move(key));
    } catch (const std::exception&) {
        // A vault that does not open holds no key this program could show.
    }
    return keys;
}

}  // namespace nuvex
