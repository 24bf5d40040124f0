#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/ProviderID.h"
#include "services/SSEParser.h"

namespace nuvex {

// One POST as a provider client builds it.
struct HttpRequest {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
    std::string body;
    std::chrono::milliseconds timeout{std::chrono::seconds(60)};  // longest wait for more data
    // What the request carries that no error may show (its API key): a provider may quote it back.
    std::vector<std::string> secrets;
};

// Waits out a retry delay. Returns false when `stop` was requested before the delay ran out.
using Sleeper = std::function<bool(std::chrono::nanoseconds delay, std::stop_token stop)>;

// What the consumer of an event stream wants after each event.
enum class SSEControl { proceed, finish };
using SSEHandler = std::function<SSEControl(SSEEvent)>;

// The HTTP layer under both provider clients: it sends a request on the calling (worker) thread
// through a private libcurl multi handle, reads a streamed reply as Server-Sent Events, and sends
// non-streamed requests with a bounded retry on overload. Every failure leaves as a ProviderError.
class StreamingService {
public:
    static constexpr std::string_view kUserAgent = "KelvoNuvex/1.0 (Linux)";

    struct Options {
        // The longest wait for more data; a request's own time-out may shorten it.
        std::chrono::milliseconds idleTimeout{std::chrono::seconds(120)};
        // The longest whole transfer.
        std::chrono::milliseconds transferTimeout{std::chrono::seconds(900)};
        // Retry delays; the default waits for real and wakes early on stop.
        Sleeper sleeper;
        std::size_t maxErrorBodyBytes = std::size_t{1} << 20;
        // The longest line of an event stream, and the longest message its lines make up.
        std::size_t maxLineBytes = std::size_t{16} << 20;
        // The longest body of a successful non-streamed reply.
        std::size_t maxReplyBytes = std::size_t{16} << 20;
    };

    StreamingService();
    explicit StreamingService(Options options);

    // The process-wide transport with the default options.
    static std::shared_ptr<const StreamingService> shared();

    // Initialises libcurl once. Call it from main() before any thread starts; every transfer calls it
    // too, which is safe with the libcurl we build against but keeps start-up order explicit.
    static void initializeNetworking();

    // Reads the reply of `request` as an event stream, handing each message to `handler` on this
    // thread, in order. Returns when the server ends the reply (a last message without its blank line
    // is still delivered) or when the handler says `finish`. Throws ProviderError: the mapped error
    // of a status outside 200–299, a network failure, or `cancelled` once `stop` is requested, after
    // which the handler is not called again and no half-read line is delivered.
    void sseEvents(const HttpRequest& request, ProviderID provider, const SSEHandler& handler,
                   std::stop_token stop) const;

    // The body of a 200–299 reply. A 429 or a status of 500 or above is retried, at most three
    // requests in all, after the delay of its Retry-After header or 4 then 8 seconds.
    std::string postJSON(const HttpRequest& request, ProviderID provider, std::stop_token stop) const;

    // The delay before retry number `attempt` (1 after the first request): the Retry-After seconds
    // when the header is a usable number, else 2 × 2^attempt seconds.
    static std::chrono::nanoseconds retryDelay(int attempt, const std::optional<std::string>& retryAfter);

    // Waits on a condition variable that wakes on stop.
    static bool realSleep(std::chrono::nanoseconds delay, std::stop_token stop);

private:
    Options options_;
};

}  // namespace nuvex
