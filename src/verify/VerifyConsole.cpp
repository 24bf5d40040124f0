#include "verify/VerifyConsole.h"

#include <ostream>

namespace nuvex {

VerifyConsole::VerifyConsole(std::ostream& out, std::ostream& err, KeyRedactor redactor)
    : out_(out), err_(err), redactor_(redactor), raw_(std::move(redactor)) {}

void VerifyConsole::line(std::string_view text) {
    endRaw_();
    out_ << redactor_.redact(text) << '\n' << std::flush;
}

void VerifyConsole::raw(std::string_view text) {
    out_ << raw_.push(text) << std::flush;
}

void VerifyConsole::endRaw_() {
    out_ << raw_.finish();
}

void VerifyConsole::error(std::string_view text) {
    errorText(std::string(text) + "\n");
}

void VerifyConsole::errorText(std::string_view text) {
    endRaw_();
    out_ << std::flush;
    err_ << redactor_.redact(text) << std::flush;
}

}  // namespace nuvex
