// What a page or a provider writes reaches the terminal of a headless mode only as text: the real
// program runs against a loopback page and provider that send terminal control sequences (erase the
// screen, write the clipboard, ring the bell, the one-byte CSI, carriage returns, backspaces), split
// across the streamed pieces, and nothing of them reaches standard output, standard error or the
// report as a control.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "util/Utf8.h"
#include "verify/HeadlessModeTest.h"

namespace nuvex {
namespace {

using test::contains;
using test::FakeReply;
using test::HeadlessModeTest;
using test::kOpenAIKey;
using test::PageServer;
using test::ScriptStep;
namespace sse = test::sse;

// Erase the screen, write "pawned" to the clipboard (OSC 52, ended by BEL), the one-character CSI
// U+009B, a carriage return and backspaces that would write over what came before, and DEL.
const std::string kHostileJs =
    R"(var E = "\u001b"; var hostile = E + "[2J" + E + "]52;c;cGF3bmVk\u0007\u009b31m\rForged\b\b\u007f";)";

// A page whose title (by the document and by its metadata), heading and first paragraph hold the
// sequences, and whose second paragraph is long enough to be selected. It also writes them to its
// console and throws them, which the engine could pass on to the program's standard error.
std::string hostilePage() {
    return R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Reef log</title></head>
<body><article><h1 id="heading">Reef log</h1>
<p id="first">Tides.</p>
<p>The reef flat dries at low water twice a day, and the log keeps the hour of each tide with the
height of the water over the outer edge. Corals on the seaward slope grow in the light that reaches
them through clear water, and the keepers of the log note every storm that moves sand across them.</p>
<p>Each entry of the log names the keeper who wrote it, the wind and the state of the sea, and how far
the surf reached up the beach, so that a reader years later can see how the reef changed.</p>
</article>
<script>)" + kHostileJs + R"(
document.title = "Reef" + hostile + "\n\u2713 forged line log";
var meta = document.createElement("meta");
meta.setAttribute("property", "og:title");
meta.setAttribute("content", "Reef" + hostile + "\n\u2713 forged line log");
document.head.appendChild(meta);
document.getElementById("heading").textContent = "Reef" + hostile + "log";
document.getElementById("first").textContent = "Tides" + hostile + "rise twice a day over the reef flat.";
var second = document.querySelectorAll("p")[1];
second.insertBefore(document.createTextNode("Tides" + hostile + " "), second.firstChild);
console.log(hostile); console.warn(hostile); console.error(hostile);
setTimeout(function () { throw new Error(hostile); });
</script>
</body></html>)";
}

std::string chatDelta(const std::string& text) {
    nlohmann::json event = {{"choices", {{{"index", 0}, {"delta", {{"content", text}}}}}}};
    return sse::data(event.dump());
}

// An answer whose sequences are cut across its text pieces and its network writes: ESC at the end of
// one piece and its "[2J" in the next, an event cut between the two bytes of U+009B, and an event
// that carries a raw 0x9B byte, which is no UTF-8 but which some terminals read as CSI.
FakeReply hostileAnswer() {
    std::vector<ScriptStep> steps;
    steps.push_back(ScriptStep::send(chatDelta("Summary \x1b")));
    steps.push_back(ScriptStep::send(chatDelta("[2J and \x1b]52;c;cGF3bmVk")));
    const std::string cut = chatDelta("\x07 then \u009b" "31m red");
    const auto at = cut.find("\u009b") + 1;
    steps.push_back(ScriptStep::send(cut.substr(0, at)));
    steps.push_back(ScriptStep::send(cut.substr(at)));
    steps.push_back(ScriptStep::send(
        "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\" raw\x9b[1m\\rForged\\b\\b\\u007f done.\\r\\n\"}}]}"
        "\n\n"));
    steps.push_back(ScriptStep::send(chatDelta("Second\tline.")));
    steps.push_back(ScriptStep::send(sse::data(R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})")));
    steps.push_back(ScriptStep::send(sse::data("[DONE]")));
    return FakeReply::eventStream(std::move(steps));
}

// An error body that quotes the sequences, and a redirect whose address holds them and a raw 0x9B.
FakeReply hostileErrorBody() {
    return FakeReply::text(500, "Overloaded\x1b[2J\x1b]52;c;cGF3bmVk\x07\u009b" "31m\rForged\b\n", "text/plain");
}
FakeReply hostileRedirect() {
    return FakeReply::text(302, "", "text/plain")
        .withHeader("Location", "https://elsewhere.example/\x1b]0;owned\x07\x9b" "2J");
}

// The first byte of `text` that a terminal could take as a control, shown with what surrounds it:
// any C0 character but the line feed and the tab (an answer keeps both: they only move the cursor
// down or right), DEL, a C1 character, or a byte that is not part of valid UTF-8. Nothing when there
// is none.
std::optional<std::string> firstControl(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8::sequenceLength(text, i);
        const char32_t c = utf8::decodeAt(text, i);
        const bool invalid = static_cast<unsigned char>(text[i]) >= 0x80 && length == 1;
        if (invalid || (c < 0x20 && c != U'\n' && c != U'\t') || (c >= 0x7F && c <= 0x9F)) {
            const std::size_t from = i < 40 ? 0 : i - 40;
            std::string shown;
            for (unsigned char b : text.substr(from, 80)) {
                if (b < 0x20 || b >= 0x7F) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02x", b);
                    shown += hex;
                } else {
                    shown += static_cast<char>(b);
                }
            }
            return "byte " + std::to_string(i) + " in: " + shown;
        }
        i += length;
    }
    return std::nullopt;
}

