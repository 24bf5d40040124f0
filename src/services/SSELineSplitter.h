#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace nuvex {

// Cuts a byte stream into lines, incrementally over chunks cut anywhere. A line feed ends a line and
// a carriage return just before it is dropped; a lone carriage return stays part of the line.
// Invalid UTF-8 in a line is replaced with U+FFFD. One line may not grow past `maxLineBytes`, so a
// server that never sends a line feed cannot exhaust memory.
class SSELineSplitter {
public:
    using LineSink = std::function<void(std::string_view line)>;
    enum class Feed { ok, lineTooLong };

    static constexpr std::size_t kDefaultMaxLineBytes = std::size_t{16} << 20;

    explicit SSELineSplitter(std::size_t maxLineBytes = kDefaultMaxLineBytes) : maxLineBytes_(maxLineBytes) {}

    // Hands every line completed by `chunk` to `sink`. After `lineTooLong` the splitter is spent.
    Feed feed(std::string_view chunk, const LineSink& sink);
    // Hands over the unfinished last line, if any, at the end of the stream.
    void finish(const LineSink& sink);

private:
    void emit(const LineSink& sink);

    std::size_t maxLineBytes_;
    std::string buffer_;
};

}  // namespace nuvex
