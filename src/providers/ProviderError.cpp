/*
 * Builds ProviderError values. Each named constructor fills the fields its kind uses, then calls
 * described, which renders description_ from the kind and those fields. from maps an HTTP status
 * and body onto a kind, with messageOf pulling a readable message out of the body. redacted copies
 * an error with the key removed from its message and detail and renders the description again, so
 * no text from before redaction survives in it. Equality compares the fields but not the
 * description derived from them.
 */
#include "providers/ProviderError.h"

#include <cmath>

#include "services/KeyVariables.h"
#include "util/Json.h"
#include "util/Utf8.h"

namespace nuvex {

namespace {

// The longest raw error body shown when the body carries no recognisable message.
constexpr std::size_t kRawMessageBytes = 300;

// Only whole-second counts that a user can read make sense in the text; anything else (NaN, infinity,
// negative or absurdly large) reads as "shortly".
std::optional<long long> wholeSeconds(std::optional<double> seconds) {
    // Example: 2.6 gives 3, while -1 or NaN gives none.
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0 || *seconds > 1e15) return std::nullopt;
    return std::llround(*seconds);
}

std::optional<std::string> stringMember(const json::Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::string> nestedErrorMessage(const json::Json& object) {
    auto it = object.find("error");
    if (it == object.end() || !it->is_object()) return std::nullopt;
    return stringMember(*it, "message");
}

}  // namespace

ProviderError ProviderError::invalidAPIKey(ProviderID provider) {
    ProviderError e(Kind::invalidAPIKey);
    e.provider_ = provider;
    // described is rvalue-qualified, so the local must be moved into it.
    return std::move(e).described();
}

ProviderError ProviderError::rateLimited(ProviderID provider, std::optional<double> retryAfter) {
    ProviderError e(Kind::rateLimited);
    e.provider_ = provider;
    e.retryAfter_ = retryAfter;
    return std::move(e).described();
}

ProviderError ProviderError::serverError(ProviderID provider, int status, std::optional<std::string> message) {
    ProviderError e(Kind::serverError);
    e.provider_ = provider;
    e.status_ = status;
    e.message_ = std::move(message);
    return std::move(e).described();
}

ProviderError ProviderError::badRequest(ProviderID provider, std::optional<std::string> message) {
    ProviderError e(Kind::badRequest);
    e.provider_ = provider;
    e.message_ = std::move(message);
    return std::move(e).described();
}

ProviderError ProviderError::networkError(std::string underlying) {
    ProviderError e(Kind::networkError);
    e.detail_ = std::move(underlying);
    return std::move(e).described();
}

ProviderError ProviderError::invalidResponse(ProviderID provider, std::string detail) {
    ProviderError e(Kind::invalidResponse);
    e.provider_ = provider;
    e.detail_ = std::move(detail);
    return std::move(e).described();
}

ProviderError ProviderError::missingAPIKey(ProviderID provider) {
    ProviderError e(Kind::missingAPIKey);
    e.provider_ = provider;
    return std::move(e).described();
}

ProviderError ProviderError::noModelAvailable(ProviderID provider) {
    ProviderError e(Kind::noModelAvailable);
    e.provider_ = provider;
    return std::move(e).described();
}

// The temporary already binds to the rvalue-qualified described.
ProviderError ProviderError::cancelled() { return ProviderError(Kind::cancelled).described(); }

// A closed connection is reported as a network error that names no provider.
ProviderError ProviderError::connectionClosed() { return networkError(std::string(kConnectionClosed)); }

ProviderError ProviderError::from(int status, std::string_view body, ProviderID provider,
                                  std::optional<std::string> location, std::optional<double> retryAfter) {
    // A redirect's body is a page about moving; where it points is what the user can act on.
    if (status >= 300 && status <= 399) return serverError(provider, status, std::move(location));
    auto message = messageOf(body);
    // 401 and 403 both mean a bad key, and their body message is discarded; any status not listed,
    // such as 500, becomes a server error with the body's message.
    switch (status) {
        case 400:
        case 404:
        case 422: return badRequest(provider, std::move(message));
        case 401:
        case 403: return invalidAPIKey(provider);
        case 429: return rateLimited(provider, retryAfter);
        default: return serverError(provider, status, std::move(message));
    }
}

std::optional<std::string> ProviderError::messageOf(std::string_view body) {
    // With exceptions off, a body that fails to parse is neither an object nor an array, so it
    // goes straight to the raw-text fallback.
    auto parsed = json::Json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_object()) {
        // Preference order: error.message, then a string "error", then "message", then "detail".
        if (auto m = nestedErrorMessage(parsed)) return m;
        if (auto m = stringMember(parsed, "error")) return m;
        if (auto m = stringMember(parsed, "message")) return m;
        if (auto m = stringMember(parsed, "detail")) return m;
    } else if (parsed.is_array() && !parsed.empty() && parsed.front().is_object()) {
        if (auto m = nestedErrorMessage(parsed.front())) return m;
    }
    // Bodies that parse as JSON but carry no message, and bodies that don't parse, fall back to raw text.
    auto head = body.substr(0, kRawMessageBytes);
    // The 300-byte cut can split a multibyte character, and the head is then dropped entirely
    // rather than shown broken.
    if (!utf8::isValid(head)) return std::nullopt;
    return std::string(head);
}

