/*
 * Finds the application-data root under the XDG data folder or the home folder, and creates it on
 * first use.
 */
#include "platform/AppPaths.h"

#include <cstdlib>
#include <system_error>

namespace nuvex {

std::filesystem::path appDataDirectory() {
    std::filesystem::path base;
    // XDG_DATA_HOME counts only when set, non-empty and absolute; with neither variable usable,
    // base stays empty and the root becomes the relative path "KelvoNuvex".
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && std::filesystem::path(xdg).is_absolute())
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".local" / "share";
    std::filesystem::path root = base / "KelvoNuvex";
    std::error_code ec;
    // Permissions are narrowed only when this call created the folder; errors from both steps are
    // held in ec and not raised.
    if (std::filesystem::create_directories(root, ec))
        std::filesystem::permissions(root, std::filesystem::perms::owner_all, ec);
    return root;
}

}  // namespace nuvex
