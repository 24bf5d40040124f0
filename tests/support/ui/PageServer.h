#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace nuvex::test {

// A loopback HTTP server for page fixtures, on its own thread.
class PageServer {
public:
    PageServer();
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    // "http://127.0.0.1:<port>"
    const std::string& base() const { return base_; }
    std::string url(const std::string& path) const { return base_ + path; }

    // Serves `body` with `contentType` at `path`; extra headers are added as given.
    void serve(const std::string& path, const std::string& contentType, const std::string& body,
               std::multimap<std::string, std::string> headers = {});
    // Serves the response a handler builds (runs on the server's thread).
    void handle(const std::string& path, std::function<void(const httplib::Request&, httplib::Response&)> handler);

    // How many requests reached `path` so far.
    int hits(const std::string& path) const;

private:
    std::unique_ptr<httplib::Server> server_;
    std::string base_;
    mutable std::mutex mutex_;
    std::map<std::string, int> hits_;
    std::thread thread_;
};

}  // namespace nuvex::test
