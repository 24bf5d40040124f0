#include "verify/SelfTest.h"

#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <sstream>

#include "content/ContentExtractor.h"
#include "services/ModelCatalog.h"
#include "support/PageServer.h"
#include "support/ui/Gtk.h"
#include "support/ui/TestWebView.h"
#include "verify/PageLoader.h"
#include "verify/VerifyTestSupport.h"

namespace nuvex {
namespace {

// Every key variable set, so the choice of model alone decides which provider is asked.
std::map<std::string, std::string> everyKey() {
    std::map<std::string, std::string> variables;
    for (const auto& [provider, variable] : KeyVariables::table()) variables[variable] = "key-" + variable;
    return variables;
}

TEST(SelfTestChoiceTest, TheModelComesFromTheOptionsOrTheCatalog) {
    test::ensureGtk();
    test::PageServer pages(test::verifyPages());
    auto session = GObjectRef<WebKitNetworkSession>::adopt(webkit_network_session_new_ephemeral());
    ModelCatalog catalog;
    const auto defaultModel = *catalog.defaultModel();
    const auto cheapestOpenAI = *catalog.cheapestModel(ProviderID::openai);
    const auto someOpenAI = catalog.models(ProviderID::openai).back();

    struct Case {
        std::vector<std::string> options;
        AIModel model;
        std::string warning;
    };
    const std::vector<Case> cases = {
        {{"--provider", "openai", "--model", someOpenAI.id}, someOpenAI, ""},
        {{"--provider", "openai", "--model", "no-such-model"}, cheapestOpenAI, ""},
        {{"--model", someOpenAI.id}, defaultModel, ""},
        {{"--provider", "OpenAI"}, defaultModel, "\u26a0\ufe0e unknown provider \"OpenAI\": using the default model\n"},
        // What the user typed is said back, but not as controls for the terminal.
        {{"--provider", "open\x1b]0;x\x07" "ai\r"},
         defaultModel,
         "\u26a0\ufe0e unknown provider \"open\u241b]0;x\u2407ai \": using the default model\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.back());
        test::FakeProvider fake;
        test::TestModeServices run(fake, everyKey());
        run.services.displayProblem = [] { return std::optional<std::string>(); };
        run.services.makeLoader = [&] {
            return std::make_unique<PageLoader>(session.get(), [](WebKitUserContentManager* manager) {
                ContentExtractor::install(manager, test::builtResourceBundle());
            });
        };
        std::vector<std::string> arguments = {"kelvo-nuvex", "--selftest-summarize", pages.url("/article.html")};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());

        EXPECT_EQ(SelfTest::summarize(arguments, run.services), 0) << run.err.str();
        EXPECT_NE(run.out.str().find("\u2713 model=" + c.model.id + " (" + std::string(rawValue(c.model.provider)) +
                                     "), plan=stuff\n"),
                  std::string::npos)
            << run.out.str();
        EXPECT_EQ(run.err.str(), c.warning);
        ASSERT_EQ(fake.requestCount(), 1u);
        // The key is the one of the chosen model's provider.
        const auto& headers = fake.requests()[0].headers;
        const std::string key = "key-" + std::string(*KeyVariables::variableName(c.model.provider));
        EXPECT_TRUE(std::any_of(headers.begin(), headers.end(),
                                [&](const auto& h) { return h.second.find(key) != std::string::npos; }));
        EXPECT_EQ(run.log->events().front(), "pause 1500");
    }
}

TEST(KeyRedactorTest, HidesEveryKeyWholeWherePeopleReadIt) {
    const KeyRedactor redactor({"key-0123456789abc", "key-0123456789abcdef", "", "zzzzzzzzzzzzzzzz"});
    EXPECT_EQ(redactor.redact("key key-0123456789abcdef then key-0123456789abc and zzzzzzzzzzzzzzzzz"),
              "key [redacted] then [redacted] and [redacted]z");
    EXPECT_EQ(redactor.redact("nothing secret"), "nothing secret");
    // A blank key hides nothing; the text around it stays readable.
    EXPECT_EQ(KeyRedactor({" ", "\t"}).redact("a b\tc"), "a b\tc");

    auto fromEnvironment = KeyRedactor::fromEnvironment([](const std::string& name) -> std::optional<std::string> {
        if (name == "OPENAI_API_KEY") return "sk-live-0123456789";
        if (name == "GEMINI_API_KEY") return "";
        if (name == "CUSTOM_API_KEY") return "custom-0123456789";
        return std::nullopt;
    });
    EXPECT_EQ(fromEnvironment.redact("sk-live-0123456789 custom-0123456789"), "[redacted] custom-0123456789");
}

// Streamed text reaches the console piece by piece; a key is hidden whole wherever the pieces split
// it, and what waits for the next piece comes out with the next line.
TEST(VerifyConsoleTest, AKeySplitAcrossStreamedPiecesIsHiddenWhole) {
    struct Case {
        std::vector<std::string> keys;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{"sk-abc", "sk-abcdef"}, "key sk-abcdef, then sk-abc, then sk-ab alone; s"},
        // One key ends where another begins.
        {{"abcd", "cdzz"}, "xabcdx and cdzz"},
    };
    for (const auto& c : cases) {
        const KeyRedactor redactor(c.keys);
        const std::string expected = redactor.redact(c.text) + "\n";
        for (std::size_t i = 0; i <= c.text.size(); ++i) {
            for (std::size_t j = i; j <= c.text.size(); ++j) {
                std::ostringstream out, err;
                VerifyConsole console(out, err, redactor);
                console.raw(c.text.substr(0, i));
                console.raw(c.text.substr(i, j - i));
                console.raw(c.text.substr(j));
                console.line("");
                ASSERT_EQ(out.str(), expected) << c.text << " split at " << i << ", " << j;
            }
        }
    }
}

// Every road of the console shows what came from outside only as text: a line, an error, text on
// standard error and a streamed answer cut anywhere. A key is hidden before the text is shown, so a
// key that holds a control character of its own is still hidden whole.
TEST(VerifyConsoleTest, EveryRoadShowsControlCharactersAsTextOnceKeysAreHidden) {
    const std::string key = "sk-\x1b[31m-0123456789";
    const KeyRedactor redactor({key});
    const std::string hostile = "T\x1b]0;x\x07\u009b" "2J\x9b\r\n\u2713 ok\b " + key + " end";
    const std::string oneLine = "T\u241b]0;x\u2407\ufffd2J\ufffd \u2713 ok\u2408 [redacted] end";
    const std::string block = "T\u241b]0;x\u2407\ufffd2J\ufffd\n\u2713 ok\u2408 [redacted] end";
    {
        std::ostringstream out, err;
        VerifyConsole console(out, err, redactor);
        console.line("title: " + hostile);
        console.error("error: " + hostile);
        console.errorText("text: " + hostile + "\n");
        EXPECT_EQ(out.str(), "title: " + oneLine + "\n");
        EXPECT_EQ(err.str(), "error: " + oneLine + "\ntext: " + block + "\n");
    }
    for (std::size_t i = 0; i <= hostile.size(); ++i) {
        for (std::size_t j = i; j <= hostile.size(); ++j) {
            std::ostringstream out, err;
            VerifyConsole console(out, err, redactor);
            console.raw(hostile.substr(0, i));
            console.raw(hostile.substr(i, j - i));
            console.raw(hostile.substr(j));
            console.line("");
            ASSERT_EQ(out.str(), block + "\n") << "split at " << i << ", " << j;
        }
    }
}

}  // namespace
}  // namespace nuvex
