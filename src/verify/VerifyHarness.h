#pragma once

#include <iosfwd>
#include <map>
#include <string>

#include "models/ProviderID.h"
#include "services/SecureKeyStore.h"
#include "verify/KeyVariables.h"

namespace nuvex {

// The headless modes that check and feed the browser from the command line.
class VerifyHarness {
public:
    // Provider → environment variable holding its API key.
    static const std::map<ProviderID, std::string>& environmentKeys() { return KeyVariables::table(); }

    // "--load-vault": copies every API key found in the environment into the key vault at its
    // default place, keeping the keys already stored there, and prints the providers whose key it
    // stored. Returns the process's exit status: 1 when a key that was found could not be stored.
    static int loadVault();

    // The same, against a given vault, environment and output streams.
    static int loadVault(const SecureKeyStore& vault, const EnvironmentLookup& environment, std::ostream& out,
                         std::ostream& err);
};

}  // namespace nuvex
