#pragma once

#include <gtkmm/entry.h>

namespace nuvex {

// A one-line field that holds its whole text, however long.
//
// GTK's own entry buffer keeps at most 65,535 bytes: set_text() and a paste keep the start of a
// longer text and drop the rest without a word, so a pasted note or a stored address past that
// would be shown cut and saved cut. This entry stores its text in a buffer of its own that keeps
// every byte: a favorite's title and tags are one of these.
//
// GTK lays the whole text out on one line on every change: a text of 100 KB takes a fraction of a
// second, one of 2 MiB several seconds. A field for texts that long (a favorite's address and
// notes) is a WholeTextArea, which shows its text in short paragraphs.
class WholeTextEntry : public Gtk::Entry {
public:
    WholeTextEntry();
};

}  // namespace nuvex
