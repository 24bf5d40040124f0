/*
 * Runs an httplib server on a loopback port behind a RecordingRelay and answers every POST with
 * the next queued FakeReply, or with a default answer in the protocol the path implies. The
 * constructor starts the server thread and the relay, whose callbacks store each recorded request
 * and each client close under mutex_ and wake changed_. Scripted replies play on the server thread
 * as chunked bodies; a waitForGate step marks reachedGates_ and blocks until openGate. Every wait
 * method, and every script blocked on a gate or a hold, sleeps on changed_, and the destructor
 * sets stopping_ first so those scripts let go before the server stops.
 */
#include "support/FakeProvider.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace nuvex::test {

namespace sse {
std::string data(const std::string& data) { return "data: " + data + "\n\n"; }
std::string event(const std::string& name, const std::string& data) {
    return "event: " + name + "\ndata: " + data + "\n\n";
}
}  // namespace sse

namespace {

// The size check comes first so the compare offset cannot wrap below zero; e.g. "/v1/messages"
// against "/messages" compares from offset 3.
bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Parsing without exceptions turns a body that is not JSON into a discarded value, which is not an
// object, so it counts as not streaming; "stream" must be true for a stream.
bool asksForStream(const std::string& body) {
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    return parsed.is_object() && parsed.value("stream", false) == true;
}

}  // namespace

FakeReply FakeReply::json(std::string body, int status) {
    FakeReply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

FakeReply FakeReply::text(int status, std::string body, std::string contentType) {
    FakeReply r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = std::move(contentType);
    return r;
}

FakeReply FakeReply::eventStream(std::vector<ScriptStep> script) {
    FakeReply r;
    r.contentType = "text/event-stream";
    r.script = std::move(script);
    return r;
}

// Rvalue-qualified so calls chain on a temporary, as FakeReply::json(b).withHeader(n1,
// v1).withHeader(n2, v2); each call moves the reply on.
FakeReply&& FakeReply::withHeader(std::string name, std::string value) && {
    headers.emplace_back(std::move(name), std::move(value));
    return std::move(*this);
}

// Plays message_start, one content_block_delta per piece in block 0, a message_delta with
// stopReason and output_tokens equal to the piece count, then message_stop; e.g. {"Hel", "lo"}
// gives five events and output_tokens 2.
FakeReply FakeReply::anthropicStream(const std::vector<std::string>& pieces, const std::string& stopReason) {
    std::vector<ScriptStep> steps;
    steps.push_back(ScriptStep::send(sse::event(
        "message_start", R"({"type":"message_start","message":{"usage":{"input_tokens":10,"output_tokens":1}}})")));
    for (const auto& piece : pieces) {
        nlohmann::json e = {{"type", "content_block_delta"}, {"index", 0},
                            {"delta", {{"type", "text_delta"}, {"text", piece}}}};
        steps.push_back(ScriptStep::send(sse::event("content_block_delta", e.dump())));
    }
    nlohmann::json delta = {{"type", "message_delta"},
                            {"delta", {{"stop_reason", stopReason}}},
                            {"usage", {{"output_tokens", static_cast<int>(pieces.size())}}}};
    steps.push_back(ScriptStep::send(sse::event("message_delta", delta.dump())));
    steps.push_back(ScriptStep::send(sse::event("message_stop", R"({"type":"message_stop"})")));
    return eventStream(std::move(steps));
}

// One chunk per piece, then an empty delta carrying finishReason, a usage chunk with no choices
// whose completion_tokens is the piece count, and the [DONE] frame; {"Hel", "lo"} makes five
// frames.
FakeReply FakeReply::chatStream(const std::vector<std::string>& pieces, const std::string& finishReason) {
    std::vector<ScriptStep> steps;
    for (const auto& piece : pieces) {
        nlohmann::json c = {{"choices", {{{"index", 0}, {"delta", {{"content", piece}}}}}}};
        steps.push_back(ScriptStep::send(sse::data(c.dump())));
    }
    nlohmann::json last = {{"choices", {{{"index", 0}, {"delta", nlohmann::json::object()}, {"finish_reason", finishReason}}}}};
    steps.push_back(ScriptStep::send(sse::data(last.dump())));
    steps.push_back(ScriptStep::send(sse::data(
        R"({"choices":[],"usage":{"prompt_tokens":10,"completion_tokens":)" + std::to_string(pieces.size()) + "}}")));
    steps.push_back(ScriptStep::send(sse::data("[DONE]")));
    return eventStream(std::move(steps));
}

FakeReply FakeReply::anthropicMessage(const std::string& text) {
    nlohmann::json r = {{"type", "message"},
                        {"content", {{{"type", "text"}, {"text", text}}}},
                        {"stop_reason", "end_turn"},
                        {"usage", {{"input_tokens", 10}, {"output_tokens", 5}}}};
    return json(r.dump());
}

// Usage is fixed at 10 prompt and 5 completion tokens whatever the text is.
FakeReply FakeReply::chatCompletion(const std::string& text) {
    nlohmann::json r = {{"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", text}}},
                                      {"finish_reason", "stop"}}}},
                        {"usage", {{"prompt_tokens", 10}, {"completion_tokens", 5}}}};
    return json(r.dump());
}

