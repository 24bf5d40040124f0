#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "verify/KeyVariables.h"

namespace nuvex {

// Hides API keys in text meant for people: every non-empty value of the key variables becomes
// "[redacted]". Longer keys are replaced first, so a key that contains another is hidden whole.
class KeyRedactor {
public:
    static constexpr std::string_view kMask = "[redacted]";

    KeyRedactor() = default;
    explicit KeyRedactor(std::vector<std::string> secrets);
    // The values of every key variable found through `environment`.
    static KeyRedactor fromEnvironment(const EnvironmentLookup& environment);

    std::string redact(std::string_view text) const;

private:
    std::vector<std::string> secrets_;
};

// The console of a command-line mode: result lines on standard output, problems on standard error.
// Every line passes through the redactor, and standard output is flushed before anything goes to
// standard error, so the two streams interleave in the order the lines were written.
class VerifyConsole {
public:
    VerifyConsole(std::ostream& out, std::ostream& err, KeyRedactor redactor = {});

    // One line on standard output.
    void line(std::string_view text);
    // Text on standard output as it is, without a line break, flushed at once (streamed answers).
    void raw(std::string_view text);
    // One line on standard error; `text` carries no line break of its own.
    void error(std::string_view text);
    // Text on standard error exactly as given (line breaks included).
    void errorText(std::string_view text);

    const KeyRedactor& redactor() const { return redactor_; }

private:
    std::ostream& out_;
    std::ostream& err_;
    KeyRedactor redactor_;
};

}  // namespace nuvex
