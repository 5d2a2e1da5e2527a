/*
 * Derives the 25-digit fingerprint that both users compare from the SHA-1 of the modulus, the two
 * public values and the secret. The first 10 digest bytes are read as an 80-bit big-endian number
 * and written in decimal with leading zeros, in groups of five.
 */
#include "channel/Fingerprint.h"

#include "crypto/SHA1.h"

#include <array>

namespace {

constexpr std::size_t fingerprintBytes = 10; // 80 bits
constexpr int fingerprintDigitCount = 25;    // 2^80 < 10^25
constexpr int groupSize = 5;

} // namespace

std::string fingerprintDigits(const std::string& digest) {
  // Long division of the 80-bit big-endian number by 10, one digit a pass,
  // least significant digit first.
  std::array<unsigned, fingerprintBytes> number{};
  // The bytes are read as unsigned char so that high bytes are not sign-extended; digest must hold
  // at least 10 bytes.
  for (std::size_t i = 0; i < fingerprintBytes; ++i) number[i] = static_cast<unsigned char>(digest[i]);
  std::string digits(fingerprintDigitCount, '0');
  for (int d = fingerprintDigitCount - 1; d >= 0; --d) {
    unsigned remainder = 0;
    for (unsigned& byte : number) {
      // remainder is at most 9, so value is at most 9·256+255 = 2559, and each quotient byte stays
      // below 256.
      const unsigned value = remainder << 8 | byte;
      byte = value / 10;
      remainder = value % 10;
    }
    digits[static_cast<std::size_t>(d)] = static_cast<char>('0' + remainder);
  }
  std::string grouped;
  // For example, the digits 0000012345… come out as "00000 12345 …", 29 characters in all.
  for (int at = 0; at < fingerprintDigitCount; at += groupSize) {
    if (at != 0) grouped += ' ';
    grouped += digits.substr(static_cast<std::size_t>(at), groupSize);
  }
  return grouped;
}

std::string fingerprintOf(const std::string& modulus, const std::string& clientValue,
                          const std::string& serverValue, const std::string& secret) {
  // Both sides must join the same four texts in this order with these separators to get the same
  // digits.
  return fingerprintDigits(sha1Digest(modulus + "\n" + clientValue + "\n" + serverValue + "\n" + secret));
}

std::string fingerprintLine(const std::string& fingerprint) { return "* Fingerprint: " + fingerprint; }
