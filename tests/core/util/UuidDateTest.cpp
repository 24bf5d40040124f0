/*
 * Checks random UUID generation and parsing in either case, and Date's conversion between Unix
 * seconds and the reference seconds it counts from.
 */
#include <gtest/gtest.h>

#include <set>

#include "util/Date.h"
#include "util/Uuid.h"

namespace nuvex {
namespace {

TEST(Uuid, RandomIsVersion4UpperCaseAndUnique) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string s = Uuid::random().string();
        ASSERT_EQ(s.size(), 36u);
        // Index 14 holds the version digit, and index 19 holds the variant digit, which must be
        // one of 8, 9, A or B.
        EXPECT_EQ(s[14], '4');
        EXPECT_NE(std::string("89AB").find(s[19]), std::string::npos) << s;
        for (char c : s) EXPECT_TRUE(c == '-' || std::isdigit(c) || (c >= 'A' && c <= 'F')) << s;
        seen.insert(s);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(Uuid, ParsesEitherCaseAndRejectsMalformedText) {
    auto upper = Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    auto lower = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(upper && lower);
    EXPECT_EQ(*upper, *lower);
    // Output is upper case even when the input was lower case.
    EXPECT_EQ(lower->string(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

    // Rejected inputs: empty, no dashes, one digit short, one digit too many, a non-hex letter, a
    // wrong separator, and a leading space with the length kept.
    for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
                            "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF", "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",
                            "E621E1F8_C36C-495A-93FC-0C247A3E6E5F", " E621E1F8-C36C-495A-93FC-0C247A3E6E5"}) {
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
    }
}

TEST(Date, ConvertsBetweenUnixAndReferenceSeconds) {
    // Reference seconds are offset from Unix seconds by 978307200, in both directions: reference
    // 1.5 is Unix 978307201.5.
    EXPECT_EQ(Date::fromUnix(978307200.0).referenceSeconds(), 0.0);
    EXPECT_EQ(Date::fromReference(1.5).unixSeconds(), 978307201.5);
    EXPECT_LT(Date::fromReference(1), Date::fromReference(2));
    EXPECT_GT(Date::now().referenceSeconds(), 7e8);  // after 2023
}

}  // namespace
}  // namespace nuvex
