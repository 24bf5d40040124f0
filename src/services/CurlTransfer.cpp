/*
 * Runs one HTTP POST with libcurl's multi interface, passing each body chunk to a caller's reader
 * and turning libcurl failures into fixed user-facing texts. The constructor sets up the handles
 * and records any setup problem in error_, and run() reports that as a failure. Otherwise run()
 * drives the transfer until it completes, the reader stops it, the stop token fires or nothing
 * arrives within the idle limit. The static callbacks update the activity time, the status and the
 * saved header values.
 */
#include "services/CurlTransfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace nuvex {

namespace {

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Bytes below 0x20 other than tab, and DEL, count as control characters, so CR and LF in a header
// are caught.
bool hasControlCharacter(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\t') || u == 0x7F;
    });
}

// Leading spaces and tabs are removed, and trailing CR and LF as well, so a raw header line loses
// its terminator.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The host a request went to, for failure texts; the whole address when it has none.
std::string hostOf(const std::string& url) {
    std::string host = url;
    if (CURLU* parsed = curl_url()) {
        if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
            char* part = nullptr;
            if (curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK && part) host = part;
            curl_free(part);
        }
        curl_url_cleanup(parsed);
    }
    return host;
}

}  // namespace

// code is the CURLcode of the finished transfer. Failures are grouped into a few fixed texts; most
// name only the host, while a malformed address names the whole url.
std::string CurlTransfer::describeFailure(int code, const std::string& url) {
    const std::string host = hostOf(url);
    switch (static_cast<CURLcode>(code)) {
        case CURLE_COULDNT_RESOLVE_HOST: return host + " could not be found.";
        case CURLE_COULDNT_RESOLVE_PROXY: return "The proxy server could not be found.";
        case CURLE_COULDNT_CONNECT: return "Could not connect to " + host + ".";
        case CURLE_OPERATION_TIMEDOUT: return "The request timed out.";
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_USE_SSL_FAILED:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED: return "The secure connection to " + host + " failed.";
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_HTTP3:
        // The same wording as ProviderError::kConnectionClosed.
        case CURLE_BAD_CONTENT_ENCODING: return "The connection closed before the answer was complete.";
        case CURLE_SEND_ERROR: return "The connection to " + host + " was lost while sending the request.";
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL: return "The address " + url + " is not valid.";
        case CURLE_OUT_OF_MEMORY: return "There was not enough memory for the request.";
        default: return "The request to " + host + " failed.";
    }
}

struct CurlTransfer::Handles {
    std::unique_ptr<CURL, EasyDeleter> easy;
    std::unique_ptr<CURLM, MultiDeleter> multi;
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    bool added = false;
    // Kept in the heap-allocated Handles, so its address stays fixed for as long as the easy
    // handle writes to it.
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // The destructor body runs before the members are destroyed, so the easy handle is detached
    // from the multi handle while both still exist.
    ~Handles() {
        if (added) curl_multi_remove_handle(multi.get(), easy.get());
    }
};

CurlTransfer::CurlTransfer(const HttpRequest& request, std::chrono::milliseconds idleTimeout,
                           std::chrono::milliseconds transferTimeout)
    : handles_(std::make_unique<Handles>()), idleTimeout_(std::min(idleTimeout, request.timeout)), url_(request.url) {
    StreamingService::initializeNetworking();
    handles_->easy.reset(curl_easy_init());
    handles_->multi.reset(curl_multi_init());
    // Setup failures are recorded rather than thrown; for these, run() returns End::failed without
    // touching the network.
    if (!handles_->easy || !handles_->multi) {
        error_ = "The request could not be started.";
        return;
    }
    curl_slist* list = nullptr;
    for (const auto& [name, value] : request.headers) {
        // A line break in a header would let its value write headers of its own.
        if (hasControlCharacter(name) || hasControlCharacter(value)) {
            error_ = "A request header contains a control character.";
            // The list built so far has not yet been given to handles_, so it is freed here.
            curl_slist_free_all(list);
            return;
        }
        list = curl_slist_append(list, (name + ": " + value).c_str());
    }
    // Without this libcurl waits for "100 Continue" before sending a large body.
    list = curl_slist_append(list, "Expect:");
    handles_->headers.reset(list);

    CURL* h = handles_->easy.get();
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // A redirect would carry the API key to another host.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl does not copy POSTFIELDS data, so request.body must stay alive until run() returns.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, handles_->headers.get());
    curl_easy_setopt(h, CURLOPT_USERAGENT, std::string(StreamingService::kUserAgent).c_str());
    // A cap on the whole transfer, separate from the idle limit that run() checks.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(transferTimeout.count()));
    curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, handles_->errorBuffer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CurlTransfer::onBody);
    // The callbacks find this object through this pointer, so it must stay at this address while
    // run() is working.
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &CurlTransfer::onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
}

CurlTransfer::~CurlTransfer() = default;

