#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvex {

// One Server-Sent Events message.
struct SSEEvent {
    std::optional<std::string> event;  // the name from its "event:" line
    std::string data;                  // its data lines joined with "\n"

    friend bool operator==(const SSEEvent&, const SSEEvent&) = default;
};

// Gathers the lines of one event stream into messages. Pure: a new parser per stream.
class SSEParser {
public:
    // Feeds one line without its line ending; returns a message when the line completes one.
    std::optional<SSEEvent> consume(std::string_view line);

private:
    std::optional<std::string> eventName_;
    std::vector<std::string> dataLines_;
};

}  // namespace nuvex
