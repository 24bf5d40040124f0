#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "models/Bookmark.h"
#include "util/Result.h"

namespace nuvex {

// The Netscape bookmark file that other browsers read and write: a flat list of links.
namespace BookmarkHTML {

// The whole file for these bookmarks, in list order, lines joined by a line feed.
std::string render(const std::vector<Bookmark>& bookmarks);

// One anchor found in a bookmark file, its text already decoded.
struct Link {
    std::string address;
    std::string title;

    friend bool operator==(const Link&, const Link&) = default;
};

// Every anchor with a double-quoted address, in file order, whatever the file's structure.
// `text` must be valid UTF-8. Fails only when the pattern engine gives up on the input.
Result<std::vector<Link>> parse(std::string_view text);

// Replaces the five character references the exporter and other browsers write, in one pass,
// so "&amp;lt;" becomes "&lt;" and nothing is decoded twice.
std::string decodeReferences(std::string_view text);

}  // namespace BookmarkHTML

}  // namespace nuvex
