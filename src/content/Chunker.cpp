/*
 * Splits page Markdown into chunks by mapping code-point positions to bytes and cutting at heading
 * offsets. It tracks the enclosing heading titles on a level stack and slides a window over each
 * section, trimming white space from each piece. Positions stay in code points throughout, so they
 * match PageHeading offsets.
 */
#include "content/Chunker.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "util/Utf8.h"

namespace nuvex {

namespace {

constexpr std::int64_t kCharsPerToken = 4;

// Tests code points, not bytes: the listed separators plus U+2000–U+200A count as white space.
bool isWhiteSpace(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// The text between two code-point positions, without white space at either end.
std::string trimmedSlice(std::string_view text, const std::vector<std::size_t>& byteAt, std::int64_t from,
                         std::int64_t to) {
    while (from < to && isWhiteSpace(utf8::decodeAt(text, byteAt[from]))) ++from;
    while (to > from && isWhiteSpace(utf8::decodeAt(text, byteAt[to - 1]))) --to;
    return std::string(text.substr(byteAt[from], byteAt[to] - byteAt[from]));
}

}  // namespace

std::vector<Chunk> Chunker::chunk(const PageContext& page, int targetTokens, int overlapTokens) {
    std::vector<Chunk> chunks;
    const std::string_view text = page.markdown;
    if (text.empty()) return chunks;

    // byteAt[i] is where code point i begins; byteAt[n] is the end of the text.
    std::vector<std::size_t> byteAt;
    // Each step advances by the byte length of the sequence at i, so n counts code points and
    // heading offsets index straight into this table.
    for (std::size_t i = 0; i < text.size(); i += utf8::sequenceLength(text, i)) byteAt.push_back(i);
    const auto n = static_cast<std::int64_t>(byteAt.size());
    byteAt.push_back(text.size());

    // A heading past the (possibly truncated) Markdown has no place in it and is dropped, not clamped.
    std::vector<const PageHeading*> headings;
    for (const auto& h : page.headings)
        if (h.offset >= 0 && h.offset <= n) headings.push_back(&h);

    std::vector<std::int64_t> bounds;
    for (const auto* h : headings) bounds.push_back(h->offset);
    std::stable_sort(bounds.begin(), bounds.end());
    // Bounds always start at 0, so text before the first heading forms its own chunk with an empty
    // heading path. Equal offsets give empty sections, which the loop skips.
    if (bounds.empty() || bounds.front() != 0) bounds.insert(bounds.begin(), 0);
    bounds.push_back(n);

    const std::int64_t window = std::int64_t{targetTokens} * kCharsPerToken;
    const std::int64_t overlap = std::max<std::int64_t>(0, std::int64_t{overlapTokens} * kCharsPerToken);

    std::vector<std::pair<int, std::string>> stack;
    int counter = 0;
    for (std::size_t b = 0; b + 1 < bounds.size(); ++b) {
        const std::int64_t start = bounds[b];
        const std::int64_t end = bounds[b + 1];
        if (start >= end) continue;

        // When two headings share an offset, only the first one found here enters the path.
        auto heading = std::find_if(headings.begin(), headings.end(),
                                    [&](const PageHeading* h) { return h->offset == start; });
        if (heading != headings.end()) {
            while (!stack.empty() && stack.back().first >= (*heading)->level) stack.pop_back();
            stack.emplace_back((*heading)->level, (*heading)->title);
        }
        std::string path;
        for (const auto& [level, title] : stack) {
            if (!path.empty()) path += " > ";
            path += title;
        }

        // Without a usable window size a section stays whole.
        const std::int64_t w = window > 0 ? window : end - start;
        std::int64_t p = start;
        while (p < end) {
            const std::int64_t e = std::min(end, p + w);
            std::string piece = trimmedSlice(text, byteAt, p, e);
            if (!piece.empty()) chunks.push_back(Chunk{counter++, path, std::move(piece), p, e});
            if (p + w >= end) break;
            // Example: target 100 and overlap 10 give w = 400 and an overlap of 40, so a section
            // 0–1000 yields windows 0–400, 360–760 and 720–1000. The p + 1 floor keeps the loop
            // moving when the overlap is at least the window.
            p = std::max(p + 1, p + w - overlap);
        }
    }
    return chunks;
}

}  // namespace nuvex
