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

// The default modulus, 300 digits, used as stored (no test is run on it).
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

  int digits = 300;
  BigNumber prime;
  BigNumber exponent;
  BigNumber generator;
  std::string secretText;
  // Set when the prime search ran out of time (client) or the peer reported
  // a failure (server). Only ever goes from false to true; read by the entry
  // point without a lock.
  std::atomic<bool> failed{false};

private:
  void generatePrime(const ProgressWriter& progress);
};
