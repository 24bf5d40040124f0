#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace nuvex::test {

// One HTTP request exactly as it crossed the wire.
struct RecordedRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;  // in sending order, names as sent
    std::string body;

    // The first header of that name, compared without regard to case; empty when there is none.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
    // Header names in sending order.
    std::vector<std::string> headerNames() const;
};

// A TCP relay on 127.0.0.1 in front of a loopback HTTP server. It records each request's head in the
// order the client sent it (an HTTP server library keeps headers sorted) and sees the moment a client
// closes its connection, which it passes on by closing the upstream side.
class RecordingRelay {
public:
    RecordingRelay(int upstreamPort, std::function<void(RecordedRequest)> onRequest,
                   std::function<void()> onClientClosed);
    ~RecordingRelay();
    RecordingRelay(const RecordingRelay&) = delete;
    RecordingRelay& operator=(const RecordingRelay&) = delete;

    int port() const { return port_; }

private:
    void acceptLoop();
    void relay(int client);

    int upstreamPort_;
    std::function<void(RecordedRequest)> onRequest_;
    std::function<void()> onClientClosed_;
    int listenFd_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    std::vector<std::thread> connections_;
    std::thread acceptThread_;
};

}  // namespace nuvex::test
