#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "services/KeyRedactor.h"
#include "util/TerminalText.h"

namespace nuvex {

// The console of a command-line mode: result lines on standard output, problems on standard error.
// What a mode prints holds text it does not control (a page's title and text, a model's answer, a
// provider's error, an address), so every text is first redacted and then shown as TerminalText
// says: no key is printed, and no control character reaches the terminal to erase, rewrite or
// retitle it. Redaction comes first because a key is found by its exact bytes, which showing may
// change; showing comes last, so that nothing written can bring a control back.
//
// Each line is flushed as it is written, so progress reaches a file or a pipe while the mode runs
// and the two streams interleave in the order the lines were written.
class VerifyConsole {
public:
    VerifyConsole(std::ostream& out, std::ostream& err, KeyRedactor redactor = {});

    // One line on standard output: a line break inside `text` shows as a space, so no text can
    // start a line of its own (an empty line is line("")).
    void line(std::string_view text);
    // Text of several lines on standard output (a page's text), its line feeds kept, then a line
    // break.
    void block(std::string_view text);
    // Text on standard output without a line break, its line feeds kept, flushed at once (streamed
    // answers). What could be the start of a key split across two pieces, and a character cut
    // between two pieces, wait for the next piece, or for the next line or error, before they are
    // shown.
    void raw(std::string_view text);
    // One line on standard error, as line() shows it.
    void error(std::string_view text);
    // Text on standard error, its line feeds kept.
    void errorText(std::string_view text);

    const KeyRedactor& redactor() const { return redactor_; }

private:
    std::string shown_(std::string_view text, TerminalText::Lines lines) const;
    void endRaw_();

    std::ostream& out_;
    std::ostream& err_;
    KeyRedactor redactor_;
    // The streamed text of raw(): redacted, then shown, each holding back what the next piece decides.
    KeyRedactor::Stream rawRedacted_;
    TerminalText::Stream rawShown_{TerminalText::Lines::keep};
};

}  // namespace nuvex
