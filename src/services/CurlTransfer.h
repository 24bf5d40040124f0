#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "services/StreamingService.h"

namespace nuvex {

// One HTTP request driven through its own libcurl multi handle on the calling thread, so that a stop
// request (which calls curl_multi_wakeup) ends even a silent transfer at once.
class CurlTransfer {
public:
    // What the body reader wants after a piece of the body.
    enum class Read { more, stop };
    // Gets the response status and one piece of the body, as soon as it arrives. An exception it throws
    // ends the transfer and leaves run() once libcurl has been left.
    using BodyReader = std::function<Read(long status, std::string_view bytes)>;

    enum class End {
        complete,   // the server finished the reply
        readerStop, // the body reader or the pump asked to stop
        cancelled,  // stop was requested
        failed,     // a network failure; see error()
    };

    CurlTransfer(const HttpRequest& request, std::chrono::milliseconds idleTimeout,
                 std::chrono::milliseconds transferTimeout);
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    End run(std::stop_token stop, const BodyReader& reader);

    long status() const { return status_; }
    const std::optional<std::string>& retryAfter() const { return retryAfter_; }
    const std::optional<std::string>& contentType() const { return contentType_; }
    const std::optional<std::string>& location() const { return location_; }
    // A failure as a person would describe it: a short sentence that names the host, never the
    // library's own wording.
    const std::string& error() const { return error_; }

    // The text for a failure code of the network library, for a request to `url`.
    static std::string describeFailure(int code, const std::string& url);

private:
    struct Handles;
    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self);

    std::unique_ptr<Handles> handles_;
    std::chrono::milliseconds idleTimeout_;
    std::chrono::steady_clock::time_point lastActivity_;
    const BodyReader* reader_ = nullptr;
    std::stop_token stop_;
    long status_ = 0;
    bool readerStopped_ = false;
    std::exception_ptr readerFailure_;
    std::optional<std::string> retryAfter_;
    std::optional<std::string> contentType_;
    std::optional<std::string> location_;
    std::string url_;
    std::string error_;
};

}  // namespace nuvex
