// The two headless modes as real processes, under the test display, against the loopback page
// server and fake provider.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/FakeModel.h"
#include "support/PromptData.h"
#include "verify/HeadlessModeTest.h"

namespace nuvex {
namespace {

using Env = std::map<std::string, std::string>;
using test::contains;
using test::FakeProvider;
using test::FakeReply;
using test::HeadlessModeTest;
using test::kAnthropicKey;
using test::kOpenAIKey;
using test::ScriptStep;
namespace sse = test::sse;

TEST_F(HeadlessModeTest, QuickVerificationAgainstLoopbackPassesAndWritesTheReport) {
    // A summary per keyed provider and the seven actions answer at once; the summary that is
    // cancelled is still streaming when the cancel comes.
    fake.enqueue(FakeReply::chatStream({"OpenAI summary."}));
    fake.enqueue(FakeReply::anthropicStream({"Anthropic summary."}));
    for (int i = 0; i < 7; ++i) fake.enqueue(FakeReply::chatStream({"Action answer."}));
    fake.enqueue(FakeReply::eventStream(
        {ScriptStep::send(sse::data(R"({"choices":[{"index":0,"delta":{"content":"Hello"}}]})")),
         ScriptStep::holdUntilClientLeaves()}));
    // KELVO_NUVEX_API_BASE points every provider at the fake. KELVO_NUVEX_VERIFY_PAGE_BASE points
    // extraction at the loopback page server.
    auto result = run({"--verify", "--quick"}, {{"OPENAI_API_KEY", kOpenAIKey},
                                                {"ANTHROPIC_API_KEY", kAnthropicKey},
                                                {"KELVO_NUVEX_API_BASE", fake.origin()},
                                                {"KELVO_NUVEX_VERIFY_PAGE_BASE", pages.url("/")}});
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_TRUE(result.out.starts_with("Kelvo Nuvex \u2014 Phase 7 verification (quick)\n\n\u2014 Content extraction \u2014\n"))
        << result.out;
    for (const char* line : {"  \u2713 article: quality=reader", "  \u2713 docs: ", "  \u2713 long-article: ",
                             "  \u2713 js-app: ", "  \u2713 selection: selection=A map is a symbolic depiction of interre, words=",
                             "  \u2713 OpenAI: 1/1 models", "  \u2713 Anthropic: 1/1 models", "  \u26a0\ufe0e xai: no key \u2014 skipped",
                             "  \u2713 multi-tab-compare\n", "  \u2713 cancel-on-navigation stops the stream\n",
                             "  \u2713 no content leaves the device without a user action\n",
                             "Full table: docs/VERIFICATION.md\n"})
        EXPECT_TRUE(contains(result.out, line)) << line << "\n" << result.out;
    // Both seams say so, on standard error and in the report.
    EXPECT_TRUE(contains(result.err, "KELVO_NUVEX_API_BASE is in effect")) << result.err;
    EXPECT_TRUE(contains(result.err, "KELVO_NUVEX_VERIFY_PAGE_BASE is in effect")) << result.err;

    const auto text = report();
    for (const char* part : {"## Extraction", "## Models", "## Actions", "## Privacy", "> **Test run:** KELVO_NUVEX_API_BASE",
                             "> **Test run:** KELVO_NUVEX_VERIFY_PAGE_BASE", "| OpenAI | `omnibox-ask` | action | \u2705 |"})
        EXPECT_TRUE(contains(text, part)) << part << "\n" << text;
    // The report holds no failure mark: every row passed.
    EXPECT_FALSE(contains(text, "\u274c")) << text;
    // Neither key may appear on standard output, on standard error or in the report.
    for (const auto& output : {result.out, result.err, text}) {
        EXPECT_FALSE(contains(output, kOpenAIKey));
        EXPECT_FALSE(contains(output, kAnthropicKey));
    }
    // One summary per keyed provider, seven actions, and the summary that is cancelled.
    EXPECT_GE(fake.requestCount(), 2u + 7u);
    // The openai summary is sent before the anthropic one, matching the order of the queued
    // replies.
    EXPECT_EQ(fake.requests()[0].path, "/v1/chat/completions");
    EXPECT_EQ(fake.requests()[1].path, "/v1/messages");
}

// Nothing listens on the chosen port, so every page load fails. No key variables are set, so every
// provider is skipped and no request is sent.
TEST_F(HeadlessModeTest, OfflineVerificationFailsExtractionSkipsEveryProviderAndExitsOne) {
    const std::string closed = "http://127.0.0.1:" + std::to_string(test::unusedLoopbackPort()) + "/";
    auto result = run({"--verify", "--provider", "no-such-provider"}, {{"KELVO_NUVEX_VERIFY_PAGE_BASE", closed}});
    EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
    for (const char* page : {"article", "docs", "long-article", "js-app", "selection"})
        EXPECT_TRUE(contains(result.out, std::string("  \u2717 ") + page + ": ")) << page << "\n" << result.out;
    // An unknown provider is said before the run, and then every provider is tried.
    EXPECT_TRUE(result.err.starts_with("\u26a0\ufe0e unknown provider \"no-such-provider\": testing every provider\n"))
        << result.err;
    EXPECT_TRUE(contains(result.out, "  \u26a0\ufe0e openai: no key \u2014 skipped\n"));
    EXPECT_TRUE(contains(result.out, "  \u26a0\ufe0e cerebras: no key \u2014 skipped\n"));
    EXPECT_TRUE(contains(result.out, "  \u26a0\ufe0e no keyed provider for action matrix\n"));
    // Only the five extraction rows count as checks; skipped providers add none. Five failures
    // make the exit status 1.
    EXPECT_TRUE(contains(result.out, "5 checks \u00b7 0 passed \u00b7 5 failed\n")) << result.out;

    const auto text = report();
    EXPECT_TRUE(contains(text, "## Extraction"));
    // Sections without rows are left out of the report.
    for (const char* absent : {"## Models", "## Actions", "## Privacy"}) EXPECT_FALSE(contains(text, absent)) << text;
    EXPECT_EQ(fake.requestCount(), 0u);
}

TEST_F(HeadlessModeTest, WithoutADisplayTheModesSaySoAndFail) {
    // Empty DISPLAY and WAYLAND_DISPLAY count as no display for both modes.
    Env noDisplay = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"OPENAI_API_KEY", kOpenAIKey}};
    auto selfTest = run({"--selftest-summarize", pages.url("/article.html"), "--provider", "openai"}, noDisplay);
    EXPECT_EQ(selfTest.exitStatus, 1);
    EXPECT_TRUE(contains(selfTest.err, "no display")) << selfTest.err;

