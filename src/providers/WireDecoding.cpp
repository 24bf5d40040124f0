/*
 * Typed accessors over parsed JSON objects: a missing or null member counts as absent, and a
 * present member of the wrong type throws WireTypeError. The file also has helpers for writing
 * compact JSON, attachment text and finite numbers.
 */
#include "providers/WireDecoding.h"

#include <cmath>
#include <limits>

#include "util/Utf8.h"

namespace nuvex::wire {

std::optional<json::Json> parseObject(std::string_view text) {
    // With exceptions off, malformed text parses to a discarded value, which fails the object
    // check below, so bad text and non-object JSON both give none.
    auto parsed = json::Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object()) return std::nullopt;
    return parsed;
}

const json::Json* member(const json::Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

std::optional<std::string> optString(const json::Json& object, const char* key) {
    auto* m = member(object, key);
    if (!m) return std::nullopt;
    if (!m->is_string()) throw WireTypeError{};
    return m->get<std::string>();
}

std::optional<int> optInt(const json::Json& object, const char* key) {
    auto* m = member(object, key);
    if (!m) return std::nullopt;
    // Non-negative JSON integers are stored unsigned, so they get their own range check;
    // 3000000000 exceeds INT_MAX and throws, while -5 takes the signed branch.
    if (m->is_number_unsigned()) {
        auto v = m->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) throw WireTypeError{};
        return static_cast<int>(v);
    }
    if (m->is_number_integer()) {
        auto v = m->get<std::int64_t>();
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) throw WireTypeError{};
        return static_cast<int>(v);
    }
    // A float such as 1.5, or any value that is not a number, is a type error.
    throw WireTypeError{};
}

const json::Json* optObject(const json::Json& object, const char* key) {
    auto* m = member(object, key);
    if (m && !m->is_object()) throw WireTypeError{};
    return m;
}

const json::Json* optArray(const json::Json& object, const char* key) {
    auto* m = member(object, key);
    if (m && !m->is_array()) throw WireTypeError{};
    return m;
}

std::string dumpCompact(const json::OrderedJson& value) {
    // Indent -1 puts the output on one line, and ensure_ascii is off, so non-ASCII text stays as
    // UTF-8.
    return value.dump(-1, ' ', false, json::OrderedJson::error_handler_t::replace);
}

std::string attachmentText(const std::string& data) { return utf8::isValid(data) ? data : std::string(); }

double finiteNumber(double value, const char* name) {
    if (!std::isfinite(value)) throw json::EncodeError(std::string(name) + " is not a finite number");
    return value;
}

}  // namespace nuvex::wire
