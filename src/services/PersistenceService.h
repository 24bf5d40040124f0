#pragma once

#include <filesystem>
#include <optional>
#include <system_error>

namespace nuvex {

// Where the program keeps its files: the application-data directory "KelvoNuvex" in the user's
// data folder ($XDG_DATA_HOME when it is absolute, else ~/.local/share). Every store file lies
// directly in `rootDirectory`; this type itself reads and writes no file.
//
// The location is worked out from the environment at every call of `shared()` rather than once
// per process, so a process (or a test) that points HOME or XDG_DATA_HOME elsewhere is obeyed.
class PersistenceService {
public:
    // The folders for the current environment, created (0700) when missing. A folder that cannot
    // be created is not an error here: the paths stay as computed and the first store that
    // writes there sees its own write fail.
    static PersistenceService shared();

    const std::filesystem::path& rootDirectory() const { return rootDirectory_; }
    // Created with the root but not used by anything yet; kept so the layout stays as it was.
    const std::filesystem::path& profilesDirectory() const { return profilesDirectory_; }

    // The user's home folder: $HOME when set and non-empty, else the password database's entry.
    // Never GLib's, which caches the value for the life of the process.
    static std::filesystem::path homeDirectory();

    // The per-user data folder the application-data directory lives in.
    static std::filesystem::path userDataDirectory();

    // The per-user cache folder: $XDG_CACHE_HOME when it is absolute, else ~/.cache.
    static std::filesystem::path userCacheDirectory();

    // Creates `dir` and any missing parent, each new folder readable by its owner only.
    // An existing directory is fine; anything else in the way is an error.
    static std::error_code createPrivateDirectories(const std::filesystem::path& dir);

private:
    PersistenceService(std::filesystem::path root, std::filesystem::path profiles);

    std::filesystem::path rootDirectory_;
    std::filesystem::path profilesDirectory_;
};

}  // namespace nuvex
