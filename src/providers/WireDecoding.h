#pragma once

#include <optional>
#include <string>

#include "util/Json.h"

// Lenient-but-typed reading shared by the wire formats: a member may be missing or null (absent), but
// a member of the wrong JSON type throws WireTypeError, which makes the whole value undecodable.
namespace nuvex::wire {

struct WireTypeError {};

// The parsed text when it is a JSON object; none for anything else.
std::optional<json::Json> parseObject(std::string_view text);

const json::Json* member(const json::Json& object, const char* key);
std::optional<std::string> optString(const json::Json& object, const char* key);
std::optional<int> optInt(const json::Json& object, const char* key);
// The member when it is an object; throws when it is present with another type.
const json::Json* optObject(const json::Json& object, const char* key);
const json::Json* optArray(const json::Json& object, const char* key);

// Compact JSON text; invalid UTF-8 in strings is replaced rather than thrown on.
std::string dumpCompact(const json::OrderedJson& value);

// The text of an attachment's data for a fenced block: empty when it is not valid UTF-8.
std::string attachmentText(const std::string& data);

// Throws json::EncodeError for a number that JSON cannot hold.
double finiteNumber(double value, const char* name);

}  // namespace nuvex::wire
