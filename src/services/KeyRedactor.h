#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "services/KeyVariables.h"

namespace nuvex {

// Hides API keys in text meant for people: every occurrence of a key becomes "[redacted]"; a blank
// value, or one shorter than any key a provider issues, hides nothing. Longer keys are replaced first, so a key that contains another is hidden whole. A
// provider may quote the key it was sent in an error, and a model may repeat one in its answer, so
// the errors of the provider clients and every text of the command-line modes pass through one.
class KeyRedactor {
public:
    static constexpr std::string_view kMask = "[redacted]";

    KeyRedactor() = default;
    explicit KeyRedactor(std::vector<std::string> secrets);
    // The values of every key variable found through `environment`.
    static KeyRedactor fromEnvironment(const EnvironmentLookup& environment);

    std::string redact(std::string_view text) const;

    // For text that arrives in pieces: where the part of `text` starts that could be the beginning
    // of a key continued by the next piece (text.size() when there is none). No key crosses it, so
    // everything before it can be redacted and shown now; the rest waits for more text, or the end.
    std::size_t undecidedTail(std::string_view text) const;

    class Stream;

private:
    std::vector<std::string> secrets_;
};

// A text that arrives in pieces (a streamed answer), redacted as it goes: what could be the
// start of a key continued by the next piece is held back until that piece, or the end, decides
// it. A piece costs its own length and a few keys' lengths, never a rescan of the text shown.
class KeyRedactor::Stream {
public:
    Stream() = default;
    explicit Stream(KeyRedactor redactor) : redactor_(std::move(redactor)) {}

    // What can be shown of the text so far and was not yet, redacted; often all of `piece`.
    std::string push(std::string_view piece);
    // The text held back, redacted: the text is complete (or its rest will never come).
    std::string finish();

private:
    KeyRedactor redactor_;
    std::string undecided_;
};

}  // namespace nuvex
