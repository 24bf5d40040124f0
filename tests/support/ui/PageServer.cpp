#include "support/ui/PageServer.h"

#include <httplib.h>

namespace nuvex::test {

PageServer::PageServer() : server_(std::make_unique<httplib::Server>()) {
    // One request per connection: a kept-alive connection would hold up stop() for seconds.
    server_->set_keep_alive_max_count(1);
    // Every GET lands here. The handler is copied out under the lock and run outside it, so a slow
    // or hung handler does not hold up route() or requestCount().
    server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        Handler handler;
        {
            std::lock_guard lock(mutex_);
            ++counts_[request.path];
            if (auto it = routes_.find(request.path); it != routes_.end()) handler = it->second;
        }
        if (!handler) {
            response.status = 404;
            response.set_content("not found", "text/plain");
            return;
        }
        Request asked{request.path, {}};
        for (const auto& [name, value] : request.params) asked.query[name] = value;
        Response answer = handler(asked);
        response.status = answer.status;
        response.set_content(answer.body, answer.contentType);
    });
    // Binding before the thread starts means port_, and so url(), is valid once the constructor
    // returns.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
}

PageServer::~PageServer() {
    {
        std::lock_guard lock(mutex_);
        // Handlers parked in hang() are woken before the server stops and the thread is joined;
        // without this they would never return.
        stopping_ = true;
    }
    stopped_.notify_all();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

void PageServer::route(const std::string& path, Response response) {
    route(path, Handler([response](const Request&) { return response; }));
}

void PageServer::route(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(handler);
}

void PageServer::hang(const std::string& path) {
    route(path, Handler([this](const Request&) {
              std::unique_lock lock(mutex_);
              stopped_.wait(lock, [this] { return stopping_; });
              return Response{};
          }));
}

std::string PageServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

int PageServer::requestCount(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = counts_.find(path);
    return it == counts_.end() ? 0 : it->second;
}

}  // namespace nuvex::test
