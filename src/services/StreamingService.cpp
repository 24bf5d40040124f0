#include "services/StreamingService.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "providers/ProviderError.h"
#include "services/CurlTransfer.h"
#include "services/KeyRedactor.h"
#include "services/SSELineSplitter.h"

namespace nuvex {

namespace {

constexpr int kMaxAttempts = 3;
// The longest Retry-After that is waited out before a retry.
constexpr double kMaxRetryWaitSeconds = 60;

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

// A usable Retry-After: a finite, non-negative number of seconds that a count of nanoseconds holds.
std::optional<double> usableRetryAfter(const std::optional<std::string>& header) {
    constexpr double kMaxSeconds = 9.2e9;
    auto seconds = retryAfterSeconds(header);
    if (seconds && std::isfinite(*seconds) && *seconds >= 0 && *seconds <= kMaxSeconds) return seconds;
    return std::nullopt;
}

// The error of a reply whose status is outside 200–299. A rate limit names the wait the server asks
// for when that wait is too long to be waited out for the user; a shorter one reads as "shortly".
// The body is cleaned of the request's secrets before any of it is taken, so that a key cut where
// the shown part of the body ends cannot show its beginning.
ProviderError failureOf(const CurlTransfer& transfer, const HttpRequest& request, std::string_view body,
                        ProviderID provider) {
    auto asked = usableRetryAfter(transfer.retryAfter());
    if (asked && *asked <= kMaxRetryWaitSeconds) asked.reset();
    const std::string clean = KeyRedactor(request.secrets).redact(body);
    return ProviderError::from(static_cast<int>(transfer.status()), clean, provider, transfer.location(),
                               asked);
}

// A reply without a Content-Type is read as the event stream it was asked for; one that names
// another type (a JSON error, a proxy's HTML page) carries no events at all.
bool isEventStream(const std::optional<std::string>& contentType) {
    if (!contentType) return true;
    std::string_view type = *contentType;
    type = type.substr(0, type.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
    constexpr std::string_view kEventStream = "text/event-stream";
    return type.size() == kEventStream.size() &&
           std::equal(type.begin(), type.end(), kEventStream.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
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
    // What ended the reading early because the server sent more than one line or message may hold.
    enum class Overlong { none, line, message } overlong = Overlong::none;
    bool consumerFinished = false;

    auto gather = [&](std::string_view line) {
        if (overlong != Overlong::none) return;
        if (auto event = parser.consume(line)) {
            pending.push_back(std::move(*event));
        } else if (parser.pendingBytes() > options_.maxLineBytes) {
            // Lines that each fit can still add up without end when no blank line ever comes.
            overlong = Overlong::message;
        }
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
    std::optional<bool> eventStream;
    auto reader = [&](long status, std::string_view bytes) {
        if (isSuccess(status) && !eventStream) eventStream = isEventStream(transfer.contentType());
        if (!isSuccess(status) || !*eventStream) {
            auto room = options_.maxErrorBodyBytes - errorBody.size();
            errorBody.append(bytes.substr(0, room));
            return errorBody.size() >= options_.maxErrorBodyBytes ? CurlTransfer::Read::stop
                                                                  : CurlTransfer::Read::more;
        }
        if (splitter.feed(bytes, gather) == SSELineSplitter::Feed::lineTooLong && overlong == Overlong::none)
            overlong = Overlong::line;
        deliver();
        return overlong != Overlong::none || consumerFinished ? CurlTransfer::Read::stop : CurlTransfer::Read::more;
    };

    auto end = transfer.run(stop, reader);
    if (consumerFinished) return;
    if (end == CurlTransfer::End::cancelled) throw ProviderError::cancelled();
    if (overlong != Overlong::none) {
        deliver();
        if (consumerFinished) return;
        throw ProviderError::networkError(std::string(overlong == Overlong::line ? "a line" : "a message") +
                                          " of the event stream is longer than " +
                                          std::to_string(options_.maxLineBytes) + " bytes");
    }
    long status = transfer.status();
    if (isSuccess(status) && !eventStream) eventStream = isEventStream(transfer.contentType());
    if (end != CurlTransfer::End::failed && isSuccess(status) && !*eventStream && errorBody.empty())
        throw ProviderError::invalidResponse(provider, "the reply is not an event stream");
    // A successful reply that is not an event stream says in its body why there is no answer.
    const bool failedReply = status != 0 && (!isSuccess(status) || (eventStream && !*eventStream));
    if (end == CurlTransfer::End::readerStop && failedReply)
        throw failureOf(transfer, request, errorBody, provider);
    if (end == CurlTransfer::End::failed) {
        // Messages that arrived whole before the failure stay delivered; the half-read line does not.
        deliver();
        if (consumerFinished) return;
        throwFailure(transfer);
    }
    if (status == 0) throw ProviderError::invalidResponse(provider, "not an HTTP response");
    if (failedReply) throw failureOf(transfer, request, errorBody, provider);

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
        bool replyTooLong = false;
        auto reader = [&](long status, std::string_view bytes) {
            if (isSuccess(status)) {
                if (bytes.size() > options_.maxReplyBytes - body.size()) {
                    replyTooLong = true;
                    return CurlTransfer::Read::stop;
                }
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
        if (replyTooLong)
            throw ProviderError::invalidResponse(
                provider, "the reply is longer than " + std::to_string(options_.maxReplyBytes) + " bytes");
        long status = transfer.status();
        if (status == 0) throw ProviderError::invalidResponse(provider, "not an HTTP response");
        if (isSuccess(status)) return body;

        auto error = failureOf(transfer, request, body, provider);
        if (attempt == kMaxAttempts || !isRetryable(status)) throw error;
        // A wait the server asks for that is longer than a user waits for an answer ends the
        // request now; the error says how long the provider wants.
        if (auto asked = usableRetryAfter(transfer.retryAfter()); asked && *asked > kMaxRetryWaitSeconds) throw error;
        if (!options_.sleeper(retryDelay(attempt, transfer.retryAfter()), stop)) throw ProviderError::cancelled();
    }
}

std::chrono::nanoseconds StreamingService::retryDelay(int attempt, const std::optional<std::string>& retryAfter) {
    // Anything that cannot be waited out as a count of nanoseconds falls back to the computed delay.
    if (auto seconds = usableRetryAfter(retryAfter)) {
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
