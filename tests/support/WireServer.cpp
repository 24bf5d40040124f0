/*
 * Serves fixed byte strings over loopback HTTP, one thread per connection. The accept thread and
 * every connection thread poll a wake pipe beside their own socket; the destructor's single byte
 * is never read, so every current and later wait returns false and each thread winds down before
 * being joined. Connections are non-blocking, so a stalled peer cannot hold a thread past that
 * stop.
 */
#include "support/WireServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace nuvex::test {

WireServer::WireServer() {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("wire server: pipe failed");
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 64) != 0)
        throw std::runtime_error("wire server: cannot listen on a loopback port");
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

WireServer::~WireServer() {
    char byte = 1;
    [[maybe_unused]] auto n = ::write(wakeWrite_, &byte, 1);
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

// A later route for the same path replaces the earlier one; the lock is needed because connection
// threads read routes_ at the same time.
void WireServer::route(const std::string& path, std::string bytes) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(bytes);
}

std::string WireServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// The final CRLF after the framing headers ends the head.
std::string WireServer::downloadHead(const std::string& framing) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n" + framing + "\r\n";
}

// The size is hex: "hello" becomes "5\r\nhello\r\n", and an empty string gives "0\r\n\r\n", the
// chunk that ends a body.
std::string WireServer::chunk(const std::string& data) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + data + "\r\n";
}

// Whether `fd` became ready before the server was told to stop.
bool WireServer::waitFor(int fd, short events) {
    for (;;) {
        pollfd fds[2] = {{fd, events, 0}, {wakeRead_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return false;
        if (fds[0].revents) return true;
    }
}

void WireServer::acceptLoop() {
    while (waitFor(listenFd_, POLLIN)) {
        int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) continue;
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, client] { serve(client); });
    }
}

void WireServer::serve(int client) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        // A stop reads as zero bytes, like a peer closing; EAGAIN and EINTR retry. Anything after
        // the blank line, a body included, is never read.
        auto n = waitFor(client, POLLIN) ? ::recv(client, buffer, sizeof buffer, 0) : 0;
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            ::close(client);
            return;
        }
        if (n > 0) head.append(buffer, static_cast<std::size_t>(n));
    }
    // "GET /path HTTP/1.1"
    std::string path;
    // The path lies between the first two spaces; with no second space it runs to the end of the
    // head, and with no space at all it stays empty and gets the 404.
    if (auto start = head.find(' '); start != std::string::npos)
        path = head.substr(start + 1, head.find(' ', start + 1) - start - 1);
    std::string answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    {
        std::lock_guard lock(mutex_);
        if (auto it = routes_.find(path); it != routes_.end()) answer = it->second;
    }
    std::size_t sent = 0;
    while (sent < answer.size()) {
        // A stop mid-send gives up on the rest of the answer.
        if (!waitFor(client, POLLOUT)) break;
        auto n = ::send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR) break;
        if (n > 0) sent += static_cast<std::size_t>(n);
    }
    // An orderly close (FIN): the request was read whole, so nothing unread turns it into a reset.
    ::shutdown(client, SHUT_WR);
    ::close(client);
}

}  // namespace nuvex::test
