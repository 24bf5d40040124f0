#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "content/PageContext.h"
#include "util/Json.h"

namespace nuvex {

// Why a page could not be turned into a page record. `description()` is the text the user sees.
struct ContentExtractionError {
    enum class Kind { scriptFailure, decodeFailure, scriptsUnavailable };

    Kind kind = Kind::scriptFailure;
    std::string detail;

    static ContentExtractionError scriptFailure(std::string detail) {
        return {Kind::scriptFailure, std::move(detail)};
    }
    static ContentExtractionError decodeFailure(std::string detail) {
        return {Kind::decodeFailure, std::move(detail)};
    }

    std::string description() const;

    friend bool operator==(const ContentExtractionError&, const ContentExtractionError&) = default;
};

// A page record or the reason there is none.
using ExtractionOutcome = std::variant<PageContext, ContentExtractionError>;

// The page driver answers {ok: true, context: {...}} or {ok: false, error: "..."}. `reply` is the
// answer serialised as JSON, or nothing when the call returned no value. Never throws.
ExtractionOutcome decodeExtractionReply(const std::optional<std::string>& reply);
ExtractionOutcome decodeExtractionReply(const json::Json& reply);

}  // namespace nuvex
