#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "models/ProviderID.h"
#include "services/KeyRedactor.h"

namespace nuvex {

// A provider or network failure. Its description is the text the user sees, so every case's wording
// is fixed. Provider clients and the transport throw it (and nothing else) out of their calls; the
// AI runner catches it once at its thread boundary.
class ProviderError : public std::exception {
public:
    enum class Kind {
        invalidAPIKey,
        rateLimited,
        serverError,
        badRequest,
        networkError,
        invalidResponse,
        missingAPIKey,
        noModelAvailable,
        cancelled,
    };

    static ProviderError invalidAPIKey(ProviderID provider);
    static ProviderError rateLimited(ProviderID provider, std::optional<double> retryAfter = std::nullopt);
    static ProviderError serverError(ProviderID provider, int status, std::optional<std::string> message);
    static ProviderError badRequest(ProviderID provider, std::optional<std::string> message);
    // `underlying` is the description of the failure as the network library gave it.
    static ProviderError networkError(std::string underlying);
    static ProviderError invalidResponse(ProviderID provider, std::string detail);
    static ProviderError missingAPIKey(ProviderID provider);
    static ProviderError noModelAvailable(ProviderID provider);
    static ProviderError cancelled();

    // The network failure of a reply that ended before its protocol said the answer was complete.
    static ProviderError connectionClosed();
    static constexpr std::string_view kConnectionClosed = "The connection closed before the answer was complete.";

    // The error for a response whose status is outside 200–299; `body` is the (possibly capped) error
    // body. A redirect (3xx) names where it pointed, `location`, instead of the body's message; a
    // 429 names its `retryAfter` seconds when the reply gave them.
    static ProviderError from(int status, std::string_view body, ProviderID provider,
                              std::optional<std::string> location = std::nullopt,
                              std::optional<double> retryAfter = std::nullopt);
    // The message a reply body carries: its error message when it is a known error shape, else its
    // first bytes as text; none when those are not valid UTF-8.
    static std::optional<std::string> messageOf(std::string_view body);

    Kind kind() const { return kind_; }
    // Absent only for `networkError` and `cancelled`.
    std::optional<ProviderID> provider() const { return provider_; }
    // `rateLimited` only.
    std::optional<double> retryAfter() const { return retryAfter_; }
    // `serverError` only; 0 otherwise.
    int status() const { return status_; }
    // `serverError` and `badRequest`: the message of the error body, when there was one; for a
    // redirect, the address it pointed to.
    const std::optional<std::string>& message() const { return message_; }
    // `invalidResponse`: the detail; `networkError`: the underlying description; empty otherwise.
    const std::string& detail() const { return detail_; }

    // The same error with every one of `secrets` hidden in its message and detail, so that its text
    // never shows a key the provider quoted back.
    ProviderError redacted(const KeyRedactor& secrets) const;

    // The user-visible message.
    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const ProviderError& a, const ProviderError& b);

private:
    explicit ProviderError(Kind kind) : kind_(kind) {}
    ProviderError&& described() &&;

    Kind kind_;
    std::optional<ProviderID> provider_;
    std::optional<double> retryAfter_;
    int status_ = 0;
    std::optional<std::string> message_;
    std::string detail_;
    std::string description_;
};

}  // namespace nuvex
