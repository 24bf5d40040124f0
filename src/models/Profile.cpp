/*
 * Builds each of the two fixed profiles once as a function-local static, and hashes a profile from
 * its id, name and privacy flag.
 */
#include "models/Profile.h"

namespace nuvex {

const Profile& Profile::defaultProfile() {
    // Built on the first call only; every later call returns a reference to this same object.
    static const Profile profile{*Uuid::parse("00000000-0000-0000-0000-0000000D58E2"), "Personal", false};
    return profile;
}

const Profile& Profile::privateProfile() {
    static const Profile profile{*Uuid::parse("00000000-0000-0000-0000-0000000B1A2E"), "Private", true};
    return profile;
}

}  // namespace nuvex

// Folds each field in by multiplying by 31 and adding, e.g. id hash 5, name hash 7, private:
// (5·31+7)·31+1 = 5023.
std::size_t std::hash<nuvex::Profile>::operator()(const nuvex::Profile& p) const noexcept {
    std::size_t h = std::hash<nuvex::Uuid>{}(p.id);
    h = h * 31 + std::hash<std::string>{}(p.name);
    return h * 31 + (p.isPrivate ? 1 : 0);
}