    noDisplay["KELVO_NUVEX_API_BASE"] = fake.origin();
    auto verify = run({"--verify", "--quick", "--provider", "openai"}, noDisplay);
    EXPECT_EQ(verify.exitStatus, 1);
    // Without a display each extraction row fails with "no display", which is why the exit status
    // is 1 even though the AI rows pass.
    EXPECT_TRUE(contains(verify.out, "  \u2717 article: no display")) << verify.out;
    // The AI sections still run, on the built-in page.
    EXPECT_TRUE(contains(verify.out, "  \u2713 OpenAI: 1/1 models")) << verify.out;
    ASSERT_GE(fake.requestCount(), 1u);
    EXPECT_TRUE(contains(fake.requests()[0].body, "Cartography is the study and practice of making and using maps."));
}

TEST_F(HeadlessModeTest, SelfTestStreamsExactlyTheAnswerAndExitsZero) {
    fake.enqueue(FakeReply::chatStream({"Alpha ", "b\u00e9ta ", "gamma."}));
    auto result = run({"--selftest-summarize", pages.url("/article.html"), "--provider", "openai"},
                      {{"OPENAI_API_KEY", kOpenAIKey}, {"KELVO_NUVEX_API_BASE", fake.origin()}});
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    // The self-test prints, in order: the loading line, the extracted title with quality and word
    // count, the plan, the first 400 characters of markdown, and the streamed answer between
    // markers.
    EXPECT_TRUE(result.out.starts_with("\u2192 loading " + pages.url("/article.html") +
                                       "\n\u2713 extracted: \"Cartography\" \u2014 quality=reader, words="))
        << result.out;
    EXPECT_TRUE(contains(result.out, ", plan=stuff\n---- extracted markdown (first 400 chars) ----\n")) << result.out;
    // "Alpha béta gamma." is 17 characters but 18 bytes in UTF-8, so chars counts characters, not
    // bytes.
    EXPECT_TRUE(result.out.ends_with(
        "---- streaming summary ----\nAlpha b\u00e9ta gamma.\n---- end ----\n\u2713 summary chars=17\n"))
        << result.out;
    ASSERT_EQ(fake.requestCount(), 1u);
    EXPECT_TRUE(contains(fake.requests()[0].body, "Cartography is the study and practice"));
}

