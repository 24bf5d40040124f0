#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/Crypto.h"

namespace nuvex {
namespace {

using crypto::SecureBytes;

std::vector<unsigned char> fromHex(std::string_view hex) {
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

std::string toHex(std::span<const unsigned char> bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

struct HkdfCase {
    const char* name;
    std::string ikm, salt, info;
    std::size_t length;
    std::string okm;
};

// Published answers from RFC 5869, appendix A.
TEST(Crypto, HkdfSha256MatchesTheRfcTestVectors) {
    std::string ikm;
    for (int i = 0; i < 22; ++i) ikm += "0b";
    const std::vector<HkdfCase> cases = {
        {"basic", ikm, "000102030405060708090a0b0c", "f0f1f2f3f4f5f6f7f8f9", 42,
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {"empty salt and info", ikm, "", "", 42,
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto okm = crypto::hkdfSha256(fromHex(c.ikm), fromHex(c.salt), fromHex(c.info), c.length);
        ASSERT_TRUE(okm);
        EXPECT_EQ(toHex(*okm), c.okm);
    }
}

// Known answers from the GCM specification (test cases 13 and 14: zero key, zero nonce).
TEST(Crypto, AesGcmSealsTheStandardBytesInCombinedForm) {
    const std::vector<unsigned char> key(32, 0), nonce(12, 0);
    struct Case {
        std::vector<unsigned char> plain;
        std::string cipherAndTag;
    };
    const std::vector<Case> cases = {
        {{}, "530f8afbc74536b9a963b4f1c4cb738b"},
        {std::vector<unsigned char>(16, 0),
         "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
    };
    for (const auto& c : cases) {
        auto box = crypto::aes256GcmSeal(key, nonce, c.plain);
        ASSERT_TRUE(box);
        EXPECT_EQ(toHex(*box), std::string(24, '0') + c.cipherAndTag);
        auto opened = crypto::aes256GcmOpen(key, *box);
        ASSERT_TRUE(opened);
        EXPECT_EQ(std::vector<unsigned char>(opened->data(), opened->data() + opened->size()), c.plain);
    }
}

TEST(Crypto, AesGcmOpenRefusesAnyChangedByteAWrongKeyOrAShortBox) {
    std::vector<unsigned char> key(32, 7), nonce(12, 9);
    auto box = crypto::aes256GcmSeal(key, nonce, crypto::asBytes("{\"openai\":\"sk\"}"));
    ASSERT_TRUE(box);
    for (std::size_t i = 0; i < box->size(); ++i) {
        auto changed = *box;
        changed[i] ^= 0x01;
        EXPECT_FALSE(crypto::aes256GcmOpen(key, changed)) << "byte " << i;
    }
    auto otherKey = key;
    otherKey[31] ^= 0x80;
    EXPECT_FALSE(crypto::aes256GcmOpen(otherKey, *box));
    EXPECT_FALSE(crypto::aes256GcmOpen(key, std::span(*box).first(27)));
    EXPECT_FALSE(crypto::aes256GcmSeal(std::span(key).first(16), nonce, crypto::asBytes("x")));
}

TEST(Crypto, RandomBytesDifferBetweenCalls) {
    auto a = crypto::randomBytes(32), b = crypto::randomBytes(32);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 32u);
    EXPECT_NE(*a, *b);
}

TEST(Crypto, SecureBytesAppendKeepsContentAndMovesLeaveTheSourceEmpty) {
    SecureBytes a = SecureBytes::fromText("abc");
    a.append(crypto::asBytes("def"));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.data()), a.size()), "abcdef");
    SecureBytes b = std::move(a);
    EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): moved-from state is specified here
    EXPECT_EQ(b.size(), 6u);
}

}  // namespace
}  // namespace nuvex
