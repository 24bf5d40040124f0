#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvex {

// The folder of the program's resources (the page scripts). A missing bundle is an empty one: every
// lookup in it finds nothing.
class ResourceBundle {
public:
    static constexpr std::string_view kFolderName = "KelvoNuvex_KelvoNuvex.bundle";
    // Names the bundle folder itself; tests and relocated installs use it.
    static constexpr const char* kOverrideVariable = "KELVO_NUVEX_RESOURCE_BUNDLE";

    ResourceBundle() = default;
    explicit ResourceBundle(std::filesystem::path root) : root_(std::move(root)) {}

    bool found() const { return root_.has_value(); }
    const std::optional<std::filesystem::path>& root() const { return root_; }

    // The regular file `name.extension` in the bundle, when there is one.
    std::optional<std::filesystem::path> resource(std::string_view name, std::string_view extension) const;

    // Far above any page script we ship; only a damaged bundle comes near it.
    static constexpr std::size_t kMaxScriptBytes = 16 * 1024 * 1024;
    // The text of the page script `name.js`, when the bundle holds it as a readable regular file no
    // larger than kMaxScriptBytes.
    std::optional<std::string> script(std::string_view name) const;

    // The process's bundle, looked up once on first use with the default places.
    static const ResourceBundle& shared();

    // The places searched, in order: the override, beside the executable (the build tree), then
    // <prefix>/share/kelvo-nuvex/ relative to the executable's folder.
    static std::vector<std::filesystem::path> defaultCandidates();

private:
    std::optional<std::filesystem::path> root_;
};

// Finds the bundle once and hands the same answer out afterwards. When no candidate holds it, says so
// once on the given stream and answers with the empty bundle; it never stops the process.
class ResourceBundleLocator {
public:
    using DirectoryProbe = std::function<bool(const std::filesystem::path&)>;

    ResourceBundleLocator(std::vector<std::filesystem::path> candidates, DirectoryProbe isDirectory,
                          std::ostream& diagnostics);

    const ResourceBundle& bundle();

private:
    std::vector<std::filesystem::path> candidates_;
    DirectoryProbe isDirectory_;
    std::ostream& diagnostics_;
    std::once_flag once_;
    ResourceBundle bundle_;
};

}  // namespace nuvex
