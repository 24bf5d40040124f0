/*
 * Tests the JSON helpers with a small Basket record that decodes through required, optional and
 * defaulted getters and encodes through put and putOptional into an insertion-ordered object. The
 * cases cover strict type checks when decoding, key names in errors, refusal of NaN and infinity,
 * replacement of invalid UTF-8, exact round trips of dates and recursive key sorting.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "util/Json.h"

namespace nuvex::json {
namespace {

enum class Fruit { apple, pear };

struct Basket {
    std::string name;
    int count = 0;
    bool full = false;
    std::optional<double> weight;
    std::optional<Fruit> fruit;
    std::vector<std::string> labels;

    // name, count and full are required. weight and fruit become nullopt when absent or null, as
    // the second decode case shows, and labels falls back to an empty list.
    static Basket fromJson(const Json& j) {
        Basket b;
        b.name = get<std::string>(j, "name");
        b.count = get<int>(j, "count");
        b.full = get<bool>(j, "full");
        b.weight = getOptional<double>(j, "weight");
        b.fruit = getOptional<Fruit>(j, "fruit");
        b.labels = getOr<std::vector<std::string>>(j, "labels", {});
        return b;
    }
    // Keys come out in the order they are put, and putOptional writes nothing for an empty
    // optional, which is why the expected text has no weight key.
    OrderedJson toJson() const {
        OrderedJson j = OrderedJson::object();
        put(j, "name", name);
        put(j, "count", count);
        put(j, "full", full);
        putOptional(j, "weight", weight);
        putOptional(j, "fruit", fruit);
        put(j, "labels", labels);
        return j;
    }
};

}  // namespace

// Maps Fruit to its JSON strings: encoding pear gives "pear", and a string outside this table,
// such as plum, fails decoding.
template <>
struct EnumStrings<Fruit> {
    static constexpr std::pair<Fruit, std::string_view> table[] = {{Fruit::apple, "apple"}, {Fruit::pear, "pear"}};
};

namespace {

TEST(Json, EncodesInDeclarationOrderWithoutAbsentOptionals) {
    Basket b{"b", 3, true, std::nullopt, Fruit::pear, {"x"}};
    EXPECT_EQ(dump(encode(b)), R"({"name":"b","count":3,"full":true,"fruit":"pear","labels":["x"]})");
}

TEST(Json, DecodesStrictly) {
    struct Case {
        const char* text;
        bool ok;
    };
    // Only the first two cases decode; the second also shows that an unknown key such as extra is
    // ignored.
    const Case cases[] = {
        {R"({"name":"b","count":3,"full":false})", true},
        {R"({"name":"b","count":3,"full":false,"weight":null,"fruit":null,"extra":[1]})", true},
        {R"({"name":"b","count":3})", false},                        // required flag missing
        {R"({"name":"b","count":"3","full":false})", false},         // integer from a string
        {R"({"name":"b","count":1.5,"full":false})", false},         // integer from a fraction
        {R"({"name":"b","count":3.0,"full":false})", false},         // integers only from JSON integers
        {R"({"name":"b","count":3,"full":1})", false},               // boolean from a number
        {R"({"name":"b","count":3,"full":false,"fruit":"plum"})", false},
        {R"({"name":"b","count":3,"full":false,"weight":"1"})", false},
        {R"({"name":"b","count":99999999999,"full":false})", false},  // out of int range
        {R"({"name":null,"count":3,"full":false})", false},
        {R"([1,2])", false},
        {R"({"name":"b",)", false},
    };
    for (const auto& c : cases) {
        auto r = decodeDocument<Basket>(c.text);
        EXPECT_EQ(r.ok(), c.ok) << c.text << (r.ok() ? "" : " -> " + r.error());
    }
    // A double field accepts a JSON integer, unlike the int field, which refuses 3.0.
    auto r = decodeDocument<Basket>(R"({"name":"b","count":3,"full":false,"weight":2})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->weight, 2.0);
}

TEST(Json, ErrorsNameTheKey) {
    auto r = decodeDocument<Basket>(R"({"name":"b","count":"3","full":false})");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("count"), std::string::npos) << r.error();
}

TEST(Json, RefusesNonFiniteNumbersAndReplacesInvalidUtf8) {
    Basket b{"b", 1, false, std::nan(""), std::nullopt, {}};
    EXPECT_THROW(encode(b), EncodeError);
    b.weight = INFINITY;
    EXPECT_THROW(encode(b), EncodeError);

    // The byte 0xFF is not valid UTF-8, so dump writes the three-byte encoding of the replacement
    // character U+FFFD in its place instead of failing.
    OrderedJson j = std::string("a\xff" "b");
    EXPECT_EQ(dump(j), "\"a\xEF\xBF\xBD" "b\"");
}

TEST(Json, DatesRoundTripExactly) {
    // The values include 1/3 and one with more digits than a double keeps, so the text form must
    // carry every bit of the double for EXPECT_EQ to hold.
    for (double s : {0.0, 1.0 / 3.0, 786000000.123456789, -12.5, 1e15}) {
        OrderedJson j = OrderedJson::object();
        put(j, "d", Date::fromReference(s));
        auto back = parse(dump(j));
        ASSERT_TRUE(back);
        EXPECT_EQ(get<Date>(*back, "d").referenceSeconds(), s);
    }
}

TEST(Json, SortedOrdersKeysRecursively) {
    OrderedJson j = OrderedJson::parse(R"({"b":1,"a":{"d":[{"z":1,"y":2}],"c":true}})");
    // Objects nested inside arrays are sorted too, while the order of the array's elements stays
    // as it was.
    EXPECT_EQ(dump(sorted(j)), R"({"a":{"c":true,"d":[{"y":2,"z":1}]},"b":1})");
}

}  // namespace
}  // namespace nuvex::json
