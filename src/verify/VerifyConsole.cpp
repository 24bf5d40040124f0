/*
 * Prints each text redacted and then made terminal-safe. line, block, error and errorText show a
 * text whole, while raw feeds pieces through two streams that hold back a possible key prefix or a
 * cut character. Every whole-text call first runs endRaw_, so streamed text is finished before
 * anything else appears.
 */
#include "verify/VerifyConsole.h"

#include <ostream>

namespace nuvex {

VerifyConsole::VerifyConsole(std::ostream& out, std::ostream& err, KeyRedactor redactor)
    : out_(out), err_(err), redactor_(redactor), rawRedacted_(std::move(redactor)) {}

std::string VerifyConsole::shown_(std::string_view text, TerminalText::Lines lines) const {
    return TerminalText::shown(redactor_.redact(text), lines);
}

void VerifyConsole::line(std::string_view text) {
    endRaw_();
    out_ << shown_(text, TerminalText::Lines::join) << '\n' << std::flush;
}

void VerifyConsole::block(std::string_view text) {
    endRaw_();
    out_ << shown_(text, TerminalText::Lines::keep) << '\n' << std::flush;
}

void VerifyConsole::raw(std::string_view text) {
    out_ << rawShown_.push(rawRedacted_.push(text)) << std::flush;
}

void VerifyConsole::endRaw_() {
    out_ << rawShown_.push(rawRedacted_.finish()) << rawShown_.finish();
}

void VerifyConsole::error(std::string_view text) {
    endRaw_();
    // Standard output is flushed first so an error cannot overtake earlier lines.
    out_ << std::flush;
    err_ << shown_(text, TerminalText::Lines::join) << '\n' << std::flush;
}

void VerifyConsole::errorText(std::string_view text) {
    endRaw_();
    out_ << std::flush;
    err_ << shown_(text, TerminalText::Lines::keep) << std::flush;
}

}  // namespace nuvex
