/*
 * Tests StreamingService against a local FakeProvider HTTP server, both through postJSON for whole
 * replies and through sseEvents for event streams. A RecordingSleeper passed in through Options
 * records each wait the service asks for, so retry schedules can be compared exactly. The tests
 * cover retries on 5xx and 429 replies using the computed schedule or Retry-After, cancellation,
 * redirects and the user agent, and the wording of network failures. They also cover the idle
 * time-out, event delivery, ending a stream early, and the caps on error bodies, lines, messages
 * and whole replies. The last test stops a silent stream from another thread.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "providers/ProviderError.h"
#include "services/CurlTransfer.h"
#include "services/StreamingService.h"
#include "support/FakeProvider.h"
#include "support/RecordingSleeper.h"

namespace nuvex {
namespace {

using namespace std::chrono_literals;
using test::FakeProvider;
using test::FakeReply;
using test::ScriptStep;

class StreamingServiceTest : public ::testing::Test {
protected:
    StreamingService service(StreamingService::Options options = {}) {
        // The fixture's recorder is filled in only when the caller's options do not bring their
        // own sleeper.
        if (!options.sleeper) options.sleeper = sleeper_.sleeper();
        return StreamingService(std::move(options));
    }

    // Every request built here goes to the fixture's fake_ server with a "{}" JSON body.
    HttpRequest post(const std::string& path = "/v1/x") {
        HttpRequest r;
        r.url = fake_.baseURL(path);
        r.headers = {{"Content-Type", "application/json"}};
        r.body = "{}";
        return r;
    }

    // Runs a whole-reply call and returns its error, or none with `body` set.
    std::optional<ProviderError> postJSON(const StreamingService& s, std::string* body = nullptr,
                                          std::stop_token stop = {}) {
        // A thrown ProviderError becomes the return value, so tests can compare it with EXPECT_EQ.
        try {
            auto b = s.postJSON(post(), ProviderID::openai, stop);
            if (body) *body = b;
            return std::nullopt;
        } catch (const ProviderError& e) {
            return e;
        }
    }

    std::optional<ProviderError> stream(const StreamingService& s, std::vector<SSEEvent>& events,
                                        std::stop_token stop = {}, SSEHandler handler = {}) {
        try {
            s.sseEvents(post(), ProviderID::anthropic,
                        handler ? handler : [&](SSEEvent e) {
                            events.push_back(std::move(e));
                            return SSEControl::proceed;
                        },
                        stop);
            return std::nullopt;
        } catch (const ProviderError& e) {
            return e;
        }
    }

    FakeProvider fake_;
    test::RecordingSleeper sleeper_;
};

TEST_F(StreamingServiceTest, RetriesOverloadOnTheComputedOrGivenSchedule) {
    struct Case {
        const char* name;
        std::vector<FakeReply> replies;
        std::vector<std::chrono::nanoseconds> waits;
        std::size_t requests;
        std::optional<std::string> error;  // none: the last body is returned
    };
    // Builds an error reply whose JSON message is "busy" at the given status code.
    auto status = [](int s) { return FakeReply::json(R"({"error":{"message":"busy"}})", s); };
    auto retryAfter = [&](std::string value) { return status(429).withHeader("Retry-After", std::move(value)); };
    std::vector<Case> cases;
    // Two failures give waits of 4s and then 8s, a doubling schedule, and the third reply's body
    // is returned.
    cases.push_back({"500_500_200", {status(500), status(500), FakeReply::json("third")}, {4s, 8s}, 3, std::nullopt});
    // Three requests are the most made; after the third 503 the error comes through, after only
    // two waits.
    cases.push_back({"503_three_times", {status(503), status(503), status(503)}, {4s, 8s}, 3,
                     "OpenAI server error (503): busy."});
    cases.push_back({"retry_after_seconds", {retryAfter("1"), FakeReply::json("ok")}, {1s}, 2, std::nullopt});
    // A fractional Retry-After is honoured to the millisecond: 2.5 becomes 2500ms.
    cases.push_back({"retry_after_fraction", {retryAfter("2.5"), FakeReply::json("ok")}, {2500ms}, 2, std::nullopt});
    // The date form is not used as a wait here; the computed 4s is used instead.
    cases.push_back({"retry_after_date", {retryAfter("Wed, 21 Oct 2015 07:28:00 GMT"), FakeReply::json("ok")}, {4s}, 2,
                     std::nullopt});
    // Negative, non-finite, huge, suffixed and hexadecimal values are each ignored and fall back
    // to the computed 4s.
    for (const char* bad : {"-1", "inf", "nan", "1e300", "1s", "0x10"})
        cases.push_back({"retry_after_unusable", {retryAfter(bad), FakeReply::json("ok")}, {4s}, 2, std::nullopt});
    cases.push_back({"429_exhausted", {status(429), status(429), status(429)}, {4s, 8s}, 3,
                     "OpenAI rate limited \u2014 please retry shortly."});
    // A wait longer than a minute is not waited out: the request ends at once and says how long.
    cases.push_back({"retry_after_a_minute_is_waited", {retryAfter("60"), FakeReply::json("ok")}, {60s}, 2, std::nullopt});
    // 61 seconds is one second over the limit, so no wait happens, only one request is made, and
    // the error states the delay.
    cases.push_back({"retry_after_beyond_a_minute", {retryAfter("61"), FakeReply::json("ok")}, {}, 1,
                     "OpenAI rate limited \u2014 retry in 61s."});
    cases.push_back({"retry_after_an_hour", {retryAfter("3600")}, {}, 1, "OpenAI rate limited \u2014 retry in 3600s."});
    // A 503 asking for ten minutes ends at once with the server-error text rather than the
    // rate-limit text.
    cases.push_back({"overloaded_asks_for_ten_minutes",
                     {status(503).withHeader("Retry-After", "600"), FakeReply::json("ok")}, {}, 1,
                     "OpenAI server error (503): busy."});
    for (int s : {400, 401, 404, 418})
        cases.push_back({"not_retried", {status(s)}, {}, 1, ProviderError::from(s, R"({"error":{"message":"busy"}})",
                                                                                ProviderID::openai).errorDescription()});

    for (auto& c : cases) {
        FakeProvider fake;
        test::RecordingSleeper sleeper;
        StreamingService::Options options;
        options.sleeper = sleeper.sleeper();
        StreamingService s(options);
        for (auto& r : c.replies) fake.enqueue(std::move(r));
        HttpRequest request;
        request.url = fake.baseURL("/v1/chat/completions");
        request.body = "{}";
        std::optional<std::string> error;
        std::string body;
        try {
            body = s.postJSON(request, ProviderID::openai, {});
        } catch (const ProviderError& e) {
            error = e.errorDescription();
        }
        EXPECT_EQ(error, c.error) << c.name;
        if (!c.error) {
            // Only the case that made three requests ends with "third"; every other success ends
            // with "ok".
            EXPECT_EQ(body, fake.requestCount() == 3 ? "third" : "ok") << c.name;
        }
        EXPECT_EQ(sleeper.waits(), c.waits) << c.name;
        EXPECT_EQ(fake.requestCount(), c.requests) << c.name;
    }
}

TEST_F(StreamingServiceTest, AStopDuringTheRetryWaitCancels) {
    // Outcome::stops makes the wait report a stop, so the call ends as cancelled with no second
    // request.
    test::RecordingSleeper stopping(test::RecordingSleeper::Outcome::stops);
    StreamingService::Options options;
    options.sleeper = stopping.sleeper();
    fake_.enqueue(FakeReply::json("{}", 500));
    auto error = postJSON(StreamingService(options));
    EXPECT_EQ(error, ProviderError::cancelled());
    EXPECT_EQ(fake_.requestCount(), 1u);
}

TEST_F(StreamingServiceTest, SendsTheUserAgentAndNeverFollowsARedirect) {
    // The redirect points at another loopback address; its Location is only named in the error,
    // and requestCount of 1 shows it was never fetched.
    fake_.enqueue(FakeReply::json("", 302).withHeader("Location", "http://127.0.0.2:1/steal"));
    auto error = postJSON(service());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorDescription(),
              "OpenAI answered with a redirect (302) to http://127.0.0.2:1/steal, which is not followed.");
    ASSERT_EQ(fake_.requestCount(), 1u);
    auto request = fake_.requests()[0];
    EXPECT_EQ(request.header("User-Agent"), "KelvoNuvex/1.0 (Linux)");
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, "{}");
}

// Failures read as a person would say them, naming the host; they are never retried.
TEST_F(StreamingServiceTest, NetworkFailuresAreShortSentencesAndNotRetried) {
    struct Case {
        const char* name;
        std::string url;
        std::string text;
    };
    const Case cases[] = {
        {"refused", "http://127.0.0.1:" + std::to_string(test::unusedLoopbackPort()) + "/v1",
         "Network error: Could not connect to 127.0.0.1."},
        // The fake speaks plain HTTP, so a TLS handshake with it fails.
        {"tls", "https://127.0.0.1:" + std::to_string(fake_.port()) + "/v1",
         "Network error: The secure connection to 127.0.0.1 failed."},
    };
    for (const auto& c : cases) {
        HttpRequest request;
        request.url = c.url;
        try {
            service().postJSON(request, ProviderID::openai, {});
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ProviderError& e) {
            EXPECT_EQ(e.kind(), ProviderError::Kind::networkError) << c.name;
            EXPECT_EQ(e.errorDescription(), c.text) << c.name;
        }
        std::vector<SSEEvent> events;
        request.url = c.url;
        try {
            service().sseEvents(request, ProviderID::openai, [](SSEEvent) { return SSEControl::proceed; }, {});
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ProviderError& e) {
            EXPECT_EQ(e.errorDescription(), c.text) << c.name;
        }
    }
    // The fixture's recorder was never asked to wait, which shows neither failure was retried.
    EXPECT_TRUE(sleeper_.waits().empty());
}

// Codes that a loopback server cannot provoke, read from the same table.
TEST(CurlTransferText, EveryFailureCodeReadsAsASentenceThatNamesTheHost) {
    const std::string url = "https://api.example.com/v1/chat/completions";
    struct Case {
        CURLcode code;
        std::string text;
    };
    const Case cases[] = {
        {CURLE_COULDNT_RESOLVE_HOST, "api.example.com could not be found."},
        {CURLE_COULDNT_CONNECT, "Could not connect to api.example.com."},
        {CURLE_OPERATION_TIMEDOUT, "The request timed out."},
        {CURLE_PEER_FAILED_VERIFICATION, "The secure connection to api.example.com failed."},
        {CURLE_SSL_CONNECT_ERROR, "The secure connection to api.example.com failed."},
        {CURLE_PARTIAL_FILE, "The connection closed before the answer was complete."},
        {CURLE_RECV_ERROR, "The connection closed before the answer was complete."},
        {CURLE_GOT_NOTHING, "The connection closed before the answer was complete."},
        {CURLE_TOO_MANY_REDIRECTS, "The request to api.example.com failed."},
    };
    for (const auto& c : cases) {
        // describeFailure takes the host from the URL; codes with no specific sentence, such as
        // too many redirects, get the general "request failed" text.
        const std::string text = CurlTransfer::describeFailure(c.code, url);
        EXPECT_EQ(text, c.text) << c.code;
        // The sentence must not name the transfer library.
        EXPECT_EQ(text.find("curl"), std::string::npos) << text;
        EXPECT_EQ(text.find("libcurl"), std::string::npos) << text;
    }
}

TEST_F(StreamingServiceTest, ASilentServerTimesOut) {
    StreamingService::Options options;
    options.idleTimeout = 400ms;
    // One event arrives, then the server goes quiet; after 400ms without data the call fails with
    // the timeout text.
    fake_.enqueue(FakeReply::eventStream({ScriptStep::send("data: a\n\n"), ScriptStep::holdUntilClientLeaves()}));
    std::vector<SSEEvent> events;
    auto error = stream(service(options), events);
    EXPECT_EQ(error, ProviderError::networkError("The request timed out."));
    EXPECT_EQ(events, (std::vector<SSEEvent>{{std::nullopt, "a"}}));
}

TEST_F(StreamingServiceTest, StreamsEventsAndDeliversAnUnterminatedLastOne) {
    // The second event's "data" and ": 2" arrive in separate chunks and are joined. "[DONE]" is
    // passed on as an ordinary event, and the unterminated "after-done" is delivered when the
    // reply closes.
    fake_.enqueue(FakeReply::eventStream({ScriptStep::send(": hello\r\nevent: a\r\ndata: 1\r\n\r\ndata"),
                                          ScriptStep::send(": 2\n\ndata: [DONE]\n\ndata: after"),
                                          ScriptStep::send("-done")}));
    std::vector<SSEEvent> events;
    EXPECT_EQ(stream(service(), events), std::nullopt);
    EXPECT_EQ(events, (std::vector<SSEEvent>{{"a", "1"}, {std::nullopt, "2"}, {std::nullopt, "[DONE]"},
                                             {std::nullopt, "after-done"}}));
}

TEST_F(StreamingServiceTest, TheConsumerCanEndTheStreamEarly) {
    fake_.enqueue(FakeReply::eventStream({ScriptStep::send("data: 1\n\ndata: [DONE]\n\ndata: 2\n\n"),
                                          ScriptStep::holdUntilClientLeaves()}));
    std::vector<SSEEvent> events;
    auto error = stream(service(), events, {}, [&](SSEEvent e) {
        events.push_back(e);
        // Returning finish after "[DONE]" ends the call without an error; "data: 2" is never
        // delivered, and the server sees the client disconnect.
        return e.data == "[DONE]" ? SSEControl::finish : SSEControl::proceed;
    });
    EXPECT_EQ(error, std::nullopt);
    EXPECT_EQ(events.size(), 2u);
    EXPECT_TRUE(fake_.waitForDisconnects(1));
}

TEST_F(StreamingServiceTest, MapsAFailedStreamedReplyWithoutEvents) {
    // A 401 reply is mapped to invalidAPIKey without its body being parsed as events, even though
    // it looks like a stream.
    fake_.enqueue(FakeReply::json("data: {}\n\n", 401));
    std::vector<SSEEvent> events;
    EXPECT_EQ(stream(service(), events), ProviderError::invalidAPIKey(ProviderID::anthropic));
    EXPECT_TRUE(events.empty());
}

TEST_F(StreamingServiceTest, AnErrorBodyIsReadOnlyUpToItsCap) {
    StreamingService::Options options;
    options.maxErrorBodyBytes = 1000;
    // Without the cap the call would wait on the open reply until it timed out.
    auto reply = FakeReply::eventStream({ScriptStep::send(std::string(2000, 'x')), ScriptStep::holdUntilClientLeaves()});
    reply.status = 500;
    fake_.enqueue(reply);
    std::vector<SSEEvent> events;
    auto error = stream(service(options), events);
    // The error keeps only the first 300 bytes of the body.
    EXPECT_EQ(error, ProviderError::serverError(ProviderID::anthropic, 500, std::string(300, 'x')));

    test::RecordingSleeper sleeper;
    options.sleeper = sleeper.sleeper();
    // A 500 is retried, so three copies of the reply are queued and two waits are recorded before
    // the error comes through.
    for (int i = 0; i < 3; ++i) fake_.enqueue(reply);
    EXPECT_EQ(postJSON(StreamingService(options)), ProviderError::serverError(ProviderID::openai, 500, std::string(300, 'x')));
    EXPECT_EQ(sleeper.waits().size(), 2u);
}

TEST_F(StreamingServiceTest, AnOverlongLineIsANetworkError) {
    StreamingService::Options options;
    options.maxLineBytes = 1000;
    // 1500 bytes with no line feed exceed the 1000-byte line cap after the first event has been
    // delivered.
    fake_.enqueue(FakeReply::eventStream({ScriptStep::send("data: ok\n\n"), ScriptStep::send(std::string(1500, 'y')),
                                          ScriptStep::holdUntilClientLeaves()}));
    std::vector<SSEEvent> events;
    auto error = stream(service(options), events);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ProviderError::Kind::networkError);
    EXPECT_EQ(events.size(), 1u);
}

// Each line stays under the cap but the message never ends: the lines it gathers are capped as a
// whole, or a server could fill memory one short line at a time. The idle time-out only bounds a
// broken run; the reply never goes quiet before it.
TEST_F(StreamingServiceTest, AMessageThatNeverEndsIsCappedAsAWhole) {
    StreamingService::Options options;
    options.maxLineBytes = 1000;
    options.idleTimeout = 20s;
    std::vector<ScriptStep> script = {ScriptStep::send("data: ok\n\n")};
    // Each 106-byte line is under the line cap, but the unfinished message grows past 1000 bytes
    // after about ten of the forty lines.
    for (int i = 0; i < 40; ++i) script.push_back(ScriptStep::send("data: " + std::string(100, 'z') + "\n"));
    script.push_back(ScriptStep::holdUntilClientLeaves());
    fake_.enqueue(FakeReply::eventStream(script));
    std::vector<SSEEvent> events;
    auto error = stream(service(options), events);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorDescription(), "Network error: a message of the event stream is longer than 1000 bytes");
    EXPECT_EQ(events, (std::vector<SSEEvent>{{std::nullopt, "ok"}}));
    EXPECT_TRUE(fake_.waitForDisconnects(1));
}

// A whole (non-streamed) reply is read only up to its cap, so an endless body ends the call instead
// of filling memory until the transfer times out.
TEST_F(StreamingServiceTest, AWholeReplyIsReadOnlyUpToItsCap) {
    StreamingService::Options options;
    options.maxReplyBytes = 1000;
    options.idleTimeout = 20s;
    // Two 600-byte sends make 1200 bytes, over the 1000-byte cap, while the server keeps the reply
    // open.
    auto reply = FakeReply::eventStream({ScriptStep::send(std::string(600, 'x')), ScriptStep::send(std::string(600, 'x')),
                                         ScriptStep::holdUntilClientLeaves()});
    reply.contentType = "application/json";
    fake_.enqueue(reply);
    auto error = postJSON(service(options));
    EXPECT_EQ(error, ProviderError::invalidResponse(ProviderID::openai, "the reply is longer than 1000 bytes"));
    EXPECT_TRUE(fake_.waitForDisconnects(1));

    // A reply right at the cap is whole.
    fake_.enqueue(FakeReply::json(std::string(1000, 'y')));
    std::string body;
    EXPECT_EQ(postJSON(service(options), &body), std::nullopt);
    EXPECT_EQ(body, std::string(1000, 'y'));
}

// Stop from another thread while the server is silent: the call ends with `cancelled` at once, the
// server sees the connection close, and the half-sent line never reaches the consumer.
TEST_F(StreamingServiceTest, StopEndsASilentStreamAndDropsTheHalfReadLine) {
    struct Case {
        const char* name;
        int status;
        std::string before;
    };
    // The streaming case leaves "data: half" unterminated; the error case sends a partial JSON
    // body with status 500.
    const Case cases[] = {{"streaming", 200, "data: whole\n\ndata: half"}, {"error_body", 500, "{\"error\":"}};
    for (const auto& c : cases) {
        FakeProvider fake;
        // The gate "never" is never opened, so only the stop can end the call.
        auto reply = FakeReply::eventStream({ScriptStep::send(c.before), ScriptStep::waitForGate("never")});
        reply.status = c.status;
        fake.enqueue(reply);
        std::stop_source stop;
        std::vector<SSEEvent> events;
        // The promise carries the result out of the worker thread; the 10s wait below keeps the
        // test from hanging if the stop is ignored.
        std::promise<std::optional<ProviderError>> result;
        std::thread worker([&] {
            HttpRequest r;
            r.url = fake.baseURL("/v1/messages");
            r.body = "{}";
            try {
                service().sseEvents(r, ProviderID::anthropic,
                                    [&](SSEEvent e) {
                                        events.push_back(e);
                                        return SSEControl::proceed;
                                    },
                                    stop.get_token());
                result.set_value(std::nullopt);
            } catch (const ProviderError& e) {
                result.set_value(e);
            }
        });
        // The stop is requested only after the server has sent `before` and reached the gate.
        ASSERT_TRUE(fake.waitUntilAtGate("never")) << c.name;
        stop.request_stop();
        auto future = result.get_future();
        ASSERT_EQ(future.wait_for(10s), std::future_status::ready) << c.name;
        worker.join();
        EXPECT_EQ(future.get(), ProviderError::cancelled()) << c.name;
        EXPECT_TRUE(fake.waitForDisconnects(1)) << c.name;
        // Only the completed "whole" event may be delivered; the half-read line is dropped.
        for (const auto& e : events) EXPECT_EQ(e.data, "whole") << c.name;
    }
}

}  // namespace
}  // namespace nuvex
