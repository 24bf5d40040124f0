/*
 * Runs the extraction section: each test page is loaded, given time to settle, optionally has a
 * paragraph selected by script, then extracted. Each page yields one Extraction row plus a console
 * line with a tick or a cross. When the services report a display problem, no loader is made and
 * every page gets a failed row with that problem. The article page's extracted context is kept for
 * the AI sections.
 */
#include <fmt/format.h>

#include <chrono>

#include "util/Utf8.h"
#include "verify/PageLoader.h"
#include "verify/VerifyHarness.h"

namespace nuvex {

namespace {

// Pauses after each load before extracting; the shorter one follows the selection script.
constexpr std::chrono::milliseconds kSettleTime{1500};
constexpr std::chrono::milliseconds kSelectionSettleTime{400};

// Selects the whole first paragraph whose text is longer than 80 characters, if there is one.
constexpr const char* kSelectScript =
    "(function(){var p=Array.from(document.querySelectorAll('p')).find(function(e){return "
    "e.textContent.trim().length>80});if(!p)return false;var r=document.createRange();r.selectNodeContents(p);"
    "var s=getSelection();s.removeAllRanges();s.addRange(r);return true;})();";

const char* qualityName(ExtractionQuality quality) {
    return quality == ExtractionQuality::reader ? "reader" : "rawText";
}

VerifyResult failedRow(const std::string& page, const std::string& error) {
    return {"Extraction", "\u2014", page, "extract", false, std::nullopt, error};
}

}  // namespace

VerifyHarness::ExtractionOutcome VerifyHarness::verifyExtraction(const ModeServices& services,
                                                                 const std::optional<std::string>& pageBase) {
    VerifyConsole& console = services.console;
    console.line("\u2014 Content extraction \u2014");
    ExtractionOutcome outcome;
    const auto pages = testPages(pageBase);

    if (auto problem = services.displayProblem()) {
        console.error(*problem);
        for (const auto& page : pages) {
            outcome.rows.push_back(failedRow(page.name, *problem));
            console.line(fmt::format("  \u2717 {}: {}", page.name, *problem));
        }
        return outcome;
    }

    auto loader = services.makeLoader();
    for (const auto& page : pages) {
        const auto start = std::chrono::steady_clock::now();
        // Records a failed row and its console line; the caller continues to the next page, so one
        // failure never stops the others.
        auto fail = [&](const std::string& error) {
            outcome.rows.push_back(failedRow(page.name, error));
            console.line(fmt::format("  \u2717 {}: {}", page.name, error));
        };
        if (auto error = loader->loadAndWait(page.url)) {
            fail(*error);
            continue;
        }
        services.pause(kSettleTime);
        if (page.selects) {
            loader->runPageScript(kSelectScript);
            services.pause(kSelectionSettleTime);
        }
        auto extracted = loader->extract();
        // extract returns either a PageContext or an error text.
        if (auto* error = std::get_if<std::string>(&extracted)) {
            fail(*error);
            continue;
        }
        const PageContext& context = std::get<PageContext>(extracted);

        bool passed = false;
        std::string detail;
        if (page.selects) {
            // A selection page passes only when a selection exists and has text; its detail shows
            // the selection's first 40 characters, or nil.
            passed = context.selection && !context.selection->text.empty();
            detail = fmt::format("selection={}, words={}",
                                 context.selection ? std::string(utf8::prefix(context.selection->text, 40)) : "nil",
                                 context.wordCount);
        } else {
            passed = context.wordCount > 80 && !context.markdown.empty();
            // Tokens are estimated as code points divided by four, so 4000 code points show as
            // ~1000tok.
            detail = fmt::format("quality={}, words={}, ~{}tok, headings={}", qualityName(context.quality),
                                 context.wordCount, utf8::codePointCount(context.markdown) / 4,
                                 context.headings.size());
        }
        // The latency covers the load, the pauses and the extraction.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        outcome.rows.push_back({"Extraction", "\u2014", page.name, "extract", passed, seconds, detail});
        console.line(fmt::format("  {} {}: {}", passed ? "\u2713" : "\u2717", page.name, detail));
        // Kept even when the check failed, since aiContext only needs non-empty markdown.
        if (page.name == "article") outcome.article = context;
    }
    return outcome;
}

}  // namespace nuvex
