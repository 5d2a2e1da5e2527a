// SHA-1 message digest (FIPS 180).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Computes the SHA-1 digest of one message fed in any number of pieces.
// An object serves one message: construct it, absorb the bytes, take the
// digest. Misuse is sticky rather than fatal: absorbing bytes after the
// digest was taken, or a message of 2^61 bytes or more (the bit count would
// wrap), marks the object failed, and a failed object yields no digest.
// Objects are independent and hold no shared state.
class SHA1 {
public:
  // A fresh message: the initial chaining value of FIPS 180, nothing absorbed.
  SHA1();
  virtual ~SHA1();

  // Appends `count` bytes from `bytes` to the message, in order; zero bytes
  // are data like any other. A count of 0 does nothing at all, whatever the
  // state (so `bytes` may then be null). A nonzero count after digest() has
  // finished the message, or on a failed object, marks the object failed.
  void absorb(const void* bytes, std::size_t count);

  // On the first call, finishes the message (adds the padding and the bit
  // length). Copies the digest words H0..H4 into `words` and returns true;
  // later calls return the same words. Returns false and writes nothing when
  // the object is failed.
  bool digest(std::uint32_t words[5]);

private:
  // Compresses the full `block` into hashWords and empties it.
  void compressBlock();
  // Pads the message (0x80, zeros, 64-bit big-endian bit count) and
  // compresses the last one or two blocks.
  void appendPadding();

  std::uint32_t hashWords[5];
  std::uint32_t bitCountLow;  // message length in bits, low 32 bits
  std::uint32_t bitCountHigh; // message length in bits, high 32 bits
  unsigned char block[64];    // the block being filled
  int blockFill;              // bytes now in block, 0..63 between calls
  bool finished;              // padding done; hashWords is the digest
  bool failed;                // misused or overflowed; no digest
};

// The 20-byte SHA-1 digest of all bytes of `bytes` (its full size; zero bytes
// included), as raw bytes: H0 first, each word most significant byte first.
std::string sha1Digest(const std::string& bytes);
