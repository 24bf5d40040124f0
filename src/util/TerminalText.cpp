#include "util/TerminalText.h"

#include "util/Utf8.h"

namespace nuvex {

namespace {

constexpr std::string_view kReplacement = "\uFFFD";
constexpr std::string_view kCarriageReturnPicture = "\u240D";
constexpr std::string_view kDeletePicture = "\u2421";
constexpr char32_t kFirstControlPicture = 0x2400;  // U+2400 "␀" .. U+241F "␟" show C0 in order

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// How many bytes the UTF-8 sequence that `lead` starts has; 0 when no sequence starts with it.
std::size_t leadLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Whether the text ends inside a sequence that starts at `at` and that its next bytes may finish.
bool endsInsideASequence(std::string_view text, std::size_t at) {
    const std::size_t length = leadLength(static_cast<unsigned char>(text[at]));
    if (length == 0 || at + length <= text.size()) return false;
    for (std::size_t k = at + 1; k < text.size(); ++k) {
        if (!isContinuation(static_cast<unsigned char>(text[k]))) return false;
    }
    return true;
}

// Appends `text` as shown to `out` and returns how many of its bytes that took. With `more`, a CR
// or a UTF-8 sequence at the very end is not decided: the bytes that follow it (or their absence)
// decide it, so the rest is left for when they have come. Each character's fate depends only on
// itself and on the byte after a CR, which is what keeps the result independent of the cuts.
std::size_t appendShown(std::string_view text, TerminalText::Lines lines, bool more, std::string& out) {
    const bool join = lines == TerminalText::Lines::join;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte == '\r') {
            if (more && at + 1 == text.size()) break;
            const bool lineFeedFollows = at + 1 < text.size() && text[at + 1] == '\n';
            if (join)
                out += ' ';
            else if (lineFeedFollows)
                out += '\n';
            else
                out += kCarriageReturnPicture;
            at += lineFeedFollows ? 2 : 1;
            continue;
        }
        if (byte < 0x80) {
            if (byte == '\n' || byte == '\t')
                out += join ? ' ' : static_cast<char>(byte);
            else if (join && (byte == '\v' || byte == '\f'))
                out += ' ';
            else if (byte < 0x20)
                utf8::append(out, kFirstControlPicture + byte);
            else if (byte == 0x7F)
                out += kDeletePicture;
            else
                out += static_cast<char>(byte);
            ++at;
            continue;
        }
        if (more && endsInsideASequence(text, at)) break;
        // A byte outside valid UTF-8 is one character of its own here, as everywhere in the program.
        const std::size_t length = utf8::sequenceLength(text, at);
        const bool valid = length > 1;
        const char32_t c = valid ? utf8::decodeAt(text, at) : char32_t{0};
        if (valid && join && (c == 0x85 || c == 0x2028 || c == 0x2029))
            out += ' ';
        else if (!valid || c <= 0x9F)
            out += kReplacement;
        else
            out.append(text.substr(at, length));
        at += length;
    }
    return at;
}

}  // namespace

std::string TerminalText::shown(std::string_view text, Lines lines) {
    std::string out;
    out.reserve(text.size());
    appendShown(text, lines, false, out);
    return out;
}

std::string TerminalText::Stream::push(std::string_view piece) {
    waiting_ += piece;
    std::string out;
    out.reserve(waiting_.size());
    waiting_.erase(0, appendShown(waiting_, lines_, true, out));
    return out;
}

std::string TerminalText::Stream::finish() {
    std::string out;
    appendShown(waiting_, lines_, false, out);
    waiting_.clear();
    return out;
}

}  // namespace nuvex
