/*
 * Splits chunks into lines. feed() passes each line that arrives whole straight to the sink, and
 * keeps a line cut across chunks in buffer_ until its line feed arrives. emit() then strips,
 * repairs, hands over and clears that buffer, and finish() flushes what is left at end of stream.
 */
#include "services/SSELineSplitter.h"

#include "util/Utf8.h"

namespace nuvex {

SSELineSplitter::Feed SSELineSplitter::feed(std::string_view chunk, const LineSink& sink) {
    while (!chunk.empty()) {
        auto lf = chunk.find('\n');
        auto piece = chunk.substr(0, lf);
        // The limit counts the buffered part plus this piece. With a 10-byte limit, 6 buffered
        // bytes and a 5-byte piece, the line is refused even if its line feed is in this chunk.
        if (buffer_.size() + piece.size() > maxLineBytes_) {
            buffer_.clear();
            return Feed::lineTooLong;
        }
        if (lf == std::string_view::npos) {
            buffer_.append(piece);
            return Feed::ok;
        }
        // A line that arrives whole is passed on without a copy when it needs no repair.
        if (buffer_.empty()) {
            auto line = piece;
            if (line.ends_with('\r')) line.remove_suffix(1);
            if (utf8::isValid(line)) {
                sink(line);
            } else {
                sink(utf8::sanitize(line));
            }
        } else {
            buffer_.append(piece);
            emit(sink);
        }
        chunk.remove_prefix(lf + 1);
    }
    return Feed::ok;
}

void SSELineSplitter::finish(const LineSink& sink) {
    if (!buffer_.empty()) emit(sink);
}

void SSELineSplitter::emit(const LineSink& sink) {
    if (buffer_.ends_with('\r')) buffer_.pop_back();
    if (utf8::isValid(buffer_)) {
        sink(buffer_);
    } else {
        sink(utf8::sanitize(buffer_));
    }
    buffer_.clear();
}

}  // namespace nuvex
