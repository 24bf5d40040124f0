#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/HomeAddress.h"

namespace nuvex {
namespace {

TEST(HomeAddressTest, RecognisesTheHomePageInEverySpelling) {
    struct Case {
        std::string address;
        bool home;
    };
    const std::string home = "https://search.test/";
    const std::vector<Case> cases{
        {"https://search.test/", true},
        {"https://search.test", true},
        {"HTTPS://Search.TEST/", true},
        {"http://search.test/", true},
        {"https://www.search.test/", true},
        {"https://search.test:443/", true},
        {"https://search.test/#top", true},
        {"https://search.test/?q=rust", false},
        {"https://search.test/about", false},
        {"https://search.test:8443/", false},
        {"https://other.test/", false},
        {"about:blank", false},
        {"not a url", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isHomeAddress(c.address, home), c.home) << c.address;
}

}  // namespace
}  // namespace nuvex
