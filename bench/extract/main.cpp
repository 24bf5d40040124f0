// Extraction time of a long article in a real web view, against the floor of Readability's own
// parse() on the same page in the same view. Needs a display: run it under xvfb-run.
//
//   xvfb-run -a dbus-run-session -- build/bench/extract [runs]

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/ContentExtractor.h"
#include "support/MainLoop.h"
#include "support/PageServer.h"
#include "support/ui/TestWebView.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// Takes the values by copy and sorts them; an odd count gives the middle value, and an even count
// averages the two middle ones, so {3, 1, 2, 4} sorts to {1, 2, 3, 4} and gives (2 + 3) / 2 = 2.5.
// Callers pass at least one value, because runs is at least 1.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double millisecondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace nuvex;
    // A missing argument gives 20 runs; "0", a negative number or text that atoi reads as 0 gives
    // 1 run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

    const std::string html = test::makeLongArticle(600 * 1024);
    test::PageServer server;
    server.route("/long.html", test::PageServer::Response{200, "text/html; charset=utf-8", html});
    test::TestWebView web(test::builtResourceBundle());
    if (!web.load(server.url("/long.html"))) {
        fmt::print(stderr, "the article did not load\n");
        return 1;
    }

    std::size_t markdownBytes = 0;
    bool truncated = false;
    // The callback holds its own copy of the shared result, so an outcome that arrives after
    // runUntil gives up still writes into live storage. Only a PageContext counts as a success;
    // its Markdown size and truncation flag are kept for the report.
    auto extractOnce = [&]() -> std::optional<double> {
        auto outcome = std::make_shared<std::optional<ExtractionOutcome>>();
        const auto start = SteadyClock::now();
        ContentExtractor::extract(web.view(), "auto",
                                  [outcome](ExtractionOutcome r) { *outcome = std::move(r); });
        test::runUntil([&] { return outcome->has_value(); }, std::chrono::minutes(2));
        // Elapsed time is taken right after the wait, so a run that times out still measures about
        // two minutes before it is rejected.
        const double elapsed = millisecondsSince(start);
        if (!outcome->has_value() || !std::holds_alternative<PageContext>(**outcome)) return std::nullopt;
        const auto& page = std::get<PageContext>(**outcome);
        markdownBytes = page.markdown.size();
        truncated = page.truncated;
        return elapsed;
    };
    // Readability alone, timed inside the page around parse(): the work extraction cannot avoid.
    const std::string floorScript =
        "(() => { const doc = document.cloneNode(true); const t0 = performance.now(); "
        "new Readability(doc).parse(); return performance.now() - t0; })()";
    // The script times only parse() inside the page, leaving out the clone and the evaluation
    // round trip. Its result comes back as the text of a number, which strtod reads.
    auto floorOnce = [&]() -> std::optional<double> {
        auto json = web.evaluateInWorld(floorScript, ContentExtractor::kWorldName);
        if (!json) return std::nullopt;
        return std::strtod(json->c_str(), nullptr);
    };
    // The same with the document clone that extraction also needs, timed from here as the call is.
    const std::string cloneAndParseScript =
        "(() => { new Readability(document.cloneNode(true)).parse(); return 1; })()";
    // The time is taken on this side around the whole evaluation, so it includes the clone and the
    // round trip, as the extraction time does.
    auto cloneAndParseOnce = [&]() -> std::optional<double> {
        const auto start = SteadyClock::now();
        if (!web.evaluateInWorld(cloneAndParseScript, ContentExtractor::kWorldName)) return std::nullopt;
        return millisecondsSince(start);
    };

    // These first runs are not recorded; if any of them fails, the program exits with 1 before
    // measuring.
    if (!extractOnce() || !floorOnce() || !cloneAndParseOnce()) {  // warm-up, and a check that both work
        fmt::print(stderr, "extraction or Readability failed in the view\n");
        return 1;
    }
    std::vector<double> whole;
    std::vector<double> floor;
    std::vector<double> cloneAndParse;
    for (int i = 0; i < runs; ++i) {
        whole.push_back(*extractOnce());
        floor.push_back(*floorOnce());
        cloneAndParse.push_back(*cloneAndParseOnce());
    }
    const double wholeMedian = median(whole);
    const double floorMedian = median(floor);
    // The Markdown size and truncation flag come from the last extraction that succeeded.
    fmt::print("page: {} bytes of HTML; Markdown {} bytes{}\n", html.size(), markdownBytes,
               truncated ? " (truncated)" : "");
    fmt::print("runs: {}\n", runs);
    fmt::print("whole extraction call, median: {:.1f} ms\n", wholeMedian);
    fmt::print("Readability parse() alone, median: {:.1f} ms\n", floorMedian);
    // This is the whole extraction over parse() alone: 120 ms against 40 ms prints 3.00.
    fmt::print("ratio: {:.2f}\n", wholeMedian / floorMedian);
    fmt::print("for context, clone + parse() as one script call, median: {:.1f} ms\n", median(cloneAndParse));
    return 0;
}
