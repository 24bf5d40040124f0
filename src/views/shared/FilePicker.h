#pragma once

#include <gtkmm/window.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nuvex {

// What kind of file a picker offers: a name the user reads ("HTML files") and glob patterns.
struct FilePickerFilter {
    std::string name;
    std::vector<std::string> patterns;
};

// Lets the user choose a file to open or a place to save one. The answer arrives later, on the
// main thread, as an absolute path, or as nothing when the user cancelled; it arrives exactly once.
// Views take a picker by reference so that tests can answer with a fixed path or a cancel; the
// application uses the desktop's own dialog (through the portal where there is one).
class FilePicker {
public:
    using Done = std::function<void(std::optional<std::string> path)>;

    virtual ~FilePicker() = default;

    virtual void chooseFileToOpen(Gtk::Window* parent, const std::string& title, const FilePickerFilter& filter,
                                  Done done) = 0;
    virtual void chooseFileToSave(Gtk::Window* parent, const std::string& title, const std::string& suggestedName,
                                  const FilePickerFilter& filter, Done done) = 0;
};

// The desktop's file chooser. One object serves the whole process.
FilePicker& nativeFilePicker();

}  // namespace nuvex
