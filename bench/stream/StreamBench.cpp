// Throughput and latency of a streamed Chat Completions answer through OpenAICompatibleClient, against
// a bare libcurl reader that only splits lines (the floor), and the time from Stop to the socket
// closing while the stream is silent. A plain timing program; run it by hand:
//     build/bench/stream [chunks] [--throughput-only]
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "providers/OpenAICompatibleClient.h"

namespace {

using Clock = std::chrono::steady_clock;

// Steady-clock nanoseconds since that clock's epoch. The server thread writes these stamps and the
// reader subtracts from them in the same process, so the difference is a real delay even though
// the value is not wall time.
std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// flatOut lets chunks pile up into 16 KiB writes; spaced busy-waits 100 us before each chunk and
// sends it alone.
enum class Pace { flatOut, spaced };

// A one-connection-at-a-time HTTP server that streams `chunks` Chat Completions chunks, each carrying
// the time of its own write, or (silent mode) one chunk and then nothing until the client leaves.
class LoopbackStreamer {
public:
    // sin_port stays 0 from the value-initialised struct, so the kernel picks a free loopback
    // port; getsockname reads that port back into port_.
    LoopbackStreamer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 8);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~LoopbackStreamer() { ::close(fd_); }

    int port() const { return port_; }

    // Serves one request on a thread of its own.
    std::thread serveStream(int chunks, Pace pace) {
        // The thread uses `this`, so the streamer must outlive it. Each call accepts exactly one
        // connection, so every client run needs its own serveStream call, joined by the caller.
        return std::thread([this, chunks, pace] {
            int c = acceptRequest();
            // Flat out, chunks go in 16 KiB writes so that the server never limits the reader; spaced,
            // each chunk is its own write.
            std::string block;
            // A chunk's stamp is taken when it is appended, not when it is sent. In flatOut mode
            // the measured delay therefore includes the time the chunk waited in `block` for the
            // 16 KiB to fill.
            for (int i = 0; i < chunks; ++i) {
                if (pace == Pace::spaced) spinFor(std::chrono::microseconds(100));
                block += R"(data: {"choices":[{"delta":{"content":"t)" + std::to_string(i) + " " +
                         std::to_string(nowNs()) + "\"}}]}\n\n";
                if (pace == Pace::spaced || block.size() >= 16384) {
                    // A failed send means the client has gone, so no more chunks are built. The
                    // final send below then also fails, and its result is ignored.
                    if (!sendAll(c, block)) break;
                    block.clear();
                }
            }
            // Whatever is still buffered goes out with the [DONE] terminator; with chunks == 0
            // only the terminator is sent.
            sendAll(c, block + "data: [DONE]\n\n");
            ::close(c);
        });
    }

    // Sends one chunk, then stays silent; fulfils `closed` with the time the client's close arrives.
    std::thread serveSilent(std::promise<std::int64_t>& closed) {
        // `closed` is held by reference, so the promise must outlive this thread; stopToClose
        // joins the thread before the promise goes out of scope.
        return std::thread([this, &closed] {
            int c = acceptRequest();
            sendAll(c, "data: {\"choices\":[{\"delta\":{\"content\":\"x 0\"}}]}\n\n");
            char buf[256];
            // recv returns 0 on an orderly close and a negative value on error; either ends the
            // wait, and the time is stamped right after.
            while (::recv(c, buf, sizeof buf, 0) > 0) {
            }
            closed.set_value(nowNs());
            ::close(c);
        });
    }

