#pragma once

#include <nlohmann/json.hpp>

#include <cmath>
#include <concepts>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "util/Date.h"
#include "util/Result.h"
#include "util/Uuid.h"

// Strict JSON reading and careful writing over nlohmann/json.
//
// Reading: a required key must be present with the right type; an optional key may be missing or
// null; unknown keys are ignored. Integers come only from JSON integers (1.5 and "1" are errors),
// booleans only from booleans. A failed read throws DecodeError, which the loader of a whole
// document catches once.
//
// Writing: records encode into OrderedJson so that their keys keep declaration order; absent
// optionals are left out; NaN and infinity are refused (EncodeError) rather than written as null;
// invalid UTF-8 in a string is replaced rather than thrown on.
namespace nuvex::json {

using Json = nlohmann::json;                 // objects keep sorted keys
using OrderedJson = nlohmann::ordered_json;  // objects keep insertion order

struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct EncodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A string-valued enumeration: specialise with `static constexpr std::pair<E, std::string_view> table[]`.
template <class E>
struct EnumStrings;

template <class E>
concept StringEnum = std::is_enum_v<E> && requires { EnumStrings<E>::table; };

template <StringEnum E>
std::string_view enumToString(E value) {
    for (const auto& [v, s] : EnumStrings<E>::table)
        if (v == value) return s;
    return {};
}

template <StringEnum E>
std::optional<E> enumFromString(std::string_view text) {
    for (const auto& [v, s] : EnumStrings<E>::table)
        if (s == text) return v;
    return std::nullopt;
}

// A record decodes with `static T fromJson(const Json&)` and encodes with `OrderedJson toJson() const`.
template <class T>
concept JsonDecodable = requires(const Json& j) {
    { T::fromJson(j) } -> std::same_as<T>;
};
template <class T>
concept JsonEncodable = requires(const T& t) {
    { t.toJson() } -> std::same_as<OrderedJson>;
};

template <class T, class = void>
struct Codec;

template <class T>
T decode(const Json& value) {
    return Codec<T>::decode(value);
}

template <class T>
OrderedJson encode(const T& value) {
    return Codec<T>::encode(value);
}

namespace detail {
[[noreturn]] void typeMismatch(const char* expected, const Json& got);
std::string keyContext(std::string_view key, const std::exception& e);
}  // namespace detail

template <>
struct Codec<bool> {
    static bool decode(const Json& j) {
        if (!j.is_boolean()) detail::typeMismatch("a boolean", j);
        return j.get<bool>();
    }
    static OrderedJson encode(bool v) { return v; }
};

template <std::integral T>
    requires(!std::same_as<T, bool>)
struct Codec<T> {
    static T decode(const Json& j) {
        if (j.is_number_unsigned()) {
            auto v = j.get<std::uint64_t>();
            if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                throw DecodeError("integer out of range");
            return static_cast<T>(v);
        }
        if (j.is_number_integer()) {
            auto v = j.get<std::int64_t>();
            if constexpr (std::is_unsigned_v<T>) {
                if (v < 0) throw DecodeError("integer out of range");
                if (static_cast<std::uint64_t>(v) > std::numeric_limits<T>::max())
                    throw DecodeError("integer out of range");
            } else {
                if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
                    throw DecodeError("integer out of range");
            }
            return static_cast<T>(v);
        }
        detail::typeMismatch("an integer", j);
    }
    static OrderedJson encode(T v) { return v; }
};

template <>
struct Codec<double> {
    static double decode(const Json& j) {
        if (!j.is_number()) detail::typeMismatch("a number", j);
        return j.get<double>();
    }
    static OrderedJson encode(double v) {
        if (!std::isfinite(v)) throw EncodeError("cannot encode a non-finite number");
        return v;
    }
};

template <>
struct Codec<std::string> {
    static std::string decode(const Json& j) {
        if (!j.is_string()) detail::typeMismatch("a string", j);
        return j.get<std::string>();
    }
    static OrderedJson encode(const std::string& v) { return v; }
};

template <>
struct Codec<Uuid> {
    static Uuid decode(const Json& j);
    static OrderedJson encode(const Uuid& v) { return v.string(); }
};

// Dates are stored as seconds since 2001-01-01T00:00:00 UTC.
template <>
struct Codec<Date> {
    static Date decode(const Json& j) { return Date::fromReference(Codec<double>::decode(j)); }
    static OrderedJson encode(const Date& v) { return Codec<double>::encode(v.referenceSeconds()); }
};

template <StringEnum E>
struct Codec<E> {
    static E decode(const Json& j) {
        if (!j.is_string()) detail::typeMismatch("a string", j);
        auto v = enumFromString<E>(j.get_ref<const std::string&>());
        if (!v) throw DecodeError("unknown value \"" + j.get<std::string>() + "\"");
        return *v;
    }
    static OrderedJson encode(E v) { return std::string(enumToString(v)); }
};

template <class T>
    requires JsonDecodable<T> || JsonEncodable<T>
struct Codec<T> {
    static T decode(const Json& j)
        requires JsonDecodable<T>
    {
        if (!j.is_object()) detail::typeMismatch("an object", j);
        return T::fromJson(j);
    }
    static OrderedJson encode(const T& v)
        requires JsonEncodable<T>
    {
        return v.toJson();
    }
};

template <class T>
struct Codec<std::vector<T>> {
    static std::vector<T> decode(const Json& j) {
        if (!j.is_array()) detail::typeMismatch("an array", j);
        std::vector<T> out;
        out.reserve(j.size());
        for (std::size_t i = 0; i < j.size(); ++i) {
            try {
                out.push_back(Codec<T>::decode(j[i]));
            } catch (const std::exception& e) {
                throw DecodeError("[" + std::to_string(i) + "]: " + e.what());
            }
        }
        return out;
    }
    static OrderedJson encode(const std::vector<T>& v) {
        OrderedJson out = OrderedJson::array();
        for (const auto& item : v) out.push_back(Codec<T>::encode(item));
        return out;
    }
};

template <class T>
struct Codec<std::map<std::string, T>> {
    static std::map<std::string, T> decode(const Json& j) {
        if (!j.is_object()) detail::typeMismatch("an object", j);
        std::map<std::string, T> out;
        for (auto it = j.begin(); it != j.end(); ++it) {
            try {
                out.emplace(it.key(), Codec<T>::decode(it.value()));
            } catch (const std::exception& e) {
                throw DecodeError(detail::keyContext(it.key(), e));
            }
        }
        return out;
    }
    static OrderedJson encode(const std::map<std::string, T>& v) {
        OrderedJson out = OrderedJson::object();
        for (const auto& [k, item] : v) out[k] = Codec<T>::encode(item);
        return out;
    }
};

// Reads a required key of an object.
template <class T>
T get(const Json& object, std::string_view key) {
    if (!object.is_object()) detail::typeMismatch("an object", object);
    auto it = object.find(key);
    if (it == object.end()) throw DecodeError("missing key \"" + std::string(key) + "\"");
    try {
        return Codec<T>::decode(*it);
    } catch (const std::exception& e) {
        throw DecodeError(detail::keyContext(key, e));
    }
}

// Reads an optional key: missing or null gives nullopt; any other value must decode.
template <class T>
std::optional<T> getOptional(const Json& object, std::string_view key) {
    if (!object.is_object()) detail::typeMismatch("an object", object);
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    try {
        return Codec<T>::decode(*it);
    } catch (const std::exception& e) {
        throw DecodeError(detail::keyContext(key, e));
    }
}

// Reads a key that falls back to a default when missing or null.
template <class T>
T getOr(const Json& object, std::string_view key, T fallback) {
    auto v = getOptional<T>(object, key);
    return v ? std::move(*v) : std::move(fallback);
}

template <class T>
void put(OrderedJson& object, std::string_view key, const T& value) {
    object[std::string(key)] = Codec<T>::encode(value);
}

// Writes an optional value only when present: absent values are left out, never written as null.
template <class T>
void putOptional(OrderedJson& object, std::string_view key, const std::optional<T>& value) {
    if (value) put(object, key, *value);
}

// Parses text without throwing.
Result<Json> parse(std::string_view text);

// A place in a text as an editor shows it: lines and columns count from 1, columns in characters.
struct TextPosition {
    std::size_t line = 1;
    std::size_t column = 1;
    friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

// Where `text` stops being JSON: the character the parser could not take (just past the end when
// the text ends too soon). Nothing when the text parses, or when the failure is not tied to a
// place (a number too large to hold).
std::optional<TextPosition> syntaxErrorPosition(std::string_view text);

// Decodes a whole document without throwing.
template <class T>
Result<T> decodeDocument(std::string_view text) {
    auto parsed = parse(text);
    if (!parsed) return Result<T>::failure(parsed.error());
    try {
        return Codec<T>::decode(*parsed);
    } catch (const std::exception& e) {
        return Result<T>::failure(e.what());
    }
}

// Serialises; invalid UTF-8 inside strings is replaced by U+FFFD instead of throwing.
// indent < 0 gives the compact form.
std::string dump(const Json& value, int indent = -1);
std::string dump(const OrderedJson& value, int indent = -1);

// The same document with every object's keys sorted.
Json sorted(const OrderedJson& value);

}  // namespace nuvex::json
