/*
 * Turns the page driver's JSON reply into a PageContext or a ContentExtractionError, and gives
 * each error kind its user-facing text.
 */
#include "content/ExtractionReply.h"

namespace nuvex {

std::string ContentExtractionError::description() const {
    switch (kind) {
        case Kind::scriptFailure:
            return "Couldn't read this page's content (" + detail + ").";
        case Kind::decodeFailure:
            return "Couldn't parse the extracted page content (" + detail + ").";
        case Kind::scriptsUnavailable:
            return "Content extraction scripts are missing from the app bundle.";
    }
    // Reached only for a Kind value outside the enumerators.
    return {};
}

ExtractionOutcome decodeExtractionReply(const std::optional<std::string>& reply) {
    if (!reply) return ContentExtractionError::scriptFailure("no result");
    auto parsed = json::parse(*reply);
    // Text that does not parse as JSON is reported the same way as no reply.
    if (!parsed) return ContentExtractionError::scriptFailure("no result");
    return decodeExtractionReply(*parsed);
}

ExtractionOutcome decodeExtractionReply(const json::Json& reply) {
    if (!reply.is_object()) return ContentExtractionError::scriptFailure("no result");

    auto ok = reply.find("ok");
    // Only a JSON boolean true counts; the string "true" or a missing ok falls through to the
    // error branch.
    if (ok != reply.end() && ok->is_boolean() && ok->get<bool>()) {
        auto context = reply.find("context");
        // A null context is as good as none: there is nothing to decode.
        if (context == reply.end() || context->is_null())
            return ContentExtractionError::scriptFailure("empty context");
        if (!context->is_object())
            return ContentExtractionError::decodeFailure("the page record is not an object");
        try {
            return PageContext::fromJson(*context);
        } catch (const std::exception& e) {
            return ContentExtractionError::decodeFailure(e.what());
        }
    }

    auto error = reply.find("error");
    if (error != reply.end() && error->is_string())
        return ContentExtractionError::scriptFailure(error->get<std::string>());
    return ContentExtractionError::scriptFailure("unknown");
}

}  // namespace nuvex
