/*
 * Provides a self-removing temporary folder, an environment override that restores old values, a
 * fixture pointing HOME and XDG_DATA_HOME into that folder, and whole-file read and write helpers.
 */
#include "support/TempHome.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace nuvex::test {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "nuvex-test-XXXXXX").string();
    // mkdtemp replaces the Xs in place and creates the folder, so the string's own buffer is
    // passed and then kept as the path.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    // The error_code overloads keep the destructor from throwing; a failure just leaves files
    // behind.
    std::error_code ec;
    // Tests may leave read-only files or folders behind; make them removable first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
}

ScopedEnv::~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

void ScopedEnv::remember(const std::string& name) {
    // Only the first value is kept, so setting a name twice still restores what it was before
    // either call.
    if (saved_.count(name)) return;
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
}

// root_ is built before env_ and so destroyed after it: the environment is restored before the
// folder is removed.
TempHomeTest::TempHomeTest() {
    home_ = root_.path() / "home";
    dataHome_ = root_.path() / "data";
    std::filesystem::create_directories(home_);
    std::filesystem::create_directories(dataHome_);
    env_.set("HOME", home_.string());
    env_.set("XDG_DATA_HOME", dataHome_.string());
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::ostringstream s;
    // An empty file yields an empty string.
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    // Truncates an existing file; a missing parent folder makes the open fail and throw.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + file.string());
    out << bytes;
}

}  // namespace nuvex::test
