#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "services/KeyRedactor.h"

namespace nuvex {

// The console of a command-line mode: result lines on standard output, problems on standard error.
// Every text passes through the redactor, and each line is flushed as it is written, so progress
// reaches a file or a pipe while the mode runs and the two streams interleave in the order the
// lines were written.
class VerifyConsole {
public:
    VerifyConsole(std::ostream& out, std::ostream& err, KeyRedactor redactor = {});

    // One line on standard output.
    void line(std::string_view text);
    // Text on standard output without a line break, flushed at once (streamed answers). Text that
    // could be the start of a key split across two pieces waits for the next piece, or for the next
    // line or error, before it is shown.
    void raw(std::string_view text);
    // One line on standard error; `text` carries no line break of its own.
    void error(std::string_view text);
    // Text on standard error exactly as given (line breaks included).
    void errorText(std::string_view text);

    const KeyRedactor& redactor() const { return redactor_; }

private:
    std::ostream& out_;
    std::ostream& err_;
    void endRaw_();

    KeyRedactor redactor_;
    KeyRedactor::Stream raw_;  // the streamed text of raw(), with the end it holds back
};

}  // namespace nuvex
