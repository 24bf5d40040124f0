#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "models/Bookmark.h"

namespace nuvex {

// The Netscape bookmark file that other browsers read and write: a flat list of links.
namespace BookmarkHTML {

// The whole file for these bookmarks, in list order, lines joined by a line feed. `rendered`, when
// given, hears now and then how many bookmarks are in the text so far.
std::string render(const std::vector<Bookmark>& bookmarks,
                   const std::function<void(std::size_t rendered)>& rendered = {});

// One anchor found in a bookmark file, its text already decoded.
struct Link {
    std::string address;
    std::string title;

    friend bool operator==(const Link&, const Link&) = default;
};

// Every anchor with a double-quoted address, in file order, whatever the file's structure (folder
// headings and nested lists are read past). The address and the text are decoded by
// decodeReferences(). A link's text ends at its "</A>", or, when it is never closed, at the next
// "<A", "<DT", "<DD" or "</DL" (any letter case) or the end of the text; the trailing white space
// of an unclosed link's text is dropped. A tag the text ends inside ends the reading. Takes time
// linear in the size of the text. `text` must be valid UTF-8.
std::vector<Link> parse(std::string_view text);

// How far a parse has read, in bytes from the start of the text.
using Progress = std::function<void(std::size_t bytesRead)>;

// parse(), telling `progress` where it is after every mebibyte or so, and once more at the end
// with the whole size. Once `stop` is requested it ends early with the links found so far.
std::vector<Link> parse(std::string_view text, const Progress& progress, std::stop_token stop = {});

// Replaces the five character references the exporter and other browsers write, in one pass,
// so "&amp;lt;" becomes "&lt;" and nothing is decoded twice. Other references ("&nbsp;", "&#38;")
// and a reference without its ';' stay as written.
std::string decodeReferences(std::string_view text);

}  // namespace BookmarkHTML

}  // namespace nuvex
