#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ai/AIService.h"
#include "content/PageContext.h"
#include "models/ProviderID.h"
#include "services/ModelCatalog.h"
#include "services/SecureKeyStore.h"
#include "verify/KeyVariables.h"
#include "verify/ModeSupport.h"
#include "verify/VerifyResult.h"

namespace nuvex {

// The headless modes that check and feed the browser from the command line.
//
// "--verify [--quick] [--provider <id>]" checks the whole AI road without a window: extraction on
// five kinds of page, a summary from every catalog model of every provider with a key, the core AI
// actions, cancellation and privacy. It prints its progress, writes docs/VERIFICATION.md under the
// current directory and exits 0 only when every check passed. Everything runs on the main thread,
// which waits by running the main context; blocking provider calls go to worker threads.
class VerifyHarness {
public:
    using Result = VerifyResult;

    // Provider → environment variable holding its API key.
    static const std::map<ProviderID, std::string>& environmentKeys() { return KeyVariables::table(); }

    // "--load-vault": copies every API key found in the environment into the key vault at its
    // default place, keeping the keys already stored there, and prints the providers whose key it
    // stored (nothing when it stored none). A value shorter than any provider's key is refused.
    // Returns the process's exit status: 1 when a key that was found was refused or could not be
    // stored.
    static int loadVault();

    // The same, against a given vault, environment and output streams.
    static int loadVault(const SecureKeyStore& vault, const EnvironmentLookup& environment, std::ostream& out,
                         std::ostream& err);

    // "--verify" in this process, with the report in the current directory.
    static int run(const std::vector<std::string>& arguments);
    // The same with the given services, the report under `reportDirectory`.
    static int run(const std::vector<std::string>& arguments, const ModeServices& services,
                   const std::filesystem::path& reportDirectory);

    // A provider's key from the environment; none for `custom`, an unset or an empty variable, or a
    // value too short to be a key (KeyVariables::refusal says why).
    static std::optional<std::string> apiKey(ProviderID provider, const EnvironmentLookup& environment);

    // The pages the extraction section loads. With a page base, each is that base + its name +
    // ".html"; else a public page of its kind.
    struct TestPage {
        std::string name;
        std::string url;
        bool selects = false;  // select a paragraph first and check the extractor reports it
    };
    static std::vector<TestPage> testPages(const std::optional<std::string>& pageBase);
    static constexpr const char* kArticleURL = "https://en.wikipedia.org/wiki/Cartography";

    // Extraction section: rows in page order, and the "article" page's record when it was read.
    struct ExtractionOutcome {
        std::vector<Result> rows;
        std::optional<PageContext> article;
    };
    static ExtractionOutcome verifyExtraction(const ModeServices& services, const std::optional<std::string>& pageBase);

    // The page the AI sections send: the article's first 1800 characters, else a fixed short page.
    static PageContext aiContext(const std::optional<PageContext>& article);

    // Model sweep: one streamed summary per model of every keyed provider (the first model only
    // when `quick`), at most three at a time per provider; mistral and cerebras one at a time with
    // a pause after each.
    static std::vector<Result> verifyModels(const ModelCatalog& catalog, const PageContext& context, bool quick,
                                            std::optional<ProviderID> onlyProvider, const ModeServices& services);
    // One streamed summary request, as a row. Blocks; never throws. Safe on any thread.
    static Result summarizeTest(const AIModel& model, const PageContext& context, const std::string& key,
                                const AIService::ClientFactory& clients);

    // Action matrix: the prompts of the core AI actions, once each, on one keyed provider.
    static std::vector<Result> verifyActions(const ModelCatalog& catalog, const PageContext& context,
                                             std::optional<ProviderID> onlyProvider, const ModeServices& services);

    // Cancellation and privacy checks, on the first keyed provider.
    static std::vector<Result> verifyCancellation(const ModelCatalog& catalog, const PageContext& context,
                                                  const ModeServices& services);

    // What the cancellation check sees of a running AI request.
    struct RunProbe {
        std::function<void()> start;
        std::function<void()> cancel;
        std::function<bool()> isStreaming;
        std::function<std::size_t()> outputSize;
        // The request's error, once it has failed.
        std::function<std::optional<std::string>()> error;
    };
    static constexpr std::chrono::milliseconds kCancelAfter{300};
    static constexpr std::chrono::milliseconds kCancelSettle{400};
    // Starts, cancels after kCancelAfter and passes only when the request was still under way at
    // the cancel and, kCancelSettle later, is no longer streaming and its output has not grown since.
    static Result cancelCheck(const RunProbe& probe, const Pause& pause);
};

}  // namespace nuvex
