#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace nuvex::test {

// Holds requests until the test opens it; it opens for good when it goes, so a server thread never
// waits on a gate that is gone. A handler calls the function from `waiter()` (it keeps the gate's
// state alive) before it answers.
class RequestGate {
public:
    RequestGate();
    ~RequestGate();
    RequestGate(const RequestGate&) = delete;
    RequestGate& operator=(const RequestGate&) = delete;

    void open();
    // How many requests wait at the gate now.
    int waiting() const;
    std::function<void()> waiter() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// A loopback web server for pages in tests: files from a fixture folder (by path, content type from
// the extension) plus routes set by the test, which win over files. It listens on 127.0.0.1 on a port
// the system chooses.
class PageServer {
public:
    struct Response {
        int status = 200;
        std::string contentType = "text/html; charset=utf-8";
        std::string body;
        // Further header lines of the answer, name and value.
        std::vector<std::pair<std::string, std::string>> headers = {};
    };
    struct Request {
        std::string path;
        std::map<std::string, std::string> query;
        std::string cookie = {};  // the Cookie header as the client sent it; empty when it sent none
    };
    using Handler = std::function<Response(const Request&)>;

    explicit PageServer(std::filesystem::path fixtureDir = {});
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    void route(const std::string& path, Response response);
    void route(const std::string& path, Handler handler);
    // A route that announces `announcedLength` bytes, sends `body` (shorter) and closes the
    // connection, as a server that goes away mid-transfer does.
    void routeCutShort(const std::string& path, Response response, std::size_t announcedLength);
    // A route that accepts the request and never answers, until the server stops.
    void hang(const std::string& path);
    // A document that arrives in two parts: `head` at once (a page's first paragraphs, shown while
    // the rest is still on its way), `tail` once `gate` opens. The gate must open, or go, before
    // the server does. With `answerGate`, nothing of the answer leaves before that gate opens
    // either, as from a server slow to answer at all.
    void routeHeld(const std::string& path, std::string head, std::string tail, const RequestGate& gate,
                   const RequestGate* answerGate = nullptr);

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
    std::map<std::string, std::size_t> cutShort_;
    struct Held {
        std::string head;
        std::string tail;
        std::function<void()> wait;
    };
    std::map<std::string, Held> held_;
    std::jthread thread_;
};

// The folder of the HTML fixtures kept with the tests.
std::filesystem::path pageFixtureDir(const std::filesystem::path& sourceDir);

// A long article page of about `bytes` bytes: sections with h2 headings and paragraphs that mix
// ASCII with two- and four-byte characters.
std::string makeLongArticle(std::size_t bytes);

}  // namespace nuvex::test