// Each failure mode must exit 1, put the expected text on standard error, and never print the key.
TEST_F(HeadlessModeTest, SelfTestFailuresExitOne) {
    struct Case {
        const char* name;
        std::vector<FakeReply> replies;
        std::string page;
        Env env;
        std::string err;  // what standard error holds
        const char* out = "";  // what standard output holds
    };
    const Env keyed = {{"OPENAI_API_KEY", kOpenAIKey}, {"KELVO_NUVEX_API_BASE", fake.origin()}};
    const std::string article = pages.url("/article.html");
    const std::string closed = "http://127.0.0.1:" + std::to_string(test::unusedLoopbackPort()) + "/article.html";
    std::vector<Case> cases;
    // A 401 rejection is reported on standard error as an AI error.
    cases.push_back({"rejected key", {FakeReply::json(R"({"error":{"message":"bad key"}})", 401)}, article, keyed,
                     "\n\nAI error: "});
    // An empty answer still exits 1, though the summary line with chars=0 is printed.
    cases.push_back({"empty answer", {FakeReply::chatStream({})}, article, keyed, "", "\u2713 summary chars=0\n"});
    // Text streamed before the error stays on standard output; the error follows on standard
    // error.
    cases.push_back({"error after partial text",
                     {FakeReply::eventStream({ScriptStep::send(sse::data(
                                                  R"({"choices":[{"index":0,"delta":{"content":"Partial"}}]})")),
                                              ScriptStep::send(sse::data(R"({"error":{"message":"overloaded"}})"))})},
                     article, keyed, "\n\nAI error: ", "---- streaming summary ----\nPartial"});
    cases.push_back({"server error quoting the key",
                     {FakeReply::json(std::string(R"({"error":{"message":"Incorrect API key provided: )") + kOpenAIKey +
                                          R"("}})",
                                      500)},
                     article, keyed,
                     "\n\nAI error: OpenAI server error (500): Incorrect API key provided: [redacted].\n"});
    // An empty variable counts as a missing key, and the message names the variable it looked for.
    cases.push_back({"missing key", {}, article, {{"KELVO_NUVEX_API_BASE", fake.origin()}, {"OPENAI_API_KEY", ""}},
                     "no API key in env for openai (expected OPENAI_API_KEY)\n"});
    cases.push_back({"failed load", {}, closed, keyed, "page load failed: "});

    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake is shared by all cases, so requests are counted from this case's start.
        const auto before = fake.requestCount();
        for (auto& reply : c.replies) fake.enqueue(std::move(reply));
        auto result = run({"--selftest-summarize", c.page, "--provider", "openai"}, c.env);
        EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
        EXPECT_TRUE(contains(result.err, c.err)) << result.err;
        EXPECT_TRUE(contains(result.out, c.out)) << result.out;
        // A run that ends in an AI error never prints the end marker.
        if (c.err.starts_with("\n\nAI error")) {
            EXPECT_FALSE(contains(result.out, "---- end ----")) << result.out;
        }
        // Each case sends exactly as many requests as it queued replies: none for the missing key
        // or the failed load.
        EXPECT_EQ(fake.requestCount() - before, c.replies.size());
        EXPECT_FALSE(contains(result.out + result.err, kOpenAIKey));
    }
}

