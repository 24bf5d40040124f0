#pragma once

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nuvex::test {

// A loopback HTTP server that answers each path with exact bytes, status line and framing included,
// and then ends the connection with an orderly close. It serves answers an HTTP library will not
// send: a chunked body cut inside a chunk, between two chunks or without its last chunk.
class WireServer {
public:
    WireServer();
    // Ends every connection still open.
    ~WireServer();
    WireServer(const WireServer&) = delete;
    WireServer& operator=(const WireServer&) = delete;

    // A GET of `path` is answered with `bytes`; any other path with a 404.
    void route(const std::string& path, std::string bytes);

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by the path.
    std::string url(const std::string& path) const;

    // A head of 200 for a file to save, with these framing headers (each ending in CRLF).
    static std::string downloadHead(const std::string& framing);
    // One chunk of a chunked body.
    static std::string chunk(const std::string& data);

private:
    void acceptLoop();
    void serve(int client);
    bool waitFor(int fd, short events);

    int listenFd_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    std::map<std::string, std::string> routes_;
    std::vector<std::thread> connections_;
    std::thread acceptThread_;
};

}  // namespace nuvex::test
