/*
 * Checks aesEncryptBlock and aesDecryptBlock on one 16-byte key and block at a time, first against
 * the two FIPS-197 examples and then against OpenSSL ECB on 500 random key and block pairs. Every
 * call goes through runBothWays, so each result must also come out the same when input and output
 * share one buffer. The random trials draw from testSeed, which each trace shows so a failure can
 * be replayed.
 */
#include "crypto/Aes.h"

#include "Oracle.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using Cipher = void (*)(const unsigned char*, const unsigned char*, unsigned char*);

const unsigned char* bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Runs `cipher` out of place and in place; both must agree. Returns the result.
std::string runBothWays(Cipher cipher, const std::string& key, const std::string& in) {
  std::string out(16, '\0');
  // Out of place: the cipher reads the input block and writes a separate 16-byte buffer.
  cipher(bytes(key), bytes(in), reinterpret_cast<unsigned char*>(&out[0]));
  std::string inPlace = in;
  unsigned char* buffer = reinterpret_cast<unsigned char*>(&inPlace[0]);
  // The same pointer serves as input and output, so a cipher that overwrites input bytes it has
  // yet to read gives a different block here.
  cipher(bytes(key), buffer, buffer);
  EXPECT_EQ(toHex(inPlace), toHex(out)) << "in-place call differs";
  return out;
}

struct KnownAnswer {
  const char* source;
  const char* key;
  const char* plain;
  const char* cipher;
};

const KnownAnswer fipsExamples[] = {
    {"FIPS-197 Appendix B", "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32"},
    {"FIPS-197 Appendix C.1", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
};

TEST(Aes, ReproducesTheFipsExamplesInBothDirections) {
  for (const KnownAnswer& row : fipsExamples) {
    SCOPED_TRACE(row.source);
    const std::string key = fromHex(row.key);
    EXPECT_EQ(toHex(runBothWays(aesEncryptBlock, key, fromHex(row.plain))), row.cipher);
    EXPECT_EQ(toHex(runBothWays(aesDecryptBlock, key, fromHex(row.cipher))), row.plain);
  }
}

TEST(Aes, AgreesWithOpenSslOnRandomKeysAndBlocks) {
  const unsigned seed = testSeed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  for (int trial = 0; trial < 500; ++trial) {
    const std::string key = randomBytes(rng, 16);
    const std::string block = randomBytes(rng, 16);
    SCOPED_TRACE("key " + toHex(key) + " block " + toHex(block));
    const std::string keyBefore = key;

    const std::string encrypted = runBothWays(aesEncryptBlock, key, block);
    EXPECT_EQ(toHex(encrypted), toHex(oracle::aes128Ecb(true, key, block)));
    // Decrypting a random block that was never encrypted checks decryption on its own against
    // OpenSSL, not only as the inverse of encryption.
    EXPECT_EQ(toHex(runBothWays(aesDecryptBlock, key, block)), toHex(oracle::aes128Ecb(false, key, block)));
    EXPECT_EQ(toHex(runBothWays(aesDecryptBlock, key, encrypted)), toHex(block));
    // Six cipher calls have read the key by raw pointer; its bytes must be as they were.
    EXPECT_EQ(key, keyBefore) << "the key was modified";
  }
}

} // namespace
