// Diffie-Hellman key agreement with the generator 5 over a modulus of about
// 300 decimal digits, chosen by the client (a built-in default, or a random
// probable prime searched for up to 900 seconds) and sent to the server.
// Numbers cross the wire and reach the key hash as decimal text.
//
// The big-number library is single-threaded: a DiffieHellman must only be
// worked on by one thread at a time, and never while another thread does
// other big-number work.
#pragma once

#include "bignum/BigNumber.h"

#include <atomic>
#include <functional>
#include <string>

// The default modulus: a 300-digit safe prime p = 2q + 1 (q prime too), so
// the only elements of small order are 1 and p - 1, which a peer's public
// value may not be. Used as stored; the tests check it.
extern const char defaultPrimeText[];

// n characters, each the digit for platform::rand() % 10; empty for n <= 0.
std::string randomDigits(int n);

// The elapsed-time clock the prime search's limit is measured on, in
// platform::clockTicksPerSecond ticks: platform::clock. Tests replace it.
extern long (*primeSearchClock)();

constexpr long primeSearchLimitTicks = 900L * 1000; // 900 seconds

// Where choosePrime writes its progress: standard output, unless replaced.
using ProgressWriter = std::function<void(const std::string&)>;
void writeToStandardOutput(const std::string& text);

class DiffieHellman {
public:
  // digits 300, prime 0, generator 5, secretText empty, failed false, and a
  // fresh private exponent: randomDigits(digits / 3) read as one number
  // (leading zeros allowed, so uniform below 10^100).
  DiffieHellman();
  DiffieHellman(const DiffieHellman& other);
  DiffieHellman& operator=(const DiffieHellman& other);

  // choice 1 searches for a probable prime, showing its progress on
  // `progress` ("- Generating prime...", a spinner turned once per candidate
  // tested, "\r* Generating prime..." when found, then "\n"); candidates
  // with a small factor are skipped untested. Any other choice takes the
  // default. Stores the modulus in prime and returns its decimal text.
  // When the search runs out of time it sets failed, does not print
  // "\r* Generating prime...", and returns the text of the candidate it
  // stopped at (the one it would have tested next, or one that passed).
  std::string choosePrime(int choice, const ProgressWriter& progress = writeToStandardOutput);

  // Raises generator to exponent modulo prime in place, so generator holds
  // this side's public value from now on, and returns its decimal text.
  // prime must not be 0. A second call raises the public value again.
  std::string publicValue();

  // Takes the peer's modulus from decimal text (anything after the leading
  // run of digits is ignored) and returns publicValue(). The text must not
  // read as 0; a negative modulus acts as its absolute value.
  std::string acceptPrime(const std::string& text);

  // secretText = decimal text of (peer's value)^exponent mod prime, with the
  // peer's value read from decimal text. Returns a copy of secretText.
  // prime must not be 0.
  std::string computeSecret(const std::string& peerValue);

  // False for a peer's public value that would let someone on the path
  // choose the secret: one whose value modulo the modulus is 0, 1 or
  // p - 1 (its powers are only 0, 1 and p - 1). prime must not be 0.
  bool acceptsPeerValue(const std::string& peerValue) const;

  // What both users compare to know that nobody sits between them: 25
  // decimal digits in five groups of five, from the SHA-1 of the modulus,
  // the client's and the server's public values and the secret, as this
  // side holds them. Empty until computeSecret has run.
  std::string fingerprint(bool serverSide) const;

  int digits = 300;
  BigNumber prime;
  BigNumber exponent;
  BigNumber generator;
  std::string secretText;
  // Decimal texts of the modulus and of the two public values as this side
  // holds them (its own as computed, the peer's as read), for fingerprint().
  std::string primeText;
  std::string ownValueText;
  std::string peerValueText;
  // Set when the prime search ran out of time (client) or the peer reported
  // a failure (server). Only ever goes from false to true; read by the entry
  // point without a lock.
  std::atomic<bool> failed{false};

private:
  void generatePrime(const ProgressWriter& progress);
};
