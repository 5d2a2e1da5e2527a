// Sealing and opening of one message: AES-128 in CBC mode under a fresh
// random initialisation vector, with the SHA-1 digest of the text inside the
// ciphertext as its integrity value.
//
// Sealed format (raw bytes, any values): the 16-byte IV, then the CBC
// encryption of the body
//   text (n bytes) | SHA-1 of the text (20) | zero fill (0..15) | n + 20 (4, big-endian)
// where the zero fill makes the body a multiple of 16 bytes with the length
// in the last 4 bytes. The sealed size is 16 + 16 * ceil((n + 24) / 16),
// never under 48.
//
// Keys and texts are byte strings: std::string used as a sized container of
// any byte values, never NUL-terminated.
#pragma once

#include <string>

// The 16-byte session key for a shared-secret text: the first 16 bytes of its
// SHA-1 digest. The same text always gives the same key.
std::string deriveSessionKey(const std::string& secretText);

// Seals `text` (any length, any bytes) under `key`, which must hold exactly 16
// bytes. Draws the 16 IV bytes first, from platform::rand() (IV byte i is the
// low 8 bits of draw i); touches nothing else. Cannot fail.
std::string sealMessage(const std::string& text, const std::string& key);

// What opening one sealed message found: the text, whether the message is
// exactly what sealMessage writes for that text under this key, and its
// initialisation vector (the first 16 bytes; empty when there are fewer).
struct OpenedMessage {
  std::string text;
  // The digest inside matches the text, the zero fill is zero and the
  // length field holds exactly the text's length plus 20. Anything else -
  // a changed bit, a dropped or added block, another key - is unsound, and
  // its text must not be used.
  bool sound = false;
  std::string iv;
};

// Opens `sealed` under `key` (exactly 16 bytes) and says whether it is
// sound; writes nothing. How much text comes out is decided by the number
// of blocks and the length field modulo 16 (as a signed remainder), as
// openMessage below; soundness then asks for the whole field. A size under
// 48 or not a multiple of 16, or a remainder that leaves fewer than 20
// bytes of text and digest, gives an empty, unsound text. Nothing outside
// `sealed` is ever read.
OpenedMessage openSealedMessage(const std::string& sealed, const std::string& key);

// Opens `sealed` under `key` (exactly 16 bytes) and returns the text, as
// openSealedMessage does. The result carries no status: when the message is
// not sound, the line "Integrity check failed on last message" is written to
// standard output (flushed), once, and the opened text is returned all the
// same. For tools and tests that only need the text; the session itself
// uses openSealedMessage, and never uses an unsound text.
std::string openMessage(const std::string& sealed, const std::string& key);
