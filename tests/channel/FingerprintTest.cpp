// The fingerprint's digits, checked against values worked out by hand and
// with an independent SHA-1.
#include "channel/Fingerprint.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Fingerprint, DigitsOfTheFirstTenDigestBytes) {
  struct Case {
    std::string digest;
    const char* digits;
  };
  const Case cases[] = {
      {std::string(20, '\0'), "00000 00000 00000 00000 00000"},
      {std::string(10, '\0') + std::string(10, '\xff'), "00000 00000 00000 00000 00000"}, // bytes 10.. unused
      {std::string(9, '\0') + "\x01" + std::string(10, '\xff'), "00000 00000 00000 00000 00001"},
      {std::string(8, '\0') + "\x01\x00" + std::string(10, '\0'), "00000 00000 00000 00000 00256"},
      {"\x01" + std::string(19, '\0'), "00047 22366 48286 96452 13696"}, // 2^72
      {std::string(10, '\xff') + std::string(10, '\0'), "12089 25819 61462 91747 06175"}, // 2^80 - 1
  };
  for (const Case& c : cases) EXPECT_EQ(fingerprintDigits(c.digest), c.digits);
}

TEST(Fingerprint, HashOfModulusPublicValuesAndSecret) {
  // Expected values from an independent SHA-1 of "P\nA\nB\nS".
  EXPECT_EQ(fingerprintOf("23", "5", "8", "4"), "02907 09305 11986 47075 32370");
  EXPECT_EQ(fingerprintOf("1", "1", "1", "1"), "04498 87664 95996 97755 42030");
  // Each text counts, and so does which public value is whose.
  EXPECT_NE(fingerprintOf("23", "8", "5", "4"), fingerprintOf("23", "5", "8", "4"));
  EXPECT_EQ(fingerprintLine("02907 09305 11986 47075 32370"), "* Fingerprint: 02907 09305 11986 47075 32370");
}

} // namespace
