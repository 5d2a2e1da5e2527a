// AES-128 (FIPS-197) on single 16-byte blocks: 128-bit key, 10 rounds.
//
// The raw key goes into every call. The key schedule is built afresh inside
// each call, in a local buffer, and does not outlive it; nothing is kept
// between calls and nothing is allocated on the heap, so both functions are
// safe to call from any thread.
#pragma once

// out = AES-128 encryption of the 16 bytes at `in` under the 16 bytes at
// `key`. `in` and `out` may be the same buffer (the whole block is read
// before any output byte is written); `key` must not overlap `out`. The key
// bytes are only read.
void aesEncryptBlock(const unsigned char* key, const unsigned char* in, unsigned char* out);

// out = AES-128 decryption of the 16 bytes at `in` under the 16 bytes at
// `key`; the inverse of aesEncryptBlock under the same key. Same buffer
// rules as aesEncryptBlock.
void aesDecryptBlock(const unsigned char* key, const unsigned char* in, unsigned char* out);