private:
    // Busy-waits instead of sleeping, so the 100 us gap is not stretched by sleep granularity.
    static void spinFor(std::chrono::microseconds d) {
        auto until = Clock::now() + d;
        while (Clock::now() < until) {
        }
    }

    // Loops over partial sends. MSG_NOSIGNAL makes a closed peer produce an error return instead
    // of SIGPIPE.
    static bool sendAll(int c, std::string_view data) {
        while (!data.empty()) {
            auto n = ::send(c, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Reads until the headers end and Content-Length body bytes have followed. With headEnd 100
    // and length 2, for example, it needs 106 bytes. Without that header, length stays 0 and
    // reading stops at the blank line. TCP_NODELAY sends small spaced writes at once.
    int acceptRequest() {
        int c = ::accept(fd_, nullptr, nullptr);
        int one = 1;
        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::string request;
        char buf[4096];
        std::size_t headEnd = std::string::npos;
        std::size_t length = 0;
        while (true) {
            auto n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, static_cast<std::size_t>(n));
            if (headEnd == std::string::npos && (headEnd = request.find("\r\n\r\n")) != std::string::npos) {
                auto at = request.find("Content-Length: ");
                // The match is case-sensitive, and 16 is the length of "Content-Length: ".
                if (at != std::string::npos) length = std::strtoul(request.c_str() + at + 16, nullptr, 10);
            }
            if (headEnd != std::string::npos && request.size() >= headEnd + 4 + length) break;
        }
        // The reply has no length and says Connection: close, so the body ends when the server
        // closes the socket.
        sendAll(c, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n");
        return c;
    }

    int fd_ = -1;
    int port_ = 0;
};

// The write time carried at the end of a chunk's text ("t<i> <ns>").
std::int64_t stampOf(std::string_view text) {
    // For "t12 123456789" the space is at index 3, so parsing covers "123456789". If parsing
    // fails, v stays 0.
    auto space = text.rfind(' ');
    std::int64_t v = 0;
    std::from_chars(text.data() + space + 1, text.data() + text.size(), v);
    return v;
}

// seconds spans the whole request, events counts the text deltas, and delays holds one nanosecond
// delay per counted event.
struct Run {
    double seconds = 0;
    std::size_t events = 0;
    std::vector<std::int64_t> delays;
};

Run throughClient(int port, int chunks, Pace pace, LoopbackStreamer& server) {
    auto serving = server.serveStream(chunks, pace);
    nuvex::OpenAICompatibleClient client(nuvex::ProviderID::openai, "http://127.0.0.1:" + std::to_string(port) + "/v1");
    nuvex::ChatRequest request;
    request.model.id = "bench";
    request.messages = {nuvex::Message::make(nuvex::Message::Role::user, "go")};
    Run run;
    run.delays.reserve(static_cast<std::size_t>(chunks));
    // The clock starts before the connection is made, so seconds includes connection setup and the
    // request.
    auto start = Clock::now();
    client.streamChat(request, "key",
                      [&](nuvex::ChatEvent e) {
                          // Only text deltas are counted; every other event kind is ignored.
                          if (auto* t = e.get_if<nuvex::ChatEvent::TextDelta>()) {
                              run.delays.push_back(nowNs() - stampOf(t->text));
                              ++run.events;
                          }
                      },
                      {});
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    serving.join();
    return run;
}

// buffer carries a partial line from one libcurl callback to the next.
struct FloorState {
    std::string buffer;
    Run* run;
};

// Splits bytes into lines across calls. The blank lines between SSE events are simply cleared, and
// "data: [DONE]" is skipped because it lacks "data: {". Returning size*count tells libcurl that
// every byte was taken.
std::size_t floorWrite(char* data, std::size_t size, std::size_t count, void* user) {
    auto* s = static_cast<FloorState*>(user);
    std::string_view bytes(data, size * count);
    while (!bytes.empty()) {
        auto lf = bytes.find('\n');
        if (lf == std::string_view::npos) {
            s->buffer.append(bytes);
            break;
        }
        s->buffer.append(bytes.substr(0, lf));
        bytes.remove_prefix(lf + 1);
        std::string_view line = s->buffer;
        if (line.starts_with("data: {")) {
            // Cutting at the closing quote leaves the line ending in the stamp digits, so stampOf
            // finds the space before them.
            auto end = line.find("\"}}");
            s->run->delays.push_back(nowNs() - stampOf(line.substr(0, end)));
            ++s->run->events;
        }
        s->buffer.clear();
    }
    return size * count;
}

Run throughBareCurl(int port, int chunks, Pace pace, LoopbackStreamer& server) {
    auto serving = server.serveStream(chunks, pace);
    Run run;
    run.delays.reserve(static_cast<std::size_t>(chunks));
    FloorState state{{}, &run};
    CURL* h = curl_easy_init();
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/v1/chat/completions";
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // A POST with body "{}" sends Content-Length: 2, so acceptRequest waits for those two bytes
    // before replying.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, "{}");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &floorWrite);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &state);
    auto start = Clock::now();
    curl_easy_perform(h);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    curl_easy_cleanup(h);
    serving.join();
    return run;
}

// Takes v by value, so sorting leaves the caller's data alone. The index is floor(p*(n-1)): with
// n=100 and p=0.99 it is 98, and p=1.0 gives the maximum. Divides by 1000 to turn ns into us.
double percentileUs(std::vector<std::int64_t> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
    return static_cast<double>(v[i]) / 1000.0;
}

void report(const char* name, const Run& r) {
    std::printf("  %-22s %8zu events  %8.3f s  %10.0f events/s  delay median %8.1f us  p99 %9.1f us\n", name, r.events,
                r.seconds, static_cast<double>(r.events) / r.seconds, percentileUs(r.delays, 0.5),
                percentileUs(r.delays, 0.99));
}

// Measures the time from request_stop to the server seeing the close. The steps run in order: wait
// for the first event, let the stream idle for 20 ms, stamp the time, then request the stop.
double stopToClose(LoopbackStreamer& server) {
    std::promise<std::int64_t> closed;
    auto serving = server.serveSilent(closed);
    nuvex::OpenAICompatibleClient client(nuvex::ProviderID::openai,
                                         "http://127.0.0.1:" + std::to_string(server.port()) + "/v1");
    nuvex::ChatRequest request;
    request.model.id = "bench";
    std::promise<void> first;
    std::atomic<bool> seen{false};
    std::stop_source stop;
    std::thread worker([&] {
        try {
            client.streamChat(request, "key",
                              [&](nuvex::ChatEvent) {
                                  // exchange lets only the first event set the promise, since a
                                  // second set_value would throw.
                                  if (!seen.exchange(true)) first.set_value();
                              },
                              stop.get_token());
        } catch (const nuvex::ProviderError&) {
        }
    });
    first.get_future().wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the stream fall silent
    auto t0 = nowNs();
    stop.request_stop();
    // Blocks until the server thread records the close.
    auto closedAt = closed.get_future().get();
    worker.join();
    serving.join();
    return static_cast<double>(closedAt - t0) / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
    nuvex::StreamingService::initializeNetworking();
    // Defaults to 100000 chunks; a non-numeric argument gives 0 through atoi.
    int chunks = argc > 1 ? std::atoi(argv[1]) : 100000;
    LoopbackStreamer server;

    std::printf("%d Chat Completions chunks over loopback, server writing flat out in 16 KiB blocks:\n", chunks);
    // Runs are sequential on one listening socket, each consuming exactly one accepted connection.
    auto client = throughClient(server.port(), chunks, Pace::flatOut, server);
    auto floor = throughBareCurl(server.port(), chunks, Pace::flatOut, server);
    report("OpenAICompatibleClient", client);
    report("bare libcurl lines", floor);
    std::printf("  throughput ratio client/floor: %.2f\n\n",
                (static_cast<double>(client.events) / client.seconds) / (static_cast<double>(floor.events) / floor.seconds));

    if (argc > 2 && std::string_view(argv[2]) == "--throughput-only") return 0;

    // Capped at 20000 chunks, about 2 s at one chunk per 100 us.
    int spaced = std::min(chunks, 20000);
    std::printf("%d chunks, one every 100 us (latency without a backlog):\n", spaced);
    auto clientSpaced = throughClient(server.port(), spaced, Pace::spaced, server);
    auto floorSpaced = throughBareCurl(server.port(), spaced, Pace::spaced, server);
    report("OpenAICompatibleClient", clientSpaced);
    report("bare libcurl lines", floorSpaced);
    std::printf("  median delay ratio client/floor: %.2f\n\n",
                percentileUs(clientSpaced.delays, 0.5) / percentileUs(floorSpaced.delays, 0.5));

    std::vector<std::int64_t> stops;
    // Scales microseconds back to nanoseconds so that percentileUs, which divides by 1000, reports
    // microseconds. p=1.0 then yields the maximum.
    for (int i = 0; i < 20; ++i) stops.push_back(static_cast<std::int64_t>(stopToClose(server) * 1000));
    std::printf("Stop -> socket closed while silent (20 runs): median %.1f us, max %.1f us\n", percentileUs(stops, 0.5),
                percentileUs(stops, 1.0));
    return 0;
}
