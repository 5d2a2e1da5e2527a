#include "crypto/SHA1.h"

#include <cstring>

namespace {

using Word = std::uint32_t;

constexpr Word initialHash[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};

constexpr Word rotateLeft(Word x, int bits) { return (x << bits) | (x >> (32 - bits)); }

Word loadBigEndian(const unsigned char* p) {
  return Word(p[0]) << 24 | Word(p[1]) << 16 | Word(p[2]) << 8 | Word(p[3]);
}

void storeBigEndian(Word w, unsigned char* p) {
  p[0] = static_cast<unsigned char>(w >> 24);
  p[1] = static_cast<unsigned char>(w >> 16);
  p[2] = static_cast<unsigned char>(w >> 8);
  p[3] = static_cast<unsigned char>(w);
}

// The four step functions of FIPS 180 with their constants. choose and
// majority are written in forms that need one operation fewer than the
// textbook ones.
struct Choose {
  static constexpr Word k = 0x5A827999u;
  static constexpr Word f(Word b, Word c, Word d) { return d ^ (b & (c ^ d)); }
};
struct Parity {
  static constexpr Word k = 0x6ED9EBA1u;
  static constexpr Word f(Word b, Word c, Word d) { return b ^ c ^ d; }
};
struct Majority {
  static constexpr Word k = 0x8F1BBCDCu;
  static constexpr Word f(Word b, Word c, Word d) { return (b & c) | (d & (b | c)); }
};
struct LastParity {
  static constexpr Word k = 0xCA62C1D6u;
  static constexpr Word f(Word b, Word c, Word d) { return b ^ c ^ d; }
};

// Word t of the message schedule. The schedule lives in a 16-word ring: from
// t = 16 on, each word is the one-bit rotation of the XOR of the words 3, 8,
// 14 and 16 places back, stored over the last of those.
inline Word scheduleWord(Word (&w)[16], int t) {
  if (t < 16) return w[t];
  Word next = rotateLeft(w[(t - 3) & 15] ^ w[(t - 8) & 15] ^ w[(t - 14) & 15] ^ w[t & 15], 1);
  w[t & 15] = next;
  return next;
}

// One step; instead of shifting the five working words, the caller rotates
// the roles of its arguments, so only e and b change here.
template <class F>
inline void step(Word a, Word& b, Word c, Word d, Word& e, Word w) {
  e += rotateLeft(a, 5) + F::f(b, c, d) + F::k + w;
  b = rotateLeft(b, 30);
}

// Steps first .. first + 19 (one group of FIPS 180), five at a time so the
// roles come back to where they started.
template <class F>
inline void twentySteps(Word& a, Word& b, Word& c, Word& d, Word& e, Word (&w)[16], int first) {
#pragma GCC unroll 4
  for (int t = first; t < first + 20; t += 5) {
    step<F>(a, b, c, d, e, scheduleWord(w, t));
    step<F>(e, a, b, c, d, scheduleWord(w, t + 1));
    step<F>(d, e, a, b, c, scheduleWord(w, t + 2));
    step<F>(c, d, e, a, b, scheduleWord(w, t + 3));
    step<F>(b, c, d, e, a, scheduleWord(w, t + 4));
  }
}

// Folds one 64-byte block into the chaining value.
void compress(Word hash[5], const unsigned char* blockBytes) {
  Word w[16];
  for (int i = 0; i < 16; ++i) w[i] = loadBigEndian(blockBytes + 4 * i);
  Word a = hash[0], b = hash[1], c = hash[2], d = hash[3], e = hash[4];
  twentySteps<Choose>(a, b, c, d, e, w, 0);
  twentySteps<Parity>(a, b, c, d, e, w, 20);
  twentySteps<Majority>(a, b, c, d, e, w, 40);
  twentySteps<LastParity>(a, b, c, d, e, w, 60);
  hash[0] += a;
  hash[1] += b;
  hash[2] += c;
  hash[3] += d;
  hash[4] += e;
}

} // namespace

SHA1::SHA1()
    : hashWords{initialHash[0], initialHash[1], initialHash[2], initialHash[3], initialHash[4]},
      bitCountLow(0), bitCountHigh(0), block{}, blockFill(0), finished(false), failed(false) {}

SHA1::~SHA1() = default;

void SHA1::absorb(const void* bytes, std::size_t count) {
  if (count == 0) return;
  if (finished || failed) {
    failed = true;
    return;
  }
  // The bit count is 64 bits wide; the byte that would make it wrap to zero
  // fails the object. Bytes past that point could never yield a digest, so
  // they are not hashed.
  std::uint64_t bits = std::uint64_t(bitCountHigh) << 32 | bitCountLow;
  std::uint64_t room = ~bits >> 3; // bytes that fit without wrapping
  if (count > room) {
    failed = true;
    return;
  }
  bits += std::uint64_t(count) << 3;
  bitCountLow = static_cast<std::uint32_t>(bits);
  bitCountHigh = static_cast<std::uint32_t>(bits >> 32);

  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  if (blockFill > 0) {
    std::size_t take = 64 - static_cast<std::size_t>(blockFill);
    if (take > count) take = count;
    std::memcpy(block + blockFill, p, take);
    blockFill += static_cast<int>(take);
    p += take;
    count -= take;
    if (blockFill < 64) return;
    compressBlock();
  }
  // Whole blocks are compressed straight from the caller's bytes.
  for (; count >= 64; p += 64, count -= 64) compress(hashWords, p);
  std::memcpy(block, p, count);
  blockFill = static_cast<int>(count);
}

bool SHA1::digest(std::uint32_t words[5]) {
  if (failed) return false;
  if (!finished) {
    appendPadding();
    finished = true;
  }
  for (int i = 0; i < 5; ++i) words[i] = hashWords[i];
  return true;
}

void SHA1::compressBlock() {
  compress(hashWords, block);
  blockFill = 0;
}

void SHA1::appendPadding() {
  const bool lengthSpills = blockFill > 55;
  block[blockFill++] = 0x80;
  if (lengthSpills) {
    std::memset(block + blockFill, 0, 64 - static_cast<std::size_t>(blockFill));
    compressBlock();
  }
  std::memset(block + blockFill, 0, 56 - static_cast<std::size_t>(blockFill));
  storeBigEndian(bitCountHigh, block + 56);
  storeBigEndian(bitCountLow, block + 60);
  compressBlock();
}

std::string sha1Digest(const std::string& bytes) {
  SHA1 hasher;
  hasher.absorb(bytes.data(), bytes.size());
  std::uint32_t words[5];
  hasher.digest(words); // a fresh object given under 2^61 bytes never fails
  std::string result(20, '\0');
  for (int i = 0; i < 5; ++i) storeBigEndian(words[i], reinterpret_cast<unsigned char*>(&result[4 * i]));
  return result;
}
