#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "models/ProviderID.h"

namespace nuvex {

// Points every built-in provider at a loopback server for end-to-end runs against a fake.
inline constexpr const char* kApiBaseVariable = "KELVO_NUVEX_API_BASE";

// The provider's default base address, with the scheme, host and port replaced by those of
// KELVO_NUVEX_API_BASE when that is an http URL on a loopback address. Standard error says once that
// the override is in effect, or once that an unusable value was ignored.
std::optional<std::string> providerBaseURL(ProviderID provider);

// `base` with its scheme, host and port replaced by those of `origin`, its path kept; none when
// `origin` is not "http://" + a loopback host (localhost, 127.x.x.x, [::1]) + an optional port.
std::optional<std::string> rebasedOntoLoopback(std::string_view base, std::string_view origin);

// `base` with one more path component, never doubling the slash between them.
std::string appendingPathComponent(std::string_view base, std::string_view component);

// True when `text` holds a C0 control character or DEL; such a key could write HTTP headers of its own.
bool hasControlCharacter(std::string_view text);

}  // namespace nuvex