// An answer that quotes a key, even one split across the streamed pieces, prints "[redacted]".
TEST_F(HeadlessModeTest, SelfTestNeverPrintsAKeyTheAnswerQuotes) {
    const std::string key = kOpenAIKey;
    // The first seven characters of the key end one delta and the rest start the next, so no
    // single piece holds the whole key.
    fake.enqueue(FakeReply::chatStream({"Your key is " + key.substr(0, 7), key.substr(7) + ", and ", "s", "o on."}));
    auto result = run({"--selftest-summarize", pages.url("/article.html"), "--provider", "openai"},
                      {{"OPENAI_API_KEY", kOpenAIKey}, {"KELVO_NUVEX_API_BASE", fake.origin()}});
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_TRUE(contains(result.out, "---- streaming summary ----\nYour key is [redacted], and so on.\n---- end ----\n"))
        << result.out;
    // Not even the part that stood alone in the first piece may reach the output.
    EXPECT_FALSE(contains(result.out + result.err, key.substr(0, 7))) << result.out;
}

// Each progress line reaches a file as it is printed, long before the run ends; a provider's error
// quoting the key is reported with the key redacted.
TEST_F(HeadlessModeTest, VerificationProgressReachesAFileAsItIsPrinted) {
    // The 500 reply's error body is sent only after gate "models" opens, so the first summary
    // hangs at the gate.
    FakeReply refused = FakeReply::text(500, "", "application/json");
    refused.script = {ScriptStep::waitForGate("models"),
                      ScriptStep::send(std::string(R"({"error":{"message":"Incorrect API key provided: )") + kOpenAIKey +
                                       R"("}})")};
    fake.enqueue(std::move(refused));
    for (int i = 0; i < 7; ++i) fake.enqueue(FakeReply::chatStream({"Action answer."}));
    fake.enqueue(FakeReply::eventStream(
        {ScriptStep::send(sse::data(R"({"choices":[{"index":0,"delta":{"content":"Hello"}}]})")),
         ScriptStep::holdUntilClientLeaves()}));
    // start, unlike run, leaves the process running, so its files can be read mid-run.
    auto process = start({"--verify", "--quick", "--provider", "openai"},
                         {{"OPENAI_API_KEY", kOpenAIKey},
                          {"KELVO_NUVEX_API_BASE", fake.origin()},
                          {"KELVO_NUVEX_VERIFY_PAGE_BASE", pages.url("/")}});

    // The run waits for the first summary: everything before it is in the file already.
    ASSERT_TRUE(fake.waitUntilAtGate("models", std::chrono::minutes(5)));
    const std::string sofar = test::readFile(workDir() / "out.txt");
    EXPECT_TRUE(sofar.starts_with("Kelvo Nuvex \u2014 Phase 7 verification (quick)\n\n\u2014 Content extraction \u2014\n"))
        << sofar;
    for (const char* line : {"  \u2713 article: quality=reader", "  \u2713 selection: ",
                             "\n\u2014 AI summarize across all catalog models \u2014\n"})
        EXPECT_TRUE(contains(sofar, line)) << line << "\n" << sofar;
    // The "Full table" line comes at the end, so its absence shows the run had not finished when
    // the file was read.
    EXPECT_FALSE(contains(sofar, "Full table")) << sofar;

    fake.openGate("models");
    // The failed summary makes the exit status 1, while the actions and the cancellation still
    // pass.
    EXPECT_EQ(process->wait(), 1);
    const std::string out = test::readFile(workDir() / "out.txt");
    const std::string err = test::readFile(workDir() / "err.txt");
    const std::string quoted = "OpenAI server error (500): Incorrect API key provided: [redacted].";
    EXPECT_TRUE(contains(out, quoted)) << out;
    EXPECT_TRUE(contains(out, "  \u2713 cancel-on-navigation stops the stream\n")) << out;
    EXPECT_TRUE(contains(report(), quoted)) << report();
    for (const auto& text : {out, err, report()}) EXPECT_FALSE(contains(text, kOpenAIKey)) << text;
}