FakeProvider::FakeProvider() : server_(std::make_unique<httplib::Server>()) {
    // Each connection serves one request and then closes, so no kept-alive connection outlives its
    // reply.
    server_->set_keep_alive_max_count(1);
    server_->Post(R"(.*)", [this](const httplib::Request& req, httplib::Response& res) {
        auto reply = nextReply(req.path, req.body);
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers) res.set_header(name, value);
        // Without a script the whole body goes out at once under its content type; a scripted
        // reply is streamed step by step instead.
        if (reply.script.empty()) {
            res.set_content(reply.body, reply.contentType);
            return;
        }
        // The steps move into a shared_ptr so the provider lambda, which is used after this
        // handler returns, owns them and stays cheap to copy.
        auto script = std::make_shared<std::vector<ScriptStep>>(std::move(reply.script));
        // The whole script plays in one call of the provider: sink.done() ends the chunked body
        // normally, while returning false drops the connection.
        res.set_chunked_content_provider(reply.contentType, [this, script](std::size_t, httplib::DataSink& sink) {
            // Waits under mutex_ until done() holds, the fake is stopping or the client has left.
            // The 2 ms timed wait is a poll: a client leaving changes sink.is_writable() without
            // any notify on changed_.
            auto until = [&](auto&& done) {
                std::unique_lock lock(mutex_);
                while (!done() && !stopping_ && sink.is_writable())
                    changed_.wait_for(lock, std::chrono::milliseconds(2));
            };
            for (const auto& step : *script) {
                switch (step.kind) {
                    case ScriptStep::Kind::send:
                        // A failed write means the client is gone, so the script stops there.
                        if (!sink.write(step.bytes.data(), step.bytes.size())) return false;
                        break;
                    // Sleeps without the lock and takes no notice of stopping_ or of the client
                    // leaving until the sleep is over.
                    case ScriptStep::Kind::pause: std::this_thread::sleep_for(step.delay); break;
                    // The gate is recorded before waiting, so waitUntilAtGate returns only after
                    // every earlier step was written; openGates_ is never cleared, so a gate
                    // opened earlier passes at once.
                    case ScriptStep::Kind::waitForGate: {
                        {
                            std::lock_guard lock(mutex_);
                            reachedGates_.insert(step.gate);
                        }
                        changed_.notify_all();
                        until([&] { return openGates_.count(step.gate) > 0; });
                        break;
                    }
                    // The predicate never holds, so only the client leaving or stopping_ ends the
                    // wait, and the reply then ends without its last chunk.
                    case ScriptStep::Kind::holdUntilClientLeaves: until([] { return false; }); return false;
                    // Returning false drops the connection without the chunked body's last chunk.
                    case ScriptStep::Kind::cut: return false;
                }
                // Checked after each step so a client that left during a pause or a gate ends the
                // script before the next step.
                if (!sink.is_writable()) return false;
            }
            sink.done();
            return true;
        });
    });
    // The system picks the port; clients reach the server through the relay's port instead, see
    // port().
    serverPort_ = server_->bind_to_any_port("127.0.0.1");
    serverThread_ = std::thread([this] { server_->listen_after_bind(); });
    // A stop() that comes before the listening loop has started would be lost, and the loop would
    // then never end.
    while (!server_->is_running()) std::this_thread::yield();
    // The relay forwards clients to serverPort_ and reports each request it records and each
    // client close to these callbacks, which store them under mutex_ and then wake every waiter on
    // changed_.
    relay_ = std::make_unique<RecordingRelay>(
        serverPort_,
        [this](RecordedRequest r) {
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(std::move(r));
            }
            changed_.notify_all();
        },
        [this] {
            {
                std::lock_guard lock(mutex_);
                ++disconnects_;
            }
            changed_.notify_all();
        });
}

