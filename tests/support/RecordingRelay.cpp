/*
 * Relays loopback TCP connections to an upstream port while recording the requests clients send.
 * The constructor listens on a kernel-chosen port and starts an accept thread. Each accepted
 * client gets a thread that connects upstream, copies bytes both ways and feeds the client's bytes
 * to a RequestParser, which hands each complete request to onRequest_. One byte written to the
 * wake pipe stops every thread: it is never read, so it stays readable for every poll. Connection
 * threads are kept in connections_ under mutex_ for the destructor to join.
 */
#include "support/RecordingRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace nuvex::test {

namespace {

bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Loops over partial sends until every byte is out; MSG_NOSIGNAL turns a closed peer into a failed
// send instead of SIGPIPE, and a failed or zero-byte send returns false.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        auto n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Parses whole requests off the front of `buffer`.
class RequestParser {
public:
    // Keeps unparsed bytes and whether a head is pending across calls, so a request split over
    // many reads is emitted once whole, and several requests in one read are each emitted in
    // order. A request without Content-Length gets an empty body.
    template <class Sink>
    void feed(const char* data, std::size_t size, Sink&& sink) {
        buffer_.append(data, size);
        for (;;) {
            if (!inBody_) {
                auto end = buffer_.find("\r\n\r\n");
                if (end == std::string::npos) return;
                parseHead(buffer_.substr(0, end));
                buffer_.erase(0, end + 4);
                inBody_ = true;
            }
            if (buffer_.size() < bodyLength_) return;
            current_.body = buffer_.substr(0, bodyLength_);
            buffer_.erase(0, bodyLength_);
            inBody_ = false;
            sink(std::move(current_));
            current_ = {};
        }
    }

private:
    // Takes method and path from the first line between its first two spaces, keeps each later
    // line with a colon as a header with leading spaces stripped from its value, and sets the body
    // length, reset to zero first, from the last Content-Length header.
    void parseHead(const std::string& head) {
        std::size_t pos = 0;
        bool first = true;
        bodyLength_ = 0;
        while (pos <= head.size()) {
            auto eol = head.find("\r\n", pos);
            auto line = head.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
            pos = eol == std::string::npos ? head.size() + 1 : eol + 2;
            if (first) {
                first = false;
                auto sp1 = line.find(' ');
                auto sp2 = line.find(' ', sp1 + 1);
                current_.method = line.substr(0, sp1);
                current_.path = line.substr(sp1 + 1, sp2 - sp1 - 1);
                continue;
            }
            auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            auto value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            current_.headers.emplace_back(line.substr(0, colon), value);
            if (sameName(line.substr(0, colon), "Content-Length")) bodyLength_ = std::stoul(value);
        }
    }

    std::string buffer_;
    RecordedRequest current_;
    bool inBody_ = false;
    std::size_t bodyLength_ = 0;
};

}  // namespace

std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [n, v] : headers)
        if (sameName(n, name)) return v;
    return {};
}

// Unlike header(), tells a missing header from one sent with an empty value.
bool RecordedRequest::hasHeader(const std::string& name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return sameName(h.first, name); });
}

std::vector<std::string> RecordedRequest::headerNames() const {
    std::vector<std::string> names;
    for (const auto& h : headers) names.push_back(h.first);
    return names;
}

RecordingRelay::RecordingRelay(int upstreamPort, std::function<void(RecordedRequest)> onRequest,
                               std::function<void()> onClientClosed)
    : upstreamPort_(upstreamPort), onRequest_(std::move(onRequest)), onClientClosed_(std::move(onClientClosed)) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port zero lets the kernel choose a free port, read back below through getsockname.
    addr.sin_port = 0;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 64) != 0)
        throw std::runtime_error("relay could not listen");
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The accept thread starts last, once every descriptor it polls exists.
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

RecordingRelay::~RecordingRelay() {
    char byte = 1;
    [[maybe_unused]] auto n = ::write(wakeWrite_, &byte, 1);
    // The accept thread is joined before the swap so no connection thread can be added after it.
    acceptThread_.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(mutex_);
        connections.swap(connections_);
    }
    for (auto& t : connections) t.join();
    ::close(listenFd_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

void RecordingRelay::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        // A failed poll, such as one cut short by a signal, is retried.
        if (::poll(fds, 2, -1) < 0) continue;
        // The stop byte is checked before accepting, so stopping wins over a pending connection.
        if (fds[1].revents) return;
        int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, client] { relay(client); });
    }
}

void RecordingRelay::relay(int client) {
    int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(upstreamPort_));
    // TCP_NODELAY on both sides passes small writes, such as streamed events, on without Nagle
    // delay.
    int one = 1;
    ::setsockopt(upstream, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // If upstream refuses, the client is closed without calling onClientClosed_.
    if (::connect(upstream, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(upstream);
        ::close(client);
        return;
    }
    RequestParser parser;
    char buffer[65536];
    bool clientClosed = false;
    for (;;) {
        pollfd fds[3] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) continue;
        if (fds[2].revents) break;
        if (fds[0].revents) {
            auto n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                clientClosed = true;
                break;
            }
            // Parsing comes before forwarding, so onRequest_ sees a request before the upstream
            // receives its last bytes.
            parser.feed(buffer, static_cast<std::size_t>(n), [&](RecordedRequest r) { onRequest_(std::move(r)); });
            if (!writeAll(upstream, buffer, static_cast<std::size_t>(n))) break;
        }
        if (fds[1].revents) {
            auto n = ::recv(upstream, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            // A failed write to the client counts as the client having closed, as a failed read
            // does.
            if (!writeAll(client, buffer, static_cast<std::size_t>(n))) {
                clientClosed = true;
                break;
            }
        }
    }
    ::close(upstream);
    ::close(client);
    // Runs only after both sockets are closed, and only when the client side ended the relay, not
    // upstream or a stop.
    if (clientClosed) onClientClosed_();
}

}  // namespace nuvex::test