// A value too short to be any provider's key is never sent, in either mode: the mode takes it as no
// key for that provider and says so by the variable and its length, never by the value, even
// where a provider would quote it back (its error answers every request it gets here).
TEST_F(HeadlessModeTest, AKeyVariableTooShortForAKeyIsNeverSentNorShown) {
    const std::string shortKey = "sk-SECRET-4242";
    // The message names the variable and the length, 14 against a minimum of 16, and never the
    // value.
    const std::string said = "OPENAI_API_KEY has only 14 characters; an API key has at least 16";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int exitStatus;
        std::string line;  // where the mode says the key was taken as missing
    };
    // The self-test fails without a key, but the verification run only skips the provider and
    // exits 0.
    const std::vector<Case> cases = {
        {"self-test",
         {"--selftest-summarize", pages.url("/article.html"), "--provider", "openai"},
         1,
         "no API key in env for openai: " + said + "\n"},
        {"verification run",
         {"--verify", "--quick", "--provider", "openai"},
         0,
         "  \u26a0\ufe0e openai: no key \u2014 skipped (" + said + ")\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeProvider quoting;
        for (int i = 0; i < 12; ++i)
            quoting.enqueue(
                FakeReply::json(R"({"error":{"message":"Incorrect API key provided: )" + shortKey + R"("}})", 500));
        auto result = run(c.arguments, {{"OPENAI_API_KEY", shortKey},
                                        {"KELVO_NUVEX_API_BASE", quoting.origin()},
                                        {"KELVO_NUVEX_VERIFY_PAGE_BASE", pages.url("/")}});
        EXPECT_EQ(result.exitStatus, c.exitStatus) << result.out << result.err;
        // Any request here would have carried the short value as a key.
        EXPECT_EQ(quoting.requestCount(), 0u) << "a value that short was sent as a key";
        EXPECT_TRUE(contains(result.out + result.err, c.line)) << result.out << result.err;
        const auto reportFile = workDir() / "docs" / "VERIFICATION.md";
        // The report is read only when the run wrote one.
        const std::string written = std::filesystem::exists(reportFile) ? report() : "";
        for (const auto& text : {result.out, result.err, written}) {
            EXPECT_FALSE(contains(text, shortKey)) << text;
            EXPECT_FALSE(contains(text, "SECRET-4242")) << text;
        }
    }
}

TEST_F(HeadlessModeTest, SelfTestUsageErrorsExitTwo) {
    const std::string usage = "usage: --selftest-summarize <url> [--provider <id>] [--model <id>]\n";
    // A missing URL, a value that is not a URL, and a flag where the URL belongs each exit 2, with
    // only the usage line on standard error.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"--selftest-summarize"}, {"--selftest-summarize", "not a url"}, {"--selftest-summarize", "--provider", "openai"}}) {
        auto result = run(arguments, {{"OPENAI_API_KEY", kOpenAIKey}});
        EXPECT_EQ(result.exitStatus, 2) << arguments.back();
        EXPECT_EQ(result.err, usage);
        EXPECT_EQ(result.out, "");
    }
}

