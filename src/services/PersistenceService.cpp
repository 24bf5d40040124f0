/*
 * Works out the program's per-user folders from the environment on every call. It falls back from
 * the XDG variables to $HOME, and from $HOME to the password database. shared() takes the root
 * from userDataDirectory(), adds its Profiles subfolder, tries to create both owner-only, and
 * passes the paths to the private constructor, so every instance carries both paths.
 */
#include "services/PersistenceService.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace nuvex {

namespace {

std::optional<std::string> nonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable and one set to the empty string are treated alike, so HOME="" falls
    // through to the password database.
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

std::filesystem::path passwordDatabaseHome() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf reports -1 when it has no limit to give, hence the 16384-byte fallback; on ERANGE
    // the loop below doubles the buffer until the entry fits.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (found && found->pw_dir && *found->pw_dir) return found->pw_dir;
    // With no entry or an empty home field the filesystem root is used, so derived paths stay
    // absolute.
    return "/";
}

}  // namespace

PersistenceService::PersistenceService(std::filesystem::path root, std::filesystem::path profiles)
    : rootDirectory_(std::move(root)), profilesDirectory_(std::move(profiles)) {}

std::filesystem::path PersistenceService::homeDirectory() {
    if (auto home = nonEmptyEnv("HOME")) return *home;
    return passwordDatabaseHome();
}

std::filesystem::path PersistenceService::userDataDirectory() {
    // A relative XDG_DATA_HOME is invalid by the base-directory rules and must be ignored.
    if (auto xdg = nonEmptyEnv("XDG_DATA_HOME"); xdg && std::filesystem::path(*xdg).is_absolute())
        return *xdg;
    return homeDirectory() / ".local" / "share";
}

std::filesystem::path PersistenceService::userCacheDirectory() {
    if (auto xdg = nonEmptyEnv("XDG_CACHE_HOME"); xdg && std::filesystem::path(*xdg).is_absolute()) return *xdg;
    return homeDirectory() / ".cache";
}

std::error_code PersistenceService::createPrivateDirectories(const std::filesystem::path& dir) {
    std::filesystem::path partial;
    // Folders are created one component at a time from the top down; components that already exist
    // are skipped via EEXIST, and only folders made here get mode 0700 (as narrowed by the umask).
    for (const auto& component : dir.lexically_normal()) {
        if (component.empty()) continue;
        partial /= component;
        if (::mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST) continue;
        return {errno, std::generic_category()};
    }
    struct stat st {};
    // EEXIST is also reported when a plain file sits in the way, so this stat checks that `dir`
    // itself ended up a directory.
    if (::stat(dir.c_str(), &st) != 0) return {errno, std::generic_category()};
    if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
    return {};
}

PersistenceService PersistenceService::shared() {
    std::filesystem::path root = userDataDirectory() / "KelvoNuvex";
    std::filesystem::path profiles = root / "Profiles";
    // Failures are left for the stores to meet when they write.
    (void)createPrivateDirectories(root);
    (void)createPrivateDirectories(profiles);
    return PersistenceService(std::move(root), std::move(profiles));
}

}  // namespace nuvex
