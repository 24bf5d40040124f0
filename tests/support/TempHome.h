#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace nuvex::test {

// A temporary folder that is removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Sets environment variables for its lifetime and restores the old values afterwards.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);

private:
    void remember(const std::string& name);
    std::map<std::string, std::optional<std::string>> saved_;
};

// A fixture with a private home folder and XDG data folder, so stores, the vault and the
// application-data directory never touch the real ones.
class TempHomeTest : public ::testing::Test {
protected:
    TempHomeTest();

    const std::filesystem::path& home() const { return home_; }
    const std::filesystem::path& dataHome() const { return dataHome_; }
    // The application's own data folder under the XDG data folder (not created).
    std::filesystem::path appDataDir() const { return dataHome_ / "KelvoNuvex"; }

    TempDir root_;
    ScopedEnv env_;
    std::filesystem::path home_;
    std::filesystem::path dataHome_;
};

std::string readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, const std::string& bytes);

}  // namespace nuvex::test
