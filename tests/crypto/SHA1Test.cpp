#include "crypto/SHA1.h"

#include "Oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

namespace {

std::string wordsToBytes(const std::uint32_t words[5]) {
  std::string out;
  for (int i = 0; i < 5; ++i)
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((words[i] >> shift) & 0xff);
  return out;
}

struct KnownAnswer {
  const char* source;
  std::string message;
  const char* digest;
};

TEST(SHA1, ReproducesThePublishedVectors) {
  const KnownAnswer vectors[] = {
      {"FIPS 180 example, one block", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"FIPS 180 example, two blocks (448 bits)", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"FIPS 180 example, one million 'a'", std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {"empty message", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
  };
  for (const KnownAnswer& row : vectors) {
    SCOPED_TRACE(row.source);
    EXPECT_EQ(toHex(sha1Digest(row.message)), row.digest);
  }
}

// Every length around the padding boundaries and several blocks, with zero
// bytes inside, hashed whole and fed in random pieces (empty pieces
// included), against OpenSSL.
TEST(SHA1, AgreesWithOpenSslWholeAndInPieces) {
  const unsigned seed = testSeed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  const std::size_t lengths[] = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 191, 1000, 4103};
  for (std::size_t length : lengths) {
    std::string message = randomBytes(rng, length);
    for (std::size_t i = 0; i < length; i += 7) message[i] = '\0';
    SCOPED_TRACE("length " + std::to_string(length) + ": " + toHex(message.substr(0, 80)));
    const std::string expected = toHex(oracle::sha1(message));
    EXPECT_EQ(toHex(sha1Digest(message)), expected);

    SHA1 pieces;
    for (std::size_t at = 0; at < length;) {
      std::size_t piece = std::min<std::size_t>(rng() % 150, length - at);
      pieces.absorb(message.data() + at, piece);
      at += piece;
    }
    std::uint32_t words[5];
    ASSERT_TRUE(pieces.digest(words));
    EXPECT_EQ(toHex(wordsToBytes(words)), expected);
  }
}

TEST(SHA1, MisuseRules) {
  const std::string abc = "abc";
  const char* abcDigest = "a9993e364706816aba3e25717850c26c9cd0d89d";

  SHA1 hasher;
  hasher.absorb(nullptr, 0);
  hasher.absorb(abc.data(), abc.size());
  std::uint32_t first[5];
  ASSERT_TRUE(hasher.digest(first));
  EXPECT_EQ(toHex(wordsToBytes(first)), abcDigest);

  // Absorbing nothing after the digest changes nothing; a second digest gives
  // the same words without padding again.
  hasher.absorb(abc.data(), 0);
  std::uint32_t second[5];
  ASSERT_TRUE(hasher.digest(second));
  EXPECT_EQ(toHex(wordsToBytes(second)), abcDigest);

  // One byte after the digest fails the object for good: no digest, and the
  // caller's words stay untouched.
  hasher.absorb(abc.data(), 1);
  std::uint32_t untouched[5] = {1, 2, 3, 4, 5};
  EXPECT_FALSE(hasher.digest(untouched));
  hasher.absorb(nullptr, 0);
  EXPECT_FALSE(hasher.digest(untouched));
  hasher.absorb(abc.data(), abc.size());
  EXPECT_FALSE(hasher.digest(untouched));
  for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(untouched[i], i + 1);
}

} // namespace
