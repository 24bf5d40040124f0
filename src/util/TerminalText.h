#pragma once

#include <string>
#include <string_view>

namespace nuvex {

// Text from outside the program (a page's title and text, a model's answer, a provider's error, an
// address) made safe to write to a terminal. A terminal obeys control characters: ESC starts
// sequences that erase and rewrite earlier lines, set the window's title or write the clipboard; a
// lone carriage return or backspace writes over what is shown. So no control character of such text
// is ever written as it is:
//
// - ESC, BEL, backspace and every other C0 character become their visible Control Pictures
//   (ESC shows as U+241B "␛", BEL as "␇"), and DEL becomes "␡";
// - C1 characters (U+0080 to U+009F, U+009B being a one-character CSI) have no pictures and become
//   U+FFFD, and so does every byte that is not part of valid UTF-8, which a terminal reading bytes
//   could take for a C1 character (a lone 0x9B);
// - line breaks follow `Lines`: a block of text (an answer, a page's text) keeps its line feeds and
//   its tabs, which only move the cursor down or right, and a CR LF pair becomes a line feed; a lone
//   carriage return shows as "␍". A one-line text (a title, an error, anything inside a line of the
//   program's own) turns every line break (LF, CR, CR LF, VT, FF, NEL, U+2028, U+2029) and every tab
//   into one space, so it cannot start a line that looks like the program's.
//
// Everything else, valid UTF-8 beyond the controls, is kept byte for byte. Keys must be redacted
// before this runs: a key is found by its exact bytes, which this may change.
class TerminalText {
public:
    TerminalText() = delete;

    enum class Lines { keep, join };

    // The whole of `text`, shown as above.
    static std::string shown(std::string_view text, Lines lines);

    class Stream;
};

// A text that arrives in pieces (a streamed answer), shown as it goes. Pieces may be cut anywhere:
// inside an escape sequence, between a CR and its LF, inside a UTF-8 sequence. What is shown never
// depends on where the cuts fall: all the pieces give exactly shown() of their whole text. A UTF-8
// sequence, or a CR, at the end of a piece waits for the next piece or for finish(), so that what
// push() returns always ends on a whole character.
class TerminalText::Stream {
public:
    explicit Stream(Lines lines = Lines::keep) : lines_(lines) {}

    // What can be shown of the text so far and was not yet.
    std::string push(std::string_view piece);
    // The rest: the text is complete (or its rest will never come).
    std::string finish();

private:
    Lines lines_;
    std::string waiting_;  // an unfinished UTF-8 sequence, or a CR whose next character decides it
};

}  // namespace nuvex
