/*
 * Small helpers the command-line modes share: argument lookup, a white-space test and a
 * loopback-URL check, plus the real ModeServices defaults and the start-up notice of test seams.
 * announceTestSeams reads the provider base and, unless told to ignore it, the page base through
 * the services' environment lookup. It prints each notice or warning once on the console and hands
 * the accepted notices back for the report.
 */
#include "verify/ModeSupport.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "providers/ProviderEndpoints.h"
#include "verify/PageLoader.h"

namespace nuvex {

std::optional<std::string> valueAfter(const std::string& flag, const std::vector<std::string>& arguments) {
    auto found = std::find(arguments.begin(), arguments.end(), flag);
    // Only the first occurrence counts: for {"--model", "a", "--model", "b"} the value is "a", and
    // a flag in last place gives nothing.
    if (found == arguments.end() || std::next(found) == arguments.end()) return std::nullopt;
    return *std::next(found);
}

bool hasVisibleText(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Only these six ASCII white-space characters are skipped; any other byte, including
        // non-ASCII ones, counts as visible.
        return c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f';
    });
}

bool isLoopbackHttpURL(const std::string& url) {
    constexpr std::string_view scheme = "http://";
    if (!url.starts_with(scheme)) return false;
    auto end = url.find_first_of("/?#", scheme.size());
    auto origin = url.substr(0, end);
    return rebasedOntoLoopback("https://example.invalid", origin).has_value();
}

ModeServices::ModeServices(VerifyConsole& console)
    : console(console),
      displayProblem([] { return prepareOffscreenDisplay(); }),
      makeLoader([] { return makeDefaultPageLoader(); }) {}

VerifyConsole processConsole() {
    return VerifyConsole(std::cout, std::cerr, KeyRedactor::fromEnvironment(&KeyVariables::processEnvironment));
}

TestSeams announceTestSeams(const ModeServices& services, PageSeam pages) {
    TestSeams seams;
    if (auto apiBase = services.environment(kApiBaseVariable); apiBase && !apiBase->empty()) {
        const bool usable = rebasedOntoLoopback("https://example.invalid", *apiBase).has_value();
        const std::string notice = std::string(kApiBaseVariable) + " is in effect: every provider request goes to " +
                                   *apiBase + ", not to the live providers.";
        // Comparing with getenv tells a lookup that reads the real process environment apart from
        // a replaced one; only the replaced case prints its notice or warning through the console
        // here.
        const char* real = std::getenv(kApiBaseVariable);
        if (real && *apiBase == real) {
            // The provider clients say this once per process themselves; saying it now keeps it at
            // the top of the output instead of between the results.
            services.console.errorText("");
            providerBaseURL(ProviderID::openai);
        } else {
            services.console.error(usable ? notice
                                          : "Warning: ignoring " + std::string(kApiBaseVariable) + "=" + *apiBase +
                                                ": it must be an http URL on a loopback address.");
        }
        // An unusable base gets its warning above but adds nothing to the notices returned for the
        // report.
        if (usable) seams.notices.push_back(notice);
    }
    if (pages == PageSeam::ignore) return seams;
    if (auto pageBase = services.environment(kVerifyPageBaseVariable); pageBase && !pageBase->empty()) {
        if (isLoopbackHttpURL(*pageBase)) {
            std::string notice = std::string(kVerifyPageBaseVariable) + " is in effect: the test pages come from " +
                                 *pageBase + ", not from the live web.";
            services.console.error(notice);
            seams.notices.push_back(notice);
            seams.pageBase = *pageBase;
        } else {
            services.console.error("Warning: ignoring " + std::string(kVerifyPageBaseVariable) + "=" + *pageBase +
                                   ": it must be an http URL on a loopback address.");
        }
    }
    return seams;
}

}  // namespace nuvex
