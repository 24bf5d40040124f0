#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace nuvex {

// Hands a downloaded file to the desktop. Views take a launcher by reference so that tests can see
// the calls; the application uses the desktop's own handlers. Both calls return at once and report
// nothing: a file that was moved or deleted since simply does not open.
class FileLauncher {
public:
    virtual ~FileLauncher() = default;

    // Opens the file in the desktop's default application for its content type. The file itself
    // is never run, whatever its permissions say.
    virtual void open(const std::filesystem::path& file) = 0;
    // Shows the file selected in the desktop's file manager, or at least opens its folder.
    virtual void showInFolder(const std::filesystem::path& file) = 0;
};

// The desktop's launcher: the default handler of a file's content type, and the file manager's
// "ShowItems" call on the session bus, falling back to opening the folder when no file manager
// answers.
class DesktopFileLauncher final : public FileLauncher {
public:
    // Opens a folder (as a file:// address); by default with the desktop's handler for folders.
    using FolderOpener = std::function<void(const std::string& folderURI)>;

    explicit DesktopFileLauncher(FolderOpener openFolder = defaultFolderOpener());

    void open(const std::filesystem::path& file) override;
    void showInFolder(const std::filesystem::path& file) override;

    static FolderOpener defaultFolderOpener();

private:
    FolderOpener openFolder_;
};

// The launcher the application's windows use. One object serves the whole process.
FileLauncher& desktopFileLauncher();

}  // namespace nuvex