CurlTransfer::End CurlTransfer::run(std::stop_token stop, const BodyReader& reader) {
    if (!error_.empty()) return End::failed;
    // The reader and token are stored for the callbacks, which libcurl calls from inside
    // curl_multi_perform on this thread.
    reader_ = &reader;
    stop_ = stop;
    CURLM* multi = handles_->multi.get();
    if (curl_multi_add_handle(multi, handles_->easy.get()) != CURLM_OK) {
        error_ = "The request could not be started.";
        return End::failed;
    }
    handles_->added = true;
    // Wakes the poll below from any thread, so Stop never waits for the server.
    std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });

    lastActivity_ = std::chrono::steady_clock::now();
    for (;;) {
        if (stop.stop_requested()) return End::cancelled;
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            error_ = "The request to " + hostOf(url_) + " failed.";
            return End::failed;
        }
        // A reader exception leaves run() here, ahead of the stop and reader-stop checks, so a
        // cancellation never hides it.
        if (readerFailure_) std::rethrow_exception(readerFailure_);
        if (stop.stop_requested()) return End::cancelled;
        if (readerStopped_) return End::readerStop;
        // running drops to 0 once the transfer has finished, whether it succeeded or not; its
        // result is read after the loop.
        if (running == 0) break;

        auto now = std::chrono::steady_clock::now();
        auto idle = now - lastActivity_;
        // lastActivity_ moves forward on every header line and body chunk, so this limit measures
        // silence, not total time.
        if (idle >= idleTimeout_) {
            error_ = "The request timed out.";
            return End::failed;
        }
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(idleTimeout_ - idle);
        // The wait runs to just past the idle deadline, kept between 1 ms and 1 s. With a 30000 ms
        // limit and 200 ms of idle time, the wait is 29801, clamped to 1000.
        int waitMs = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(wait.count() + 1, 1, 1000));
        curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
    }

    int left = 0;
    CURLcode code = CURLE_OK;
    // The finished transfer's result arrives as a CURLMSG_DONE message; if none is read, code
    // stays CURLE_OK.
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE) code = msg->data.result;
    }
    // A reader that stops makes onBody return CURL_WRITEFUNC_ERROR, which libcurl reports as
    // CURLE_WRITE_ERROR, so this case is not a failure.
    if (code == CURLE_WRITE_ERROR && readerStopped_) return End::readerStop;
    if (code != CURLE_OK) {
        error_ = describeFailure(code, url_);
        return End::failed;
    }
    // Read here too, because a response with no body never reaches onBody to set the status.
    curl_easy_getinfo(handles_->easy.get(), CURLINFO_RESPONSE_CODE, &status_);
    return End::complete;
}

std::size_t CurlTransfer::onBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto* t = static_cast<CurlTransfer*>(self);
    std::size_t n = size * count;
    // After Stop, no more bytes reach the reader, and the error return aborts the transfer.
    if (t->stop_.stop_requested()) return CURL_WRITEFUNC_ERROR;
    t->lastActivity_ = std::chrono::steady_clock::now();
    // The status is fetched on the first chunk, so the reader sees it on every call.
    if (t->status_ == 0) curl_easy_getinfo(t->handles_->easy.get(), CURLINFO_RESPONSE_CODE, &t->status_);
    try {
        if ((*t->reader_)(t->status_, std::string_view(data, n)) == Read::stop) {
            t->readerStopped_ = true;
            return CURL_WRITEFUNC_ERROR;
        }
    } catch (...) {
        // Exceptions must not cross libcurl's C frames; run() rethrows it.
        t->readerFailure_ = std::current_exception();
        return CURL_WRITEFUNC_ERROR;
    }
    return n;
}

std::size_t CurlTransfer::onHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto* t = static_cast<CurlTransfer*>(self);
    std::size_t n = size * count;
    t->lastActivity_ = std::chrono::steady_clock::now();
    std::string_view line(data, n);
    // Headers belong to the last response only (an interim "100 Continue" has its own).
    if (line.starts_with("HTTP/")) {
        t->retryAfter_.reset();
        t->contentType_.reset();
        t->location_.reset();
        return n;
    }
    auto colon = line.find(':');
    // Lines without a colon, such as the blank line that ends the headers, are skipped.
    if (colon == std::string_view::npos) return n;
    auto name = line.substr(0, colon);
    auto value = std::string(trimmed(line.substr(colon + 1)));
    // Names match case-insensitively, and a repeated header keeps its last value; a "Retry-After:
    // 120" line with its CRLF stores "120".
    if (equalsIgnoringCase(name, "Retry-After")) t->retryAfter_ = std::move(value);
    else if (equalsIgnoringCase(name, "Content-Type")) t->contentType_ = std::move(value);
    else if (equalsIgnoringCase(name, "Location")) t->location_ = std::move(value);
    return n;
}

}  // namespace nuvex
