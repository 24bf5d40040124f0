/*
 * Finds the folder of bundled resources and reads named files from it. The shared bundle is found
 * once per process by trying candidates in order: an environment override, a folder beside the
 * executable, then one in the share tree next to it. The first candidate that is a directory wins.
 */
#include "util/ResourceBundle.h"

#include <cstdlib>
#include <iostream>
#include <string>
#include <system_error>

#include "util/FileRead.h"

namespace nuvex {

namespace fs = std::filesystem;

std::optional<fs::path> ResourceBundle::resource(std::string_view name, std::string_view extension) const {
    // Without a found folder every lookup gives nothing.
    if (!root_) return std::nullopt;
    fs::path file = *root_ / (std::string(name) + "." + std::string(extension));
    std::error_code ec;
    // Only a regular file counts; a folder, a missing file or a failed probe gives nothing.
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    return file;
}

std::optional<std::string> ResourceBundle::script(std::string_view name) const {
    auto file = resource(name, "js");
    if (!file) return std::nullopt;
    // A script that is unreadable or larger than kMaxScriptBytes is treated as missing.
    auto text = FileRead::regularFile(*file, kMaxScriptBytes);
    if (!text) return std::nullopt;
    return std::move(text).value();
}

std::vector<fs::path> ResourceBundle::defaultCandidates() {
    std::vector<fs::path> candidates;
    // An unset or empty override is skipped.
    if (const char* override = std::getenv(kOverrideVariable); override && *override)
        candidates.emplace_back(override);
    std::error_code ec;
    // If the executable's link cannot be read, only the override remains as a candidate.
    const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path dir = executable.parent_path();
        candidates.push_back(dir / kFolderName);
        candidates.push_back(dir.parent_path() / "share" / "kelvo-nuvex" / kFolderName);
    }
    return candidates;
}

const ResourceBundle& ResourceBundle::shared() {
    static ResourceBundleLocator locator(
        defaultCandidates(),
        [](const fs::path& p) {
            std::error_code ec;
            return fs::is_directory(p, ec);
        },
        std::cerr);
    return locator.bundle();
}

ResourceBundleLocator::ResourceBundleLocator(std::vector<fs::path> candidates, DirectoryProbe isDirectory,
                                             std::ostream& diagnostics)
    : candidates_(std::move(candidates)), isDirectory_(std::move(isDirectory)), diagnostics_(diagnostics) {}

const ResourceBundle& ResourceBundleLocator::bundle() {
    // call_once runs the search and its message a single time, even with concurrent callers; later
    // calls return the same bundle, found or empty.
    std::call_once(once_, [this] {
        for (const auto& candidate : candidates_) {
            if (isDirectory_(candidate)) {
                bundle_ = ResourceBundle(candidate);
                return;
            }
        }
        // Without its scripts the browser still browses; only extraction fails, so this is no reason
        // to stop the process.
        diagnostics_ << "unable to find bundle named KelvoNuvex_KelvoNuvex" << std::endl;
    });
    return bundle_;
}

}  // namespace nuvex
