#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// How much each store may hold, derived from the one bound on what a start reads of a store file,
// so that whatever a store writes is read back whole at the next start.
//
// Sizes are counted as the file writes them: the bytes of a text inside its JSON string, escapes
// included (textBytes). A control character takes six bytes there ("\u0001"), so a bound on a
// text's own length would allow six times as much in the file; bounding what it takes in the file
// keeps the arithmetic below exact for any text.
namespace nuvex::storebounds {

inline constexpr std::size_t kKiB = 1024;
inline constexpr std::size_t kMiB = 1024 * kKiB;

// What a start reads of one store file; a larger file is set aside unread. Below it even a damaged
// file of the costliest shape to decode (a list of 64 million numbers) peaks at about 1.3 GiB while
// it is decoded and then freed, so no store file keeps the browser from starting.
inline constexpr std::size_t kReadBytes = 128 * kMiB;

// What a store's lists may take in its file. The mebibyte left below the read bound is room for
// what surrounds them (the brackets and keys of the file's object, a theme file's layout, the
// objects of the session's windows), which is far smaller.
inline constexpr std::size_t kWriteBytes = kReadBytes - kMiB;

// What one record takes besides its texts, at most: keys, quotes, separators, an id, dates and
// counts written as JSON numbers. The largest, a bookmark, takes under 200 bytes. Stores whose
// records are few by rule (history, open tabs) count this much for each; the favorites, which may
// hold hundreds of thousands of short links, count what each record takes in their file, or a list
// of short links would look full at a third of what its file keeps.
inline constexpr std::size_t kRecordBytes = 512;

// A page's title as any store keeps it; a longer one is cut. Titles are shown on one line of a tab,
// a row or the bookmarks bar, where far less than this is ever seen.
inline constexpr std::size_t kTitleBytes = 2 * kKiB;

// An address a bookmark or a saved tab keeps; a longer one is not kept. At this length a saved
// session still holds 63 tabs of the longest address, and a bookmark list 60 such links.
inline constexpr std::size_t kAddressBytes = 2 * kMiB;
static_assert(kWriteBytes / (kAddressBytes + kTitleBytes + kRecordBytes) == 63);

// The history keeps at most 10,000 visits, each with an address of at most 8 KiB (a longer one is
// not recorded) and a title of at most 2 KiB, so it fits whatever is visited:
// 10,000 × (8,192 + 2,048 + 512) = 107,520,000 bytes ≤ kWriteBytes = 133,169,152 bytes.
// A page that keeps loading itself with ever longer addresses therefore never pushes the history
// past what a start reads, and never pushes out the visits before it by its size alone.
inline constexpr std::size_t kHistoryEntries = 10000;
inline constexpr std::size_t kHistoryAddressBytes = 8 * kKiB;
static_assert(kHistoryEntries * (kHistoryAddressBytes + kTitleBytes + kRecordBytes) <= kWriteBytes);

// A bookmark's notes and tags, which the user types into the editor.
inline constexpr std::size_t kNotesBytes = 64 * kKiB;
inline constexpr std::size_t kTagsBytes = 4 * kKiB;  // all its tags, each counted with its quotes and comma
inline constexpr std::size_t kBookmarkBytes =
    kRecordBytes + kTitleBytes + kAddressBytes + kNotesBytes + kTagsBytes;
static_assert(kWriteBytes / kBookmarkBytes >= 60);

// The user's own themes: at most 1,000, each with an id (at most 128 bytes, or it is not read, so
// at most six times that in the file), a name and an image path of bounded length (a path longer
// than 4 KiB names no file here). Everything else in a theme is its thirteen colours and the names
// of kinds, under 500 bytes with their keys:
// 1,000 × (768 + 256 + 4,096 + 1,024) = 6,144,000 bytes ≤ kWriteBytes.
inline constexpr std::size_t kCustomThemes = 1000;
inline constexpr std::size_t kThemeIdBytes = 6 * 128;
inline constexpr std::size_t kThemeNameBytes = 256;
inline constexpr std::size_t kImagePathBytes = 4 * kKiB;
inline constexpr std::size_t kThemeRecordBytes = kKiB;
inline constexpr std::size_t kThemeBytes =
    kThemeIdBytes + kThemeNameBytes + kImagePathBytes + kThemeRecordBytes;
static_assert(kCustomThemes * kThemeBytes <= kWriteBytes);

// The key vault is read only up to 1 MiB: real vaults hold a handful of keys. A set of keys that
// would make it larger is not written, and the vault keeps the keys it had.
inline constexpr std::size_t kVaultBytes = kMiB;

// The bytes `text` takes inside a JSON string as the stores write it: control characters escaped
// (six bytes, or two for the common ones), '"' and '\' two bytes, a byte that is not UTF-8 three
// (it is written as U+FFFD), everything else as it is. Never less than the file takes.
std::size_t textBytes(std::string_view text);

// The longest start of `text`, ending on a character boundary, that takes at most `maxBytes` as
// textBytes counts; the whole text when it fits.
std::string cut(std::string_view text, std::size_t maxBytes);

// A size as a person reads it: "127 MiB", "8 KiB", "100 bytes".
std::string sizeText(std::size_t bytes);

}  // namespace nuvex::storebounds
