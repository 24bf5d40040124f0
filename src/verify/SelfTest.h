#pragma once

#include <map>
#include <string>
#include <vector>

#include "models/ProviderID.h"
#include "verify/ModeSupport.h"

namespace nuvex {

// "--selftest-summarize <url> [--provider <id>] [--model <id>]": loads one page off screen,
// extracts it, streams its summary to standard output and says by its exit status whether a summary
// came back. Keys come from the environment only; the key vault is neither read nor written.
class SelfTest {
public:
    SelfTest() = delete;

    static constexpr const char* kUsage = "usage: --selftest-summarize <url> [--provider <id>] [--model <id>]";

    // Provider → environment variable holding its API key.
    static const std::map<ProviderID, std::string>& envKeys() { return KeyVariables::table(); }

    // The whole mode in this process: 0 when a summary came back, 1 on any failure (no model, no
    // key, no display, load, extraction, an AI error even after partial text, an empty answer),
    // 2 on a usage error.
    static int summarize(const std::vector<std::string>& arguments);
    static int summarize(const std::vector<std::string>& arguments, const ModeServices& services);
};

}  // namespace nuvex
