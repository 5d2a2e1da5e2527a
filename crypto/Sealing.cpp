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

namespace {

std::uint32_t readBigEndian32(const unsigned char* bytes) {
  return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
}

bool allZero(const unsigned char* bytes, std::size_t count) {
  return std::all_of(bytes, bytes + count, [](unsigned char b) { return b == 0; });
}

// Digest, length field and zero fill as sealMessage writes them for a text
// of textSize bytes; `last` is the decrypted last block, `accumulator` the
// text and digest as opened.
bool isSound(const std::string& accumulator, std::size_t textSize, const unsigned char* last,
             std::size_t blockCount) {
  const std::string expected = sha1Digest(accumulator.substr(0, textSize));
  if (accumulator.compare(textSize, digestSize, expected) != 0) return false;
  const std::size_t withDigest = textSize + digestSize;
  if (readBigEndian32(last + blockSize - lengthSize) != withDigest) return false;
  // The same length gives the same number of blocks...
  const std::size_t bodySize = (withDigest + lengthSize + blockSize - 1) / blockSize * blockSize;
  if (bodySize != blockCount * blockSize) return false;
  // ...and the fill is what is left of the last block before the length
  // (the fill bytes in the block before, when it spills, were cut away by
  // the remainder, so only those of the last block remain to be checked).
  const std::size_t inLast = withDigest % blockSize;
  const std::size_t fillStart = inLast > blockSize - lengthSize ? 0 : inLast;
  return allZero(last + fillStart, blockSize - lengthSize - fillStart);
}

} // namespace

OpenedMessage openSealedMessage(const std::string& sealed, const std::string& key) {
  assert(key.size() == blockSize);
  OpenedMessage opened;
  const std::size_t size = sealed.size();
  opened.iv = sealed.substr(0, std::min(size, blockSize));
  if (size < smallestSealed || size % blockSize != 0) return opened;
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

  // The length modulo 16, as a signed remainder, says how many bytes of
  // text and digest the last block holds (1..12), or how many bytes of zero
  // fill spill into the block before (13..15 leave 16 - r to drop).
  const std::int32_t storedLength = static_cast<std::int32_t>(readBigEndian32(last + blockSize - lengthSize));
  const int r = static_cast<int>(storedLength % 16);
  if (r > 12) {
    // At most 3 bytes go, and the accumulator holds at least one block.
    accumulator.resize(accumulator.size() - (blockSize - static_cast<std::size_t>(r)));
  } else if (r > 0) {
    accumulator.append(reinterpret_cast<const char*>(last), static_cast<std::size_t>(r));
  }
  if (accumulator.size() < digestSize) return opened;

  const std::size_t textSize = accumulator.size() - digestSize;
  opened.sound = isSound(accumulator, textSize, last, size / blockSize - 1);
  opened.text = accumulator.substr(0, textSize);
  return opened;
}

std::string openMessage(const std::string& sealed, const std::string& key) {
  OpenedMessage opened = openSealedMessage(sealed, key);
  if (!opened.sound) reportIntegrityFailure();
  return opened.text;
}
