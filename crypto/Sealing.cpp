#include "crypto/Sealing.h"

#include "crypto/Aes.h"
#include "crypto/SHA1.h"
#include "platform/CRuntime.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdio>

namespace {

constexpr std::size_t blockSize = 16;
constexpr std::size_t digestSize = 20;
constexpr std::size_t lengthSize = 4;
// IV plus the smallest body: digest and length field need two blocks.
constexpr std::size_t smallestSealed = 3 * blockSize;

unsigned char* bytesOf(std::string& s) { return reinterpret_cast<unsigned char*>(&s[0]); }
const unsigned char* bytesOf(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

void xorBlock(unsigned char* target, const unsigned char* other) {
  for (std::size_t i = 0; i < blockSize; ++i) target[i] ^= other[i];
}

void reportIntegrityFailure() {
  std::fputs("Integrity check failed on last message\n", stdout);
  std::fflush(stdout);
}

} // namespace

std::string deriveSessionKey(const std::string& secretText) {
  return sha1Digest(secretText).substr(0, blockSize);
}

std::string sealMessage(const std::string& text, const std::string& key) {
  assert(key.size() == blockSize);
  unsigned char iv[blockSize];
  for (unsigned char& b : iv) b = static_cast<unsigned char>(platform::rand() & 0xff);

  // Body: text, digest, zero fill, length field in the last 4 bytes.
  const std::size_t n = text.size();
  const std::size_t bodySize = (n + digestSize + lengthSize + blockSize - 1) / blockSize * blockSize;
  std::string sealed(blockSize + bodySize, '\0');
  unsigned char* out = bytesOf(sealed);
  std::copy(iv, iv + blockSize, out);
  std::copy(text.begin(), text.end(), out + blockSize);
  const std::string digest = sha1Digest(text);
  std::copy(digest.begin(), digest.end(), out + blockSize + n);
  const std::uint32_t length = static_cast<std::uint32_t>(n + digestSize);
  unsigned char* lengthField = out + sealed.size() - lengthSize;
  lengthField[0] = static_cast<unsigned char>(length >> 24);
  lengthField[1] = static_cast<unsigned char>(length >> 16);
  lengthField[2] = static_cast<unsigned char>(length >> 8);
  lengthField[3] = static_cast<unsigned char>(length);

  // CBC in place: each body block is XORed with the ciphertext before it
  // (the IV for the first) and encrypted.
  const unsigned char* keyBytes = bytesOf(key);
  for (std::size_t offset = blockSize; offset < sealed.size(); offset += blockSize) {
    xorBlock(out + offset, out + offset - blockSize);
    aesEncryptBlock(keyBytes, out + offset, out + offset);
  }
  return sealed;
}

std::string openMessage(const std::string& sealed, const std::string& key) {
  assert(key.size() == blockSize);
  const std::size_t size = sealed.size();
  if (size < smallestSealed || size % blockSize != 0) {
    reportIntegrityFailure();
    return std::string();
  }
  const unsigned char* in = bytesOf(sealed);
  const unsigned char* keyBytes = bytesOf(key);

  // Every ciphertext block but the last goes into the accumulator.
  const std::size_t lastOffset = size - blockSize;
  std::string accumulator(lastOffset - blockSize, '\0');
  unsigned char* plain = bytesOf(accumulator);
  for (std::size_t offset = blockSize; offset < lastOffset; offset += blockSize) {
    unsigned char* target = plain + offset - blockSize;
    aesDecryptBlock(keyBytes, in + offset, target);
    xorBlock(target, in + offset - blockSize);
  }
  unsigned char last[blockSize];
  aesDecryptBlock(keyBytes, in + lastOffset, last);
  xorBlock(last, in + lastOffset - blockSize);

  // Only the length modulo 16 is used, as a signed remainder: it says how
  // many bytes of text and digest the last block holds (1..12), or how many
  // bytes of zero fill spill into the block before (13..15 leave 16 - r to
  // drop). The number of blocks decides how much comes out.
  const std::int32_t storedLength = static_cast<std::int32_t>(
      std::uint32_t(last[12]) << 24 | std::uint32_t(last[13]) << 16 | std::uint32_t(last[14]) << 8 | last[15]);
  const int r = static_cast<int>(storedLength % 16);
  if (r > 12) {
    // At most 3 bytes go, and the accumulator holds at least one block.
    accumulator.resize(accumulator.size() - (blockSize - static_cast<std::size_t>(r)));
  } else if (r > 0) {
    accumulator.append(reinterpret_cast<const char*>(last), static_cast<std::size_t>(r));
  }
  if (accumulator.size() < digestSize) {
    reportIntegrityFailure();
    return std::string();
  }

  const std::size_t textSize = accumulator.size() - digestSize;
  std::string text = accumulator.substr(0, textSize);
  const std::string expected = sha1Digest(text);
  for (std::size_t i = 0; i < digestSize; ++i) {
    if (expected[i] != accumulator[textSize + i]) {
      reportIntegrityFailure();
      break;
    }
  }
  return text;
}
