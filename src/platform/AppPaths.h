#pragma once

#include <filesystem>

namespace nuvex {

// The application-data directory ("KelvoNuvex" in the user's data folder), created when missing.
std::filesystem::path appDataDirectory();

}  // namespace nuvex
