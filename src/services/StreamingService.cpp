#include "services/StreamingService.h"

#include <curl/curl.h>

#include <charconv>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "providers/ProviderError.h"
#include "services/CurlTransfer.h"
#include "services/SSELineSplitter.h"

namespace nuvex {

namespace {

constexpr int kMaxAttempts = 3;

bool isSuccess(long status) { return status >= 200 && status <= 299; }

bool isRetryable(long status) { return status == 429 || status >= 500; }

// A Retry-After given in seconds as a plain number; dates and anything unusable give none.
std::optional<double> retryAfterSeconds(const std::optional<std::string>& header) {
    if (!header || header->empty()) return std::nullopt;
    std::string_view text = *header;
    if (text.front() == '+') text.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

[[noreturn]] void throwFailure(const CurlTransfer& transfer) {
    throw ProviderError::networkError(transfer.error());
}

}  // namespace

StreamingService::StreamingService() : StreamingService(Options{}) {}

StreamingService::StreamingService(Options options) : options_(std::move(options)) {
    if (!options_.sleeper) options_.sleeper = &StreamingService::realSleep;
}

std::shared_ptr<const StreamingService> StreamingService::shared() {
    static const auto instance = std::make_shared<const StreamingService>();
    return instance;
}

void StreamingService::initializeNetworking() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void StreamingService::sseEvents(const HttpRequest& request, ProviderID provider, const SSEHandler& handler,
                                 std::stop_token stop) const {
    CurlTransfer transfer(request, options_.idleTimeout, options_.transferTimeout);
    SSELineSplitter splitter(options_.maxLineBytes);
    SSEParser parser;
    std::vector<SSEEvent> pending;
    std::string errorBody;
    bool lineTooLong = false;
    bool consumerFinished = false;

    auto gather = [&](std::string_view line) {
        if (auto event = parser.consume(line)) pending.push_back(std::move(*event));
    };
    // Hands over the messages gathered so far. A stop between two messages is seen before the next
    // one is delivered.
    auto deliver = [&]() {
        for (std::size_t i = 0; i < pending.size() && !consumerFinished; ++i) {
            if (stop.stop_requested()) throw ProviderError::cancelled();
            if (handler(std::move(pending[i])) == SSEControl::finish) consumerFinished = true;
        }
        pending.clear();
    };
    // Each piece of the body is split, parsed and delivered as soon as it arrives, so that text
    // reaches the consumer without waiting for the rest of a burst.
    auto reader = [&](long status, std::string_view bytes) {
        if (!isSuccess(status)) {
            auto room = options_.maxErrorBodyBytes - errorBody.size();
            errorBody.append(bytes.substr(0, room));
            return errorBody.size() >= options_.maxErrorBodyBytes ? CurlTransfer::Read::stop
                                                                  : CurlTransfer::Read::more;
        }
        if (splitter.feed(bytes, gather) == SSELineSplitter::Feed::lineTooLong) lineTooLong = true;
        deliver();
        return lineTooLong || consumerFinished ? CurlTransfer::Read::stop : CurlTransfer::Read::more;
    };

    auto end = transfer.run(stop, reader);
    if (consumerFinished) return;
    if (end == CurlTransfer::End::cancelled) throw ProviderError::cancelled();
    if (lineTooLong) {
        deliver();
        if (consumerFinished) return;
        throw ProviderError::networkError("a line of the event stream is longer than " +
                                          std::to_string(options_.maxLineBytes) + " bytes");
    }
    long status = transfer.status();
    if (end == CurlTransfer::End::readerStop && status != 0 && !isSuccess(status))
        throw ProviderError::from(static_cast<int>(status), errorBody, provider);
    if (end == CurlTransfer::End::failed) {
        // Messages that arrived whole before the failure stay delivered; the half-read line does not.
        deliver();
        if (consumerFinished) return;
        throwFailure(transfer);
    }
    if (status == 0) throw ProviderError::invalidResponse(provider, "not an HTTP response");
    if (!isSuccess(status)) throw ProviderError::from(static_cast<int>(status), errorBody, provider);

    // The server closed the reply: a last line without its line feed, and a last message without its
    // blank line, still count.
    splitter.finish(gather);
    gather("");
    deliver();
}

std::string StreamingService::postJSON(const HttpRequest& request, ProviderID provider, std::stop_token stop) const {
    for (int attempt = 1;; ++attempt) {
        if (stop.stop_requested()) throw ProviderError::cancelled();
        CurlTransfer transfer(request, options_.idleTimeout, options_.transferTimeout);
        std::string body;
        auto reader = [&](long status, std::string_view bytes) {
            if (isSuccess(status)) {
                body.append(bytes);
                return CurlTransfer::Read::more;
            }
            auto room = options_.maxErrorBodyBytes - body.size();
            body.append(bytes.substr(0, room));
            return body.size() >= options_.maxErrorBodyBytes ? CurlTransfer::Read::stop : CurlTransfer::Read::more;
        };
        auto end = transfer.run(stop, reader);
        if (end == CurlTransfer::End::cancelled) throw ProviderError::cancelled();
        if (end == CurlTransfer::End::failed) throwFailure(transfer);
        long status = transfer.status();
        if (status == 0) throw ProviderError::invalidResponse(provider, "not an HTTP response");
        if (isSuccess(status)) return body;

        auto error = ProviderError::from(static_cast<int>(status), body, provider);
        if (attempt == kMaxAttempts || !isRetryable(status)) throw error;
        if (!options_.sleeper(retryDelay(attempt, transfer.retryAfter()), stop)) throw ProviderError::cancelled();
    }
}

std::chrono::nanoseconds StreamingService::retryDelay(int attempt, const std::optional<std::string>& retryAfter) {
    // Anything that cannot be waited out as a count of nanoseconds falls back to the computed delay.
    constexpr double kMaxSeconds = 9.2e9;
    if (auto seconds = retryAfterSeconds(retryAfter); seconds && std::isfinite(*seconds) && *seconds >= 0 &&
                                                      *seconds <= kMaxSeconds) {
        return std::chrono::nanoseconds(static_cast<std::int64_t>(*seconds * 1e9));
    }
    return std::chrono::seconds(2LL << attempt);
}

bool StreamingService::realSleep(std::chrono::nanoseconds delay, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, delay, [] { return false; });
    return !stop.stop_requested();
}

}  // namespace nuvex