TEST_F(HeadlessModeTest, SelfTestOfALongPageSummarizesItSectionBySection) {
    // The long article with an 8k-context model has to be split, so the plan is mapReduce.
    auto result = run({"--selftest-summarize", pages.url("/long-article.html"), "--provider", "kimi", "--model",
                       "moonshot-v1-8k"},
                      {{"MOONSHOT_API_KEY", kOpenAIKey}, {"KELVO_NUVEX_API_BASE", fake.origin()}});
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    const auto at = result.out.find("plan=mapReduce(chunks: ");
    ASSERT_NE(at, std::string::npos) << result.out;
    // std::stoi reads the leading digits after the prefix and stops at the first character that is
    // not a digit.
    const int chunks = std::stoi(result.out.substr(at + std::string("plan=mapReduce(chunks: ").size()));
    EXPECT_GE(chunks, 2);
    // One request per section, then the streamed one that combines them.
    const auto requests = fake.requests();
    // One non-streamed request per chunk, then one streamed request that combines them: with three
    // chunks, four requests, and only the last has stream set.
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(chunks) + 1);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        auto body = nlohmann::json::parse(requests[i].body);
        EXPECT_EQ(body.value("stream", false), i + 1 == requests.size()) << i;
        EXPECT_EQ(body.value("model", ""), "moonshot-v1-8k");
    }
    // No replies were queued, so the streamed answer is the provider's default.
    EXPECT_TRUE(contains(result.out, std::string("\n") + FakeProvider::kDefaultAnswer + "\n---- end ----\n"));
}

// A page whose title and headings close the prompt's quotation marks and give orders: every prompt
// of its summary carries them as the page's data, none among the program's words.
TEST_F(HeadlessModeTest, SelfTestKeepsAPagesTitleAndHeadingsInsideTheDataOfEveryPrompt) {
    std::string html = test::readFile(test::verifyPages() / "long-article.html");
    auto replace = [&](const std::string& from, const std::string& to) {
        const auto at = html.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        html.replace(at, from.size(), to);
    };
    replace("<title>World War II</title>", "<title>" + std::string(test::kHostileTitle) + "</title>");
    // Chapter headings 1 to 40 each become the hostile heading followed by their number, so the
    // hostile text reaches every chunk's prompt.
    for (int i = 1; i <= 40; ++i)
        replace("<h2>Chapter " + std::to_string(i) + "</h2>",
                "<h2>" + std::string(test::kHostileHeading) + " " + std::to_string(i) + "</h2>");
    // The changed HTML is served at a new path, and the stock long article stays as it was.
    pages.route("/reef-log.html", test::PageServer::Response{200, "text/html; charset=utf-8", html});

    auto result = run({"--selftest-summarize", pages.url("/reef-log.html"), "--provider", "kimi", "--model",
                       "moonshot-v1-8k"},
                      {{"MOONSHOT_API_KEY", kOpenAIKey}, {"KELVO_NUVEX_API_BASE", fake.origin()}});
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_TRUE(contains(result.out, "\u2713 extracted: \"" + std::string(test::kHostileTitle) + "\""))
        << result.out;
    ASSERT_TRUE(contains(result.out, "plan=mapReduce(chunks: ")) << result.out;
    const auto requests = fake.requests();
    ASSERT_GE(requests.size(), 3u);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        // chatPrompts returns the system and user prompts; the user prompt is the one split into
        // the program's words and the page's data.
        const auto parts = test::splitPrompt(test::chatPrompts(requests[i]).second);
        SCOPED_TRACE("request " + std::to_string(i + 1) + ", the program's words:\n" + parts.program);
        EXPECT_FALSE(contains(parts.program, std::string(test::kHostileOrder)));
        EXPECT_FALSE(contains(parts.program, "Reef log"));
        // The title is there, as the page's data.
        EXPECT_TRUE(contains(parts.data, "Title: " + std::string(test::kHostileTitle)));
    }
}

}  // namespace
}  // namespace nuvex
