/*
 * Serves GET requests on a loopback port from routes a test sets, falling back to files under a
 * fixture folder and then to a 404 page. The request handler asks answer() for a Response, which
 * counts the path and runs its route, then chooses how the body leaves: all at once, in two chunks
 * split by a RequestGate (routeHeld), or under a Content-Length longer than the body
 * (routeCutShort). A RequestGate's shared State lets handlers on server threads block until the
 * test opens it. Routes, counts and both shaping tables live under mutex_, since server threads
 * read them while the test adds routes.
 */
#include "support/PageServer.h"

#include <httplib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace nuvex::test {

namespace {

// The extension is compared as written, so ".HTML" or a file without an extension is served as
// text/plain.
std::string contentTypeFor(const std::filesystem::path& file) {
    const auto ext = file.extension().string();
    if (ext == ".html" || ext == ".htm") return "text/html; charset=utf-8";
    if (ext == ".js") return "text/javascript; charset=utf-8";
    if (ext == ".css") return "text/css; charset=utf-8";
    if (ext == ".json") return "application/json";
    if (ext == ".png") return "image/png";
    if (ext == ".svg") return "image/svg+xml";
    return "text/plain; charset=utf-8";
}

}  // namespace

// Held by shared_ptr so a waiter() stored in a route keeps the state alive after the RequestGate
// itself is gone.
struct RequestGate::State {
    mutable std::mutex mutex;
    std::condition_variable opened;
    bool isOpen = false;
    int waiting = 0;
};

RequestGate::RequestGate() : state_(std::make_shared<State>()) {}

// Opening on destruction leaves no server thread blocked on a gate nobody can open any more.
RequestGate::~RequestGate() {
    open();
}

// Opening is final: isOpen never returns to false, so later waiters pass at once.
void RequestGate::open() {
    {
        std::lock_guard lock(state_->mutex);
        state_->isOpen = true;
    }
    state_->opened.notify_all();
}

// Counts the waiters blocked right now, so a test can tell a request has reached the gate.
int RequestGate::waiting() const {
    std::lock_guard lock(state_->mutex);
    return state_->waiting;
}

std::function<void()> RequestGate::waiter() const {
    return [state = state_] {
        std::unique_lock lock(state->mutex);
        ++state->waiting;
        state->opened.wait(lock, [&] { return state->isOpen; });
        --state->waiting;
    };
}

PageServer::PageServer(std::filesystem::path fixtureDir)
    : fixtureDir_(std::move(fixtureDir)), server_(std::make_unique<httplib::Server>()) {
    // Runs on httplib's threads for every GET path. answer() runs the route first, which may
    // block, then cutShort_ and held_ are copied out under mutex_ so the body is shaped without
    // holding the lock.
    server_->Get(R"(.*)", [this](const httplib::Request& req, httplib::Response& res) {
        Request request{req.path, {}};
        for (const auto& [key, value] : req.params) request.query.emplace(key, value);
        request.cookie = req.get_header_value("Cookie");
        Response response = answer(request);
        res.status = response.status;
        for (const auto& [name, value] : response.headers) res.set_header(name, value);
        std::optional<std::size_t> announced;
        std::optional<Held> held;
        {
            std::lock_guard lock(mutex_);
            if (auto it = cutShort_.find(req.path); it != cutShort_.end()) announced = it->second;
            if (auto it = held_.find(req.path); it != held_.end()) held = it->second;
        }
        if (held) {
            // Each part goes out as a chunk of its own, the second only once the gate opens. A
            // compressed answer would hold the first part back until the end: the server compresses
            // only for clients that accept it, and this one is told not to.
            const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
            // sent counts provider calls: the first writes head and returns, the second blocks on
            // the gate, then writes tail and ends the body. response.body is not used on this
            // path.
            auto parts = std::make_shared<Held>(std::move(*held));
            res.set_chunked_content_provider(response.contentType.c_str(),
                                             [parts, sent = 0](std::size_t, httplib::DataSink& sink) mutable {
                                                 if (sent++ == 0) return sink.write(parts->head.data(), parts->head.size());
                                                 parts->wait();
                                                 if (!sink.write(parts->tail.data(), parts->tail.size())) return false;
                                                 sink.done();
                                                 return true;
                                             });
        } else if (announced) {
            // httplib closes the connection when the provider stops short of the announced length.
            auto body = std::make_shared<std::string>(std::move(response.body));
            // Each call writes the rest of the body from offset; once offset reaches the body's
            // size it returns false, so a 100-byte body announced as 200 bytes stops after 100.
            res.set_content_provider(
                *announced, response.contentType.c_str(),
                [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset < body->size()) return sink.write(body->data() + offset, body->size() - offset);
                    return false;
                });
        } else {
            res.set_content(response.body, response.contentType.c_str());
        }
    });
    // One request per connection: a kept-alive connection would hold the server's shutdown for the
    // whole keep-alive timeout.
    server_->set_keep_alive_max_count(1);
    port_ = server_->bind_to_any_port("127.0.0.1");
    // bind_to_any_port returns a non-positive value when it cannot bind.
    if (port_ <= 0) throw std::runtime_error("page server: cannot bind a loopback port");
    thread_ = std::jthread([this] { server_->listen_after_bind(); });
    // A stop() that comes before the accept loop has started is lost, and the loop would then never
    // end: wait until it runs.
    while (!server_->is_running()) std::this_thread::yield();
}