// stopping_ is set first so scripts blocked in until() return; stop() then ends listen_after_bind,
// so the join returns.
FakeProvider::~FakeProvider() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    relay_.reset();
    server_->stop();
    serverThread_.join();
}

// Clients connect to the relay's port, not serverPort_, so the relay records everything they send.
int FakeProvider::port() const { return relay_->port(); }

std::string FakeProvider::origin() const { return "http://127.0.0.1:" + std::to_string(port()); }

std::string FakeProvider::baseURL(const std::string& path) const { return origin() + path; }

void FakeProvider::enqueue(FakeReply reply) {
    std::lock_guard lock(mutex_);
    replies_.push_back(std::move(reply));
}

// Queued replies go out first in FIFO order, each used once. With the queue empty, e.g. a POST to
// /v1/messages with "stream": true gets anthropicStream({kDefaultAnswer}), and
// /v1/chat/completions without it gets chatCompletion(kDefaultAnswer).
FakeReply FakeProvider::nextReply(const std::string& path, const std::string& body) {
    {
        std::lock_guard lock(mutex_);
        if (!replies_.empty()) {
            auto reply = std::move(replies_.front());
            replies_.pop_front();
            return reply;
        }
    }
    bool anthropic = endsWith(path, "/messages");
    bool stream = asksForStream(body);
    if (anthropic) return stream ? FakeReply::anthropicStream({kDefaultAnswer}) : FakeReply::anthropicMessage(kDefaultAnswer);
    return stream ? FakeReply::chatStream({kDefaultAnswer}) : FakeReply::chatCompletion(kDefaultAnswer);
}

// Returns a copy taken under the lock, so a test can read it while the server keeps appending.
std::vector<RecordedRequest> FakeProvider::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t FakeProvider::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

std::size_t FakeProvider::disconnectCount() const {
    std::lock_guard lock(mutex_);
    return disconnects_;
}

// An opened gate stays open: a script that reaches it later passes without waiting.
void FakeProvider::openGate(const std::string& gate) {
    {
        std::lock_guard lock(mutex_);
        openGates_.insert(gate);
    }
    changed_.notify_all();
}

// The predicate form rechecks after each notify and reports the predicate at the limit, so true
// means the count was reached, possibly before this call.
bool FakeProvider::waitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

bool FakeProvider::waitForDisconnects(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return disconnects_ >= count; });
}

// reachedGates_ is never cleared, so a gate reached by any earlier script also counts.
bool FakeProvider::waitUntilAtGate(const std::string& gate, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return reachedGates_.count(gate) > 0; });
}

// Binds port 0 on loopback so the system assigns a free port, reads the number back with
// getsockname, then closes the socket so nothing listens there.
int unusedLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace nuvex::test
