#include "services/KeyRedactor.h"

#include <algorithm>

namespace nuvex {

KeyRedactor::KeyRedactor(std::vector<std::string> secrets) : secrets_(std::move(secrets)) {
    // A key of nothing but white space hides nothing, and masking every space would garble the text.
    // Nor does a value too short to be any provider's key (a vault may hold one from before such
    // values were refused): masking "e" would garble every word with an "e" in it.
    std::erase_if(secrets_, [](const std::string& s) {
        return s.find_first_not_of(" \t\r\n") == std::string::npos || !KeyVariables::isPlausibleKey(s);
    });
    std::sort(secrets_.begin(), secrets_.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    secrets_.erase(std::unique(secrets_.begin(), secrets_.end()), secrets_.end());
}

KeyRedactor KeyRedactor::fromEnvironment(const EnvironmentLookup& environment) {
    std::vector<std::string> secrets;
    for (const auto& [provider, variable] : KeyVariables::table()) {
        if (auto key = KeyVariables::key(provider, environment)) secrets.push_back(*key);
    }
    return KeyRedactor(std::move(secrets));
}

std::string KeyRedactor::redact(std::string_view text) const {
    std::string out(text);
    for (const auto& secret : secrets_) {
        std::string next;
        std::size_t from = 0;
        for (auto at = out.find(secret); at != std::string::npos; at = out.find(secret, from)) {
            next.append(out, from, at - from);
            next += kMask;
            from = at + secret.size();
        }
        if (from == 0) continue;
        next.append(out, from);
        out = std::move(next);
    }
    return out;
}

std::size_t KeyRedactor::undecidedTail(std::string_view text) const {
    std::size_t longest = 0;
    for (const auto& secret : secrets_) longest = std::max(longest, secret.size());
    // The earliest suffix that is a proper beginning of some key: a key that starts there may be
    // completed by the next piece.
    std::size_t split = text.size();
    for (std::size_t at = text.size() - std::min(text.size(), longest);
         at < text.size() && split == text.size(); ++at) {
        const std::string_view tail = text.substr(at);
        for (const auto& secret : secrets_) {
            if (tail.size() < secret.size() && secret.starts_with(tail)) {
                split = at;
                break;
            }
        }
    }
    // A whole key across the split would be shown in part: the split moves to its start.
    for (bool moved = true; moved;) {
        moved = false;
        for (const auto& secret : secrets_) {
            const std::size_t from = split >= secret.size() ? split - secret.size() + 1 : 0;
            const auto at = text.find(secret, from);
            if (at != std::string_view::npos && at < split && at + secret.size() > split) {
                split = at;
                moved = true;
            }
        }
    }
    return split;
}

std::string KeyRedactor::Stream::push(std::string_view piece) {
    undecided_ += piece;
    const std::size_t split = redactor_.undecidedTail(undecided_);
    std::string shown = redactor_.redact(std::string_view(undecided_).substr(0, split));
    undecided_.erase(0, split);
    return shown;
}

std::string KeyRedactor::Stream::finish() {
    std::string shown = redactor_.redact(undecided_);
    undecided_.clear();
    return shown;
}

}  // namespace nuvex
