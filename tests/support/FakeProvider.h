#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/RecordingRelay.h"

namespace httplib {
class Server;
}

namespace nuvex::test {

// One step of a scripted streamed reply body.
struct ScriptStep {
    enum class Kind {
        send,                  // write `bytes` as they are, as one write
        pause,                 // wait `delay` on the server (for demonstrations and benchmarks, not for tests)
        waitForGate,           // wait until the test calls openGate(`gate`), or the client leaves
        holdUntilClientLeaves, // keep the reply open, silent, until the client closes the connection
        cut,                   // close the connection at once, without ending the reply
    };
    Kind kind = Kind::send;
    std::string bytes;
    std::chrono::milliseconds delay{0};
    std::string gate;

    static ScriptStep send(std::string bytes) { return {Kind::send, std::move(bytes), {}, {}}; }
    static ScriptStep pause(std::chrono::milliseconds delay) { return {Kind::pause, {}, delay, {}}; }
    static ScriptStep waitForGate(std::string gate) { return {Kind::waitForGate, {}, {}, std::move(gate)}; }
    static ScriptStep holdUntilClientLeaves() { return {Kind::holdUntilClientLeaves, {}, {}, {}}; }
    static ScriptStep cut() { return {Kind::cut, {}, {}, {}}; }
};

// Builders of Server-Sent Events frames, each ending with its blank line.
namespace sse {
std::string data(const std::string& data);                             // "data: <data>\n\n"
std::string event(const std::string& name, const std::string& data);   // "event: <name>\ndata: <data>\n\n"
}  // namespace sse

// A scripted reply.
struct FakeReply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string contentType = "application/json";
    std::string body;                  // the whole body, when there is no script
    std::vector<ScriptStep> script;    // a streamed body, sent with chunked transfer step by step

    static FakeReply json(std::string body, int status = 200);
    static FakeReply text(int status, std::string body, std::string contentType = "text/plain");
    // A text/event-stream reply played step by step.
    static FakeReply eventStream(std::vector<ScriptStep> script);
    FakeReply&& withHeader(std::string name, std::string value) &&;

    // Ready-made answers in each protocol, streamed as one event per piece of text.
    static FakeReply anthropicStream(const std::vector<std::string>& pieces, const std::string& stopReason = "end_turn");
    static FakeReply chatStream(const std::vector<std::string>& pieces, const std::string& finishReason = "stop");
    static FakeReply anthropicMessage(const std::string& text);
    static FakeReply chatCompletion(const std::string& text);
};

// A loopback AI provider for tests: an HTTP server on 127.0.0.1 (port chosen by the system) that
// answers POSTs on any path with scripted replies, records every request exactly as sent (method,
// path, headers in order, body) and notices when a client closes its connection.
//
// Replies are played in the order they were queued. With none queued it answers in the protocol of
// the path: a path ending in "/messages" gets an Anthropic answer, anything else a Chat Completions
// one, streamed when the request body asks for a stream; the answer text is kDefaultAnswer.
//
// Typical use:
//     FakeProvider fake;
//     fake.enqueue(FakeReply::chatStream({"Hel", "lo"}));
//     OpenAICompatibleClient client(ProviderID::openai, fake.baseURL("/v1"));
//     ... fake.requests()[0].path == "/v1/chat/completions"
class FakeProvider {
public:
    static constexpr const char* kDefaultAnswer = "Hello from the fake provider.";

    FakeProvider();
    ~FakeProvider();
    FakeProvider(const FakeProvider&) = delete;
    FakeProvider& operator=(const FakeProvider&) = delete;

    int port() const;
    // "http://127.0.0.1:<port>"
    std::string origin() const;
    // origin() + path, e.g. baseURL("/v1").
    std::string baseURL(const std::string& path = "") const;

    void enqueue(FakeReply reply);

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    // How many client connections were closed by the client.
    std::size_t disconnectCount() const;

    // Lets every script waiting at `gate` go on (now or when it gets there).
    void openGate(const std::string& gate);

    // Bounded waits for what the server sees; true when it happened in time. They never pass time
    // on their own: they return as soon as the event occurs.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    bool waitForDisconnects(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // Until a script has reached `gate` (everything before it was written).
    bool waitUntilAtGate(const std::string& gate, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    FakeReply nextReply(const std::string& path, const std::string& body);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<FakeReply> replies_;
    std::vector<RecordedRequest> requests_;
    std::size_t disconnects_ = 0;
    std::set<std::string> openGates_;
    std::set<std::string> reachedGates_;
    bool stopping_ = false;

    std::unique_ptr<httplib::Server> server_;
    int serverPort_ = 0;
    std::thread serverThread_;
    std::unique_ptr<RecordingRelay> relay_;
};

// A loopback port with nothing listening on it, for refused connections.
int unusedLoopbackPort();

}  // namespace nuvex::test
