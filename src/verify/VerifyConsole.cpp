#include "verify/VerifyConsole.h"

#include <ostream>

namespace nuvex {

VerifyConsole::VerifyConsole(std::ostream& out, std::ostream& err, KeyRedactor redactor)
    : out_(out), err_(err), redactor_(std::move(redactor)) {}

void VerifyConsole::line(std::string_view text) {
    endRaw_();
    out_ << redactor_.redact(text) << '\n' << std::flush;
}

void VerifyConsole::raw(std::string_view text) {
    undecided_ += text;
    const std::size_t split = redactor_.undecidedTail(undecided_);
    out_ << redactor_.redact(std::string_view(undecided_).substr(0, split)) << std::flush;
    undecided_.erase(0, split);
}

void VerifyConsole::endRaw_() {
    if (undecided_.empty()) return;
    out_ << redactor_.redact(undecided_);
    undecided_.clear();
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
