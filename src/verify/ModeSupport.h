#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/AIService.h"
#include "verify/KeyVariables.h"
#include "verify/MainContextWait.h"
#include "verify/VerifyConsole.h"

namespace nuvex {

class PageLoader;

// Loopback address for the verification run's test pages (each is this + its name + ".html").
inline constexpr const char* kVerifyPageBaseVariable = "KELVO_NUVEX_VERIFY_PAGE_BASE";

// The argument that follows the first `flag` (exact match), whatever it is; none when the flag is
// absent or last.
std::optional<std::string> valueAfter(const std::string& flag, const std::vector<std::string>& arguments);

// An answer counts only when something other than white space and line breaks came back.
bool hasVisibleText(std::string_view text);

// True when `url` is an http URL on a loopback host (localhost, 127.x.x.x, [::1]).
bool isLoopbackHttpURL(const std::string& url);

// What a command-line mode reaches outside itself. Tests replace the parts they control; the
// defaults are the real process environment, console, waits, provider clients and web views.
struct ModeServices {
    // The real process behind `console`: the process environment, GTK and the default profile's
    // web views.
    explicit ModeServices(VerifyConsole& console);

    VerifyConsole& console;
    EnvironmentLookup environment = &KeyVariables::processEnvironment;
    Pause pause = mainContextPause();
    AIService::ClientFactory clientFactory = AIService::defaultClientFactory();
    // The reason pages cannot be loaded (no display), or nothing when they can.
    std::function<std::optional<std::string>()> displayProblem;
    std::function<std::unique_ptr<PageLoader>()> makeLoader;
};

// The process console with every key of the environment hidden.
VerifyConsole processConsole();

// The test seams in effect, said once on standard error; the same sentences are returned for the
// report. An unusable page base is warned about and ignored. Modes that load no test pages leave
// the page base alone.
struct TestSeams {
    std::optional<std::string> pageBase;
    std::vector<std::string> notices;
};
enum class PageSeam { read, ignore };
TestSeams announceTestSeams(const ModeServices& services, PageSeam pages = PageSeam::read);

}  // namespace nuvex