TEST_F(HeadlessModeTest, SelfTestShowsWhatAPageOrAProviderSendsOnlyAsText) {
    pages.route("/reef-log.html", PageServer::Response{200, "text/html; charset=utf-8", hostilePage()});
    struct Case {
        const char* name;
        FakeReply reply;
        int exitStatus;
        std::vector<std::string> out;  // parts of standard output
        std::string err;               // a part of standard error
    };
    std::vector<Case> cases;
    cases.push_back({"an answer",
                     hostileAnswer(),
                     0,
                     {"\u2713 extracted: \"Reef\u241b[2J\u241b]52;c;cGF3bmVk\u2407\ufffd31m Forged\u2408\u2408\u2421 "
                      "\u2713 forged line log\" \u2014 quality=",
                      "---- extracted markdown (first 400 chars) ----\nTides\u241b[2J\u241b]52;c;cGF3bmVk\u2407\ufffd31m "
                      "Forged\u2408\u2408\u2421rise twice a day",
                      "---- streaming summary ----\nSummary \u241b[2J and \u241b]52;c;cGF3bmVk\u2407 then \ufffd31m red "
                      "raw\ufffd[1m\u240dForged\u2408\u2408\u2421 done.\nSecond\tline.\n---- end ----\n"},
                     ""});
    cases.push_back({"an error that quotes the body",
                     hostileErrorBody(),
                     1,
                     {"---- streaming summary ----\n"},
                     "\n\nAI error: OpenAI server error (500): Overloaded\u241b[2J\u241b]52;c;cGF3bmVk\u2407\ufffd31m "
                     "Forged\u2408 .\n"});
    cases.push_back({"a redirect",
                     hostileRedirect(),
                     1,
                     {"---- streaming summary ----\n"},
                     "\n\nAI error: OpenAI answered with a redirect (302) to "
                     "https://elsewhere.example/\u241b]0;owned\u2407\ufffd2J, which is not followed.\n"});

    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.enqueue(std::move(c.reply));
        auto result = run({"--selftest-summarize", pages.url("/reef-log.html"), "--provider", "openai"},
                          {{"OPENAI_API_KEY", kOpenAIKey}, {"KELVO_NUVEX_API_BASE", fake.origin()}});
        EXPECT_EQ(result.exitStatus, c.exitStatus) << result.out << result.err;
        EXPECT_EQ(firstControl(result.out), std::nullopt) << "standard output";
        EXPECT_EQ(firstControl(result.err), std::nullopt) << "standard error";
        for (const auto& part : c.out) EXPECT_TRUE(contains(result.out, part)) << part << "\n---\n" << result.out;
        EXPECT_TRUE(contains(result.err, c.err)) << c.err << "\n---\n" << result.err;
    }
}

TEST_F(HeadlessModeTest, VerificationShowsWhatAPageOrAProviderSendsOnlyAsText) {
    pages.route("/selection.html", PageServer::Response{200, "text/html; charset=utf-8", hostilePage()});
    fake.enqueue(hostileErrorBody());  // the model's summary
    fake.enqueue(hostileRedirect());   // the first action
    for (int i = 0; i < 6; ++i) fake.enqueue(FakeReply::chatStream({"Action answer."}));
    fake.enqueue(FakeReply::eventStream(
        {ScriptStep::send(sse::data(R"({"choices":[{"index":0,"delta":{"content":"Hello"}}]})")),
         ScriptStep::holdUntilClientLeaves()}));
    auto result = run({"--verify", "--quick", "--provider", "openai"},
                      {{"OPENAI_API_KEY", kOpenAIKey},
                       {"KELVO_NUVEX_API_BASE", fake.origin()},
                       {"KELVO_NUVEX_VERIFY_PAGE_BASE", pages.url("/")}});
    EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
    const std::string text = report();
    EXPECT_EQ(firstControl(result.out), std::nullopt) << "standard output";
    EXPECT_EQ(firstControl(result.err), std::nullopt) << "standard error";
    EXPECT_EQ(firstControl(text), std::nullopt) << "the report";

    const std::string selected = "selection=Tides\u241b[2J\u241b]52;c;cGF3bmVk\u2407\ufffd31m Forged\u2408\u2408\u2421";
    const std::string quoted = "OpenAI server error (500): Overloaded\u241b[2J\u241b]52;c;cGF3bmVk\u2407\ufffd31m Forged\u2408 .";
    const std::string redirect =
        "OpenAI answered with a redirect (302) to https://elsewhere.example/\u241b]0;owned\u2407\ufffd2J, which is not "
        "followed.";
    for (const auto& part : {"  \u2713 selection: " + selected, "  \u2717 omnibox-ask: " + redirect, "] \u2014 " + quoted})
        EXPECT_TRUE(contains(result.out, part)) << part << "\n---\n" << result.out;
    for (const auto& part : {selected, quoted, redirect})
        EXPECT_TRUE(contains(text, part)) << part << "\n---\n" << text;
}

}  // namespace
}  // namespace nuvex
