#pragma once

#include <filesystem>

namespace nuvex::test {

// Sets the file system's immutable flag on a file or folder for the object's lifetime. An immutable
// file cannot be renamed, replaced or written, and nothing can be added to or renamed in an
// immutable folder, for root too, whom permission bits do not stop. Not every file system or
// process may set it: `isSet()` says whether it took, so a test can skip where it cannot.
class ImmutableFlag {
public:
    explicit ImmutableFlag(std::filesystem::path path);
    ~ImmutableFlag();
    ImmutableFlag(const ImmutableFlag&) = delete;
    ImmutableFlag& operator=(const ImmutableFlag&) = delete;

    bool isSet() const { return set_; }
    // Clears the flag now; the file or folder is ordinary again.
    void clear();

private:
    std::filesystem::path path_;
    bool set_ = false;
};

}  // namespace nuvex::test
