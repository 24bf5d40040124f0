#include "verify/VerifyHarness.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <iostream>
#include <vector>

#include "util/Utf8.h"
#include "verify/VerifyReport.h"

namespace nuvex {

int VerifyHarness::loadVault() {
    return loadVault(SecureKeyStore(), &KeyVariables::processEnvironment, std::cout, std::cerr);
}

int VerifyHarness::loadVault(const SecureKeyStore& vault, const EnvironmentLookup& environment,
                             std::ostream& out, std::ostream& err) {
    // Through the console the other modes print with: its lines reach the terminal only as text.
    VerifyConsole console(out, err, KeyRedactor::fromEnvironment(environment));
    std::vector<std::string> stored;
    bool allStored = true;
    for (const auto& [provider, variable] : environmentKeys()) {
        auto key = KeyVariables::key(provider, environment);
        if (!key) continue;
        const std::string id(rawValue(provider));
        // A value this short is a variable cut short or a placeholder, never a key: stored, it would
        // be sent as one and hidden in every text shown. The value itself is never printed.
        if (auto refusal = KeyVariables::tooShortText(variable, *key)) {
            console.error("could not store key for " + id + ": " + *refusal);
            allStored = false;
            continue;
        }
        // A vault that exists but does not open here (damaged, unreadable, another machine's)
        // makes loadKeys throw, so it is never replaced by a vault holding only the new keys.
        try {
            auto keys = vault.loadKeys();
            keys[id] = *key;
            vault.saveKeys(keys);
            stored.push_back(id);
        } catch (const std::exception& e) {
            console.error("could not store key for " + id + ": " + e.what());
            allStored = false;
        }
    }
    // The line names only what is in the vault now; with nothing stored it would claim an update
    // that never happened.
    if (!stored.empty()) {
        std::sort(stored.begin(), stored.end());
        console.line(fmt::format("Vault updated with keys for: {}", fmt::join(stored, ", ")));
    }
    return allStored ? 0 : 1;
}

}  // namespace nuvex

namespace nuvex {

namespace {

// The provider named by "--provider"; a text that names no provider is said on standard error,
// and then every provider is tested.
std::optional<ProviderID> providerOption(const std::vector<std::string>& arguments, VerifyConsole& console) {
    auto text = valueAfter("--provider", arguments);
    if (!text) {
        if (!arguments.empty() && arguments.back() == "--provider")
            console.error("\u26a0\ufe0e --provider needs a provider id: testing every provider");
        return std::nullopt;
    }
    auto provider = providerFromRawValue(*text);
    if (!provider) console.error(fmt::format("\u26a0\ufe0e unknown provider \"{}\": testing every provider", *text));
    return provider;
}

}  // namespace

std::optional<std::string> VerifyHarness::apiKey(ProviderID provider, const EnvironmentLookup& environment) {
    return KeyVariables::usableKey(provider, environment);
}

std::vector<VerifyHarness::TestPage> VerifyHarness::testPages(const std::optional<std::string>& pageBase) {
    std::vector<TestPage> pages = {
        {"article", kArticleURL, false},
        {"docs", "https://developer.mozilla.org/en-US/docs/Web/API/Fetch_API/Using_Fetch", false},
        {"long-article", "https://en.wikipedia.org/wiki/World_War_II", false},
        {"js-app", "https://react.dev/", false},
        {"selection", "https://en.wikipedia.org/wiki/Map", true},
    };
    if (pageBase) {
        for (auto& page : pages) page.url = *pageBase + page.name + ".html";
    }
    return pages;
}

PageContext VerifyHarness::aiContext(const std::optional<PageContext>& article) {
    if (article && !article->markdown.empty())
        return PageContext::cloning(*article, std::string(utf8::prefix(article->markdown, 1800)));
    return PageContext::baked(
        "Cartography", kArticleURL,
        "# Cartography\n\nCartography is the study and practice of making and using maps. Combining science, "
        "aesthetics and technique, it builds on the premise that reality can be modeled in ways that "
        "communicate spatial information effectively.");
}

int VerifyHarness::run(const std::vector<std::string>& arguments) {
    auto console = processConsole();
    return run(arguments, ModeServices(console), std::filesystem::current_path());
}

int VerifyHarness::run(const std::vector<std::string>& arguments, const ModeServices& services,
                       const std::filesystem::path& reportDirectory) {
    VerifyConsole& console = services.console;
    const bool quick = std::find(arguments.begin(), arguments.end(), "--quick") != arguments.end();
    const auto onlyProvider = providerOption(arguments, console);
    const auto seams = announceTestSeams(services);
    ModelCatalog catalog;

    console.line(std::string("Kelvo Nuvex \u2014 Phase 7 verification") + (quick ? " (quick)" : ""));
    console.line("");

    std::vector<Result> rows;
    auto extraction = verifyExtraction(services, seams.pageBase);
    rows.insert(rows.end(), extraction.rows.begin(), extraction.rows.end());
    const PageContext context = aiContext(extraction.article);

    for (auto section : {verifyModels(catalog, context, quick, onlyProvider, services),
                         verifyActions(catalog, context, onlyProvider, services),
                         verifyCancellation(catalog, context, services)})
        rows.insert(rows.end(), section.begin(), section.end());

    VerifyReport::publish(rows, seams.notices, reportDirectory, console);
    return std::all_of(rows.begin(), rows.end(), [](const Result& r) { return r.passed; }) ? 0 : 1;
}

}  // namespace nuvex
