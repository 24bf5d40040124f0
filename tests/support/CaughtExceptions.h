#pragma once

#include <sigc++/connection.h>

#include <string>
#include <vector>

namespace nuvex::test {

// Records every exception that reaches the main loop's exception handlers (what a GLib callback
// hands to Glib::exception_handlers_invoke) while it exists: the what() text, or "unknown" for an
// exception that is not a std::exception.
class CaughtExceptions {
public:
    CaughtExceptions();
    ~CaughtExceptions();
    CaughtExceptions(const CaughtExceptions&) = delete;
    CaughtExceptions& operator=(const CaughtExceptions&) = delete;

    const std::vector<std::string>& messages() const { return messages_; }

private:
    std::vector<std::string> messages_;
    sigc::connection handler_;
};

}  // namespace nuvex::test
