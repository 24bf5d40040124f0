/*
 * Runs the self-test summary mode: check the URL, pick a model, find its key in the environment,
 * load and extract the page off screen, then stream one summarize request to the console. Each
 * step that fails prints its reason and returns 1; a bad or missing URL returns 2 before anything
 * else is tried. The one-argument overload builds real services on the process console; the other
 * takes services that tests replace.
 */
#include "verify/SelfTest.h"

#include <fmt/format.h>
#include <glib.h>

#include "ai/Summarizer.h"
#include "services/ModelCatalog.h"
#include "util/Utf8.h"
#include "verify/PageLoader.h"

namespace nuvex {

namespace {

// How long the loaded page is left to run its scripts before extraction; it is spent through
// services.pause, so tests can record it instead.
constexpr std::chrono::milliseconds kSettleTime{1500};

bool isAbsoluteURL(const std::string& text) {
    // Any string that GLib's parser accepts as an absolute URI passes, not only http ones.
    return g_uri_is_valid(text.c_str(), G_URI_FLAGS_NONE, nullptr);
}

// The model named on the command line, else the provider's cheapest, else the catalog's default.
std::optional<AIModel> chooseModel(const ModelCatalog& catalog, const std::vector<std::string>& arguments,
                                   VerifyConsole& console) {
    // --model counts only alongside a known --provider. A model id the catalog lacks for that
    // provider falls back to the provider's cheapest model, and a provider with no cheapest model
    // falls through to the default.
    if (auto providerText = valueAfter("--provider", arguments)) {
        if (auto provider = providerFromRawValue(*providerText)) {
            if (auto id = valueAfter("--model", arguments)) {
                if (auto model = catalog.model(*id, *provider)) return model;
            }
            if (auto model = catalog.cheapestModel(*provider)) return model;
        } else {
            console.error(fmt::format("\u26a0\ufe0e unknown provider \"{}\": using the default model", *providerText));
        }
    }
    return catalog.defaultModel();
}

}  // namespace

int SelfTest::summarize(const std::vector<std::string>& arguments) {
    auto console = processConsole();
    return summarize(arguments, ModeServices(console));
}

int SelfTest::summarize(const std::vector<std::string>& arguments, const ModeServices& services) {
    VerifyConsole& console = services.console;
    auto url = valueAfter("--selftest-summarize", arguments);
    if (!url || !isAbsoluteURL(*url)) {
        console.error(kUsage);
        return 2;
    }

    ModelCatalog catalog;
    auto model = chooseModel(catalog, arguments, console);
    if (!model) {
        console.error("no model available in catalog");
        return 1;
    }
    // A value too short to be a key is never sent: it is said by its variable and length instead.
    auto key = KeyVariables::usableKey(model->provider, services.environment);
    if (!key) {
        auto variable = KeyVariables::variableName(model->provider);
        // With no usable key, a refusal text explains why the value was rejected; without one, the
        // error names the expected variable.
        if (auto refusal = KeyVariables::refusal(model->provider, services.environment))
            console.error(fmt::format("no API key in env for {}: {}", rawValue(model->provider), *refusal));
        else
            console.error(fmt::format("no API key in env for {} (expected {})", rawValue(model->provider),
                                      variable ? std::string(*variable) : std::string("no variable")));
        return 1;
    }
    // Only the provider base is announced: this mode loads the URL it was given, not the test
    // pages.
    announceTestSeams(services, PageSeam::ignore);

    console.line("\u2192 loading " + *url);
    if (auto problem = services.displayProblem()) {
        console.error("page load failed: " + *problem);
        return 1;
    }
    auto loader = services.makeLoader();
    if (auto error = loader->loadAndWait(*url)) {
        console.error("page load failed: " + *error);
        return 1;
    }
    services.pause(kSettleTime);
    auto extracted = loader->extract();
    if (auto* error = std::get_if<std::string>(&extracted)) {
        console.error("extraction failed: " + *error);
        return 1;
    }
    const PageContext& page = std::get<PageContext>(extracted);

    // The token figure is code points divided by four, rounded down: 4003 code points show as
    // ~1000 tokens.
    console.line(fmt::format(
        "\u2713 extracted: \"{}\" \u2014 quality={}, words={}, ~{} tokens, headings={}, truncated={}", page.title,
        page.quality == ExtractionQuality::reader ? "reader" : "rawText", page.wordCount,
        utf8::codePointCount(page.markdown) / 4, page.headings.size(), page.truncated ? "true" : "false"));
    console.line(fmt::format("\u2713 model={} ({}), plan={}", model->id, rawValue(model->provider),
                             Summarizer::plan(page, *model).description()));
    console.line("---- extracted markdown (first 400 chars) ----");
    console.block(utf8::prefix(page.markdown, 400));
    console.line("---- streaming summary ----");

    AIService service(services.clientFactory);
    sigc::connection streamed =
        service.signalOutputAppended().connect([&](const std::string& text) { console.raw(text); });
    // run() starts the stream and returns. The loop below turns the main context in one-hour
    // rounds until the stream ends, and text reaches the console meanwhile through the signal
    // connected above.
    service.run(AIAction::summarize, page, *model, *key);
    while (service.isStreaming()) runMainContextUntil([&] { return !service.isStreaming(); }, std::chrono::hours(1));
    streamed.disconnect();

    // An error ends the run as a failure even when part of an answer came first.
    if (auto error = service.errorText()) {
        console.errorText("\n\n");
        console.error("AI error: " + *error);
        return 1;
    }
    console.line("");
    console.line("---- end ----");
    console.line(fmt::format("\u2713 summary chars={}", utf8::codePointCount(service.output())));
    // Exit status 0 rests only on the output being non-empty.
    return service.output().empty() ? 1 : 0;
}

}  // namespace nuvex
