#include "verify/VerifyHarness.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <vector>

namespace nuvex {

int VerifyHarness::loadVault() {
    return loadVault(SecureKeyStore(), &KeyVariables::processEnvironment, std::cout, std::cerr);
}

int VerifyHarness::loadVault(const SecureKeyStore& vault, const EnvironmentLookup& environment,
                             std::ostream& out, std::ostream& err) {
    std::vector<std::string> stored;
    bool allStored = true;
    for (const auto& [provider, variable] : environmentKeys()) {
        auto key = KeyVariables::key(provider, environment);
        if (!key) continue;
        const std::string id(rawValue(provider));
        // A vault that exists but does not open here (damaged, unreadable, another machine's)
        // makes loadKeys throw, so it is never replaced by a vault holding only the new keys.
        try {
            auto keys = vault.loadKeys();
            keys[id] = *key;
            vault.saveKeys(keys);
            stored.push_back(id);
        } catch (const std::exception& e) {
            err << "could not store key for " << id << ": " << e.what() << '\n';
            allStored = false;
        }
    }
    std::sort(stored.begin(), stored.end());
    out << "Vault updated with keys for: ";
    for (std::size_t i = 0; i < stored.size(); ++i) out << (i ? ", " : "") << stored[i];
    out << '\n' << std::flush;
    return allStored ? 0 : 1;
}

}  // namespace nuvex