// stopping_ releases the handlers waiting in hang() before stop(), so their threads can finish and
// the join returns.
PageServer::~PageServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

// Every request to the path receives its own copy of the same response.
void PageServer::route(const std::string& path, Response response) {
    route(path, Handler([response = std::move(response)](const Request&) { return response; }));
}

// A later route for the same path replaces the earlier one.
void PageServer::route(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(handler);
}

// The length is kept apart from the route, so a later route() for the same path keeps the
// cut-short shaping.
void PageServer::routeCutShort(const std::string& path, Response response, std::size_t announcedLength) {
    route(path, std::move(response));
    std::lock_guard lock(mutex_);
    cutShort_[path] = announcedLength;
}

// The request gets no answer until the destructor sets stopping_, and then 503. The wait releases
// mutex_ while blocked, so other requests still run.
void PageServer::hang(const std::string& path) {
    route(path, Handler([this](const Request&) {
              std::unique_lock lock(mutex_);
              stopped_.wait(lock, [this] { return stopping_; });
              return Response{503, "text/plain", "stopped"};
          }));
}

// With an answerGate the handler waits before any status or byte goes out; without one it answers
// at once. Then head is sent and tail waits on gate, under the status and content type of a
// default Response.
void PageServer::routeHeld(const std::string& path, std::string head, std::string tail,
                           const RequestGate& gate, const RequestGate* answerGate) {
    if (answerGate)
        route(path, Handler([wait = answerGate->waiter()](const Request&) {
                  wait();
                  return Response{};
              }));
    else
        route(path, Response{});
    std::lock_guard lock(mutex_);
    held_[path] = Held{std::move(head), std::move(tail), gate.waiter()};
}

std::string PageServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

// Counts every GET of the path, whether a route, a fixture file or the 404 page answered it; 0 for
// a path never requested.
int PageServer::requestCount(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = counts_.find(path);
    return it == counts_.end() ? 0 : it->second;
}

// The handler is copied out under the lock and run after it is released, so a blocking handler
// such as hang()'s, which locks mutex_ itself, neither deadlocks nor holds up other requests.
PageServer::Response PageServer::answer(const Request& request) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        ++counts_[request.path];
        if (auto it = routes_.find(request.path); it != routes_.end()) handler = it->second;
    }
    if (handler) return handler(request);

    // A path containing ".." is not looked up. Leading slashes are stripped so the path is
    // appended under fixtureDir_ instead of replacing it, e.g. "/a/b.html" becomes
    // fixtureDir_/"a/b.html".
    if (!fixtureDir_.empty() && request.path.find("..") == std::string::npos) {
        std::string relative = request.path;
        relative.erase(0, relative.find_first_not_of('/'));
        const auto file = fixtureDir_ / relative;
        std::error_code ec;
        // The error_code overload keeps a missing entry from throwing; anything but a regular file
        // gets the 404 page.
        if (std::filesystem::is_regular_file(file, ec)) {
            std::ifstream in(file, std::ios::binary);
            std::ostringstream body;
            body << in.rdbuf();
            return Response{200, contentTypeFor(file), body.str()};
        }
    }
    return Response{404, "text/html; charset=utf-8",
                    "<!doctype html><title>Not Found</title><p>Not found.</p>"};
}

std::filesystem::path pageFixtureDir(const std::filesystem::path& sourceDir) {
    return sourceDir / "tests" / "fixtures" / "pages";
}

// Adds sections of up to six copies of one paragraph until the size reaches bytes, then closes the
// document, so the result is at least bytes long and overshoots by at most one paragraph or
// heading plus the closing tags. With bytes 0 it holds only the head and closing tags.
std::string makeLongArticle(std::size_t bytes) {
    // The paragraph carries non-ASCII characters, so byte counts and character counts differ.
    const std::string paragraph =
        "<p>The river \u00e9tude continues past the old mill, where the water turns the wheel \U0001F30A and "
        "the "
        "miller keeps careful records of every season, every flood and every dry summer that the valley has "
        "known since the first stones were laid on the bank by people whose names are long forgotten.</p>\n";
    std::string html =
        "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>The Long River</title>"
        "<meta name=\"author\" content=\"A. Writer\"></head><body><article><h1>The Long River</h1>\n";
    int section = 0;
    while (html.size() < bytes) {
        html += "<h2>Section " + std::to_string(++section) + "</h2>\n";
        for (int i = 0; i < 6 && html.size() < bytes; ++i) html += paragraph;
    }
    html += "</article></body></html>\n";
    return html;
}

}  // namespace nuvex::test
