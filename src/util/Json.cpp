#include "util/Json.h"

#include <algorithm>

namespace nuvex::json {

namespace detail {

void typeMismatch(const char* expected, const Json& got) {
    throw DecodeError(std::string("expected ") + expected + ", found " + got.type_name());
}

std::string keyContext(std::string_view key, const std::exception& e) {
    return "key \"" + std::string(key) + "\": " + e.what();
}

}  // namespace detail

Uuid Codec<Uuid>::decode(const Json& j) {
    if (!j.is_string()) detail::typeMismatch("a UUID string", j);
    auto id = Uuid::parse(j.get_ref<const std::string&>());
    if (!id) throw DecodeError("malformed UUID");
    return *id;
}

Result<Json> parse(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const std::exception& e) {
        return Result<Json>::failure(e.what());
    }
}

std::optional<TextPosition> syntaxErrorPosition(std::string_view text) {
    std::size_t read = 0;
    try {
        [[maybe_unused]] Json parsed = Json::parse(text.begin(), text.end());
        return std::nullopt;
    } catch (const Json::parse_error& e) {
        read = e.byte;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // The parser counts the characters it has read, the one it stopped at included (an end of
    // input counts as one); its own line and column count bytes and put a newline it stopped
    // at on the next line, so both are worked out here from the offset.
    const std::size_t at = std::min(read == 0 ? 0 : read - 1, text.size());
    TextPosition position;
    for (std::size_t i = 0; i < at; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            ++position.line;
            position.column = 1;
        } else if ((c & 0xC0) != 0x80) {  // a UTF-8 continuation byte is part of the character before
            ++position.column;
        }
    }
    return position;
}

std::string dump(const Json& value, int indent) {
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::string dump(const OrderedJson& value, int indent) {
    return value.dump(indent, ' ', false, OrderedJson::error_handler_t::replace);
}

Json sorted(const OrderedJson& value) {
    switch (value.type()) {
        case OrderedJson::value_t::object: {
            Json out = Json::object();
            for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = sorted(it.value());
            return out;
        }
        case OrderedJson::value_t::array: {
            Json out = Json::array();
            for (const auto& item : value) out.push_back(sorted(item));
            return out;
        }
        case OrderedJson::value_t::string:
            return value.get<std::string>();
        case OrderedJson::value_t::boolean:
            return value.get<bool>();
        case OrderedJson::value_t::number_integer:
            return value.get<std::int64_t>();
        case OrderedJson::value_t::number_unsigned:
            return value.get<std::uint64_t>();
        case OrderedJson::value_t::number_float:
            return value.get<double>();
        case OrderedJson::value_t::binary:
        case OrderedJson::value_t::discarded:
        case OrderedJson::value_t::null:
            return nullptr;
    }
    return nullptr;
}

}  // namespace nuvex::json
