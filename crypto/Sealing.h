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

// Opens `sealed` under `key` (exactly 16 bytes) and returns the text.
//
// How much text comes out is decided by the number of blocks and by the
// length field taken modulo 16 (as a signed remainder) alone: the remainder
// r says how many bytes of text and digest the last block holds (1..12), or
// how many bytes of zero fill spill into the block before (13..15); 0 and
// negative remainders take nothing from the last block. The field's higher
// bits are not looked at, so a field of 38 or 0x7FFFFFF6 where sealMessage
// wrote 22 opens the same text without complaint: peers that fill the field
// so are read as they always were. The fill bytes are not checked either.
//
// The result carries no status: when the digest inside does not match the
// opened text, the line "Integrity check failed on last message" is written
// to standard output (flushed), once, and the opened text is returned all the
// same. A size under 48 or not a multiple of 16, or a remainder that leaves
// fewer than 20 bytes of text and digest, writes the same line once and
// returns an empty text. Nothing outside `sealed` is ever read.
std::string openMessage(const std::string& sealed, const std::string& key);
