#pragma once

#include <string>
#include <string_view>

namespace nuvex {

// The page a tab shows in place of one that could not be loaded: the reason and the address tried,
// in the browser's own colours and type (light or dark as the desktop prefers). Both texts come from
// outside (the address from the page or the user, the reason from the network stack) and are
// written as text, never as markup. The document has no script and loads nothing.
class ErrorPage {
public:
    ErrorPage() = delete;

    static constexpr const char* kHeading = "This page couldn't be loaded";
    static constexpr const char* kTimedOut = "The server took too long to respond.";

    static std::string html(std::string_view address, std::string_view reason);
};

}  // namespace nuvex