ProviderError ProviderError::redacted(const KeyRedactor& secrets) const {
    // Works on a copy, so the original error keeps its unredacted texts.
    ProviderError copy = *this;
    if (copy.message_) copy.message_ = secrets.redact(*copy.message_);
    copy.detail_ = secrets.redact(copy.detail_);
    return std::move(copy).described();
}

ProviderError&& ProviderError::described() && {
    std::string d;
    // Kinds without a provider, such as network errors and cancellation, never use the empty name.
    auto name = provider_ ? std::string(displayName(*provider_)) : std::string();
    switch (kind_) {
        case Kind::invalidAPIKey: d = "Invalid API key for " + name + "."; break;
        case Kind::rateLimited:
            // Example: a retryAfter of 12.4 reads "retry in 12s".
            if (auto s = wholeSeconds(retryAfter_))
                d = name + " rate limited \u2014 retry in " + std::to_string(*s) + "s.";
            else
                d = name + " rate limited \u2014 please retry shortly.";
            break;
        case Kind::serverError:
            // Redirects are never followed, so that a key cannot reach another host; saying so tells
            // the user why the request went no further.
            if (status_ >= 300 && status_ <= 399) {
                d = name + " answered with a redirect (" + std::to_string(status_) + ")";
                // An empty location is left out of the text.
                if (message_ && !message_->empty()) d += " to " + *message_;
                d += ", which is not followed.";
                break;
            }
            d = name + " server error (" + std::to_string(status_) + ")";
            if (message_) d += ": " + *message_;
            d += ".";
            break;
        case Kind::badRequest:
            d = name + " rejected the request";
            if (message_) d += ": " + *message_;
            d += ".";
            break;
        case Kind::networkError: d = "Network error: " + detail_; break;
        case Kind::invalidResponse: d = "Unexpected response from " + name + ": " + detail_; break;
        case Kind::missingAPIKey:
            // Keys enter the vault only through the key loader, which reads one variable per provider.
            d = "No API key for " + name + ".";
            // Every missingAPIKey error is built with a provider, and providers with no known
            // variable get no hint.
            if (auto variable = KeyVariables::variableName(*provider_))
                d += " Add one with kelvo-nuvex --load-vault (" + std::string(*variable) + ").";
            break;
        case Kind::noModelAvailable: d = "No model available for " + name + "."; break;
        case Kind::cancelled: d = "Generation stopped."; break;
    }
    description_ = std::move(d);
    return std::move(*this);
}

bool operator==(const ProviderError& a, const ProviderError& b) {
    // description_ is left out because it is rendered from the compared fields.
    return a.kind_ == b.kind_ && a.provider_ == b.provider_ && a.retryAfter_ == b.retryAfter_ &&
           a.status_ == b.status_ && a.message_ == b.message_ && a.detail_ == b.detail_;
}

}  // namespace nuvex
