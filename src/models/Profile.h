#pragma once

#include <functional>
#include <string>

#include "util/Uuid.h"

namespace nuvex {

// A browsing profile. Exactly two exist, with fixed identities so that their files keep their names.
struct Profile {
    Uuid id;
    std::string name;
    bool isPrivate = false;

    static const Profile& defaultProfile();
    static const Profile& privateProfile();

    friend bool operator==(const Profile&, const Profile&) = default;
};

}  // namespace nuvex

template <>
struct std::hash<nuvex::Profile> {
    std::size_t operator()(const nuvex::Profile& p) const noexcept;
};
