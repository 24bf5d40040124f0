#pragma once

#include <optional>
#include <string>

namespace nuvex {

// One row of a verification run. `section` chooses the report table ("Extraction", "Models",
// "Actions" or "Privacy"); `provider`, `subject` and `test` are its first three columns.
struct VerifyResult {
    std::string section;
    std::string provider;
    std::string subject;
    std::string test;
    bool passed = false;
    std::optional<double> latency;  // seconds; none when not measured
    std::string detail;

    friend bool operator==(const VerifyResult&, const VerifyResult&) = default;
};

}  // namespace nuvex
