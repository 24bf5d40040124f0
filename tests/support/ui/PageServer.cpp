#include "support/ui/PageServer.h"

#include <httplib.h>

namespace nuvex::test {

PageServer::PageServer() : server_(std::make_unique<httplib::Server>()) {
    // One request per connection: a kept-alive connection would hold up stop() for seconds.
    server_->set_keep_alive_max_count(1);
    int port = server_->bind_to_any_port("127.0.0.1");
    base_ = "http://127.0.0.1:" + std::to_string(port);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
}

PageServer::~PageServer() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

void PageServer::serve(const std::string& path, const std::string& contentType, const std::string& body,
                       std::multimap<std::string, std::string> headers) {
    handle(path, [contentType, body, headers](const httplib::Request&, httplib::Response& response) {
        for (const auto& [name, value] : headers) response.set_header(name, value);
        response.set_content(body, contentType);
    });
}

void PageServer::handle(const std::string& path,
                        std::function<void(const httplib::Request&, httplib::Response&)> handler) {
    server_->Get(path, [this, path, handler = std::move(handler)](const httplib::Request& request,
                                                                   httplib::Response& response) {
        {
            std::lock_guard lock(mutex_);
            ++hits_[path];
        }
        handler(request, response);
    });
}

int PageServer::hits(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = hits_.find(path);
    return it == hits_.end() ? 0 : it->second;
}

}  // namespace nuvex::test
