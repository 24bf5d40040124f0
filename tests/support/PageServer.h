#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace httplib {
class Server;
}

namespace nuvex::test {

// A loopback web server for pages in tests: files from a fixture folder (by path, content type from
// the extension) plus routes set by the test, which win over files. It listens on 127.0.0.1 on a port
// the system chooses.
class PageServer {
public:
    struct Response {
        int status = 200;
        std::string contentType = "text/html; charset=utf-8";
        std::string body;
    };
    struct Request {
        std::string path;
        std::map<std::string, std::string> query;
    };
    using Handler = std::function<Response(const Request&)>;

    explicit PageServer(std::filesystem::path fixtureDir = {});
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    void route(const std::string& path, Response response);
    void route(const std::string& path, Handler handler);
    // A route that accepts the request and never answers, until the server stops.
    void hang(const std::string& path);

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by the path.
    std::string url(std::string_view path = "/") const;
    // How many requests reached the path so far.
    int requestCount(const std::string& path) const;

private:
    Response answer(const Request& request);

    std::filesystem::path fixtureDir_;
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::map<std::string, Handler> routes_;
    std::map<std::string, int> counts_;
    std::jthread thread_;
};

// The folder of the HTML fixtures kept with the tests.
std::filesystem::path pageFixtureDir(const std::filesystem::path& sourceDir);

// A long article page of about `bytes` bytes: sections with h2 headings and paragraphs that mix
// ASCII with two- and four-byte characters.
std::string makeLongArticle(std::size_t bytes);

}  // namespace nuvex::test
