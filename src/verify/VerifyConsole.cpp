#include "verify/VerifyConsole.h"

#include <algorithm>
#include <ostream>

namespace nuvex {

KeyRedactor::KeyRedactor(std::vector<std::string> secrets) : secrets_(std::move(secrets)) {
    std::erase_if(secrets_, [](const std::string& s) { return s.empty(); });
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

VerifyConsole::VerifyConsole(std::ostream& out, std::ostream& err, KeyRedactor redactor)
    : out_(out), err_(err), redactor_(std::move(redactor)) {}

void VerifyConsole::line(std::string_view text) {
    out_ << redactor_.redact(text) << '\n';
}

void VerifyConsole::raw(std::string_view text) {
    out_ << text << std::flush;
}

void VerifyConsole::error(std::string_view text) {
    errorText(std::string(text) + "\n");
}

void VerifyConsole::errorText(std::string_view text) {
    out_ << std::flush;
    err_ << redactor_.redact(text) << std::flush;
}

}  // namespace nuvex
