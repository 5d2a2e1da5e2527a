// The channel's fingerprint: a short number both users read to each other
// to know that nobody sits between them. Each side computes it from what it
// holds; a relay that runs its own key agreement with each side, or feeds
// either side a value of its choosing, makes the two differ.
#pragma once

#include <string>

// The 80-bit number of the first 10 bytes of `digest` (most significant
// first) as 25 decimal digits with leading zeros, in five groups of five
// separated by single blanks. `digest` must hold at least 10 bytes.
std::string fingerprintDigits(const std::string& digest);

// fingerprintDigits of the SHA-1 of the bytes
//   modulus "\n" clientValue "\n" serverValue "\n" secret
// (all decimal texts).
std::string fingerprintOf(const std::string& modulus, const std::string& clientValue,
                          const std::string& serverValue, const std::string& secret);

// The conversation's first line on both screens.
std::string fingerprintLine(const std::string& fingerprint);
