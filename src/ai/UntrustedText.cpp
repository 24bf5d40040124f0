#include "ai/UntrustedText.h"

#include <algorithm>

namespace nuvex::untrusted {

namespace {

constexpr std::string_view kZeroWidthSpace = "\u200B";

// Writes a run of `count` copies of c with a zero-width space wherever three would meet. '<' runs are
// grouped in pairs from the right and '>' runs from the left, so "<<<" reads "<", break, "<<" and
// ">>>" reads ">>", break, ">".
void appendRun(std::string& out, char c, std::size_t count) {
    if (count < 3) {
        out.append(count, c);
        return;
    }
    const std::size_t lead = c == '<' ? (count % 2 == 0 ? 2 : 1) : 2;
    std::size_t written = 0;
    std::size_t group = lead;
    while (written < count) {
        if (written > 0) out += kZeroWidthSpace;
        const std::size_t take = std::min(group, count - written);
        out.append(take, c);
        written += take;
        group = 2;
    }
}

}  // namespace

std::string fenced(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '<' || c == '>') {
            std::size_t j = i;
            while (j < text.size() && text[j] == c) ++j;
            appendRun(out, c, j - i);
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

std::string oneLine(std::string_view text) {
    std::string flat;
    flat.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            flat += ' ';
        } else if (c == '\n') {
            flat += ' ';
        } else if (text.compare(i, 2, "\u0085") == 0) {
            flat += ' ';
            i += 1;
        } else if (text.compare(i, 3, "\u2028") == 0 || text.compare(i, 3, "\u2029") == 0) {
            flat += ' ';
            i += 2;
        } else {
            flat += c;
        }
    }
    return fenced(flat);
}

}  // namespace nuvex::untrusted
