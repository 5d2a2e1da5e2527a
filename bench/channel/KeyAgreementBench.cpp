// One side's key agreement with the default modulus, and the client's prime
// search, each beside the same computation done with GMP in the same run.
// Compare the pairs as ratios.
#include "channel/DiffieHellman.h"
#include "channel/Verification.h"
#include "crypto/Sealing.h"
#include "platform/CRuntime.h"

#include <benchmark/benchmark.h>
#include <gmp.h>

#include <string>

namespace {

std::string text(const BigNumber& n) {
  TextBuffer buffer;
  return n.toDecimal(buffer);
}

std::string text(const mpz_t v) {
  std::string out(mpz_sizeinbase(v, 10) + 2, '\0');
  mpz_get_str(&out[0], 10, v);
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

// This side (its exponent fixed once) and the peer's public value under the
// default modulus, in both representations.
struct Sides {
  DiffieHellman self;
  std::string peerValue;
  mpz_t modulus, exponent, peer;

  Sides() {
    platform::seedRandomForTests(20260401);
    self.choosePrime(2);
    DiffieHellman peerSide;
    peerSide.choosePrime(2);
    peerValue = peerSide.publicValue();
    mpz_init_set_str(modulus, defaultPrimeText, 10);
    mpz_init_set_str(exponent, text(self.exponent).c_str(), 10);
    mpz_init_set_str(peer, peerValue.c_str(), 10);
  }
};

Sides& sides() {
  static Sides values;
  return values;
}

// The seal and open of the verification word that follows the arithmetic.
void proveKey(benchmark::State& state, const std::string& secretText) {
  const std::string key = deriveSessionKey(secretText);
  if (!isVerificationWord(openMessage(sealMessage(verificationWord, key), key)))
    state.SkipWithError("verification word did not open");
}

// publicValue (5^a mod p) and computeSecret (peer^a mod p) with a 333-bit
// exponent and the 995-bit default modulus, as decimal text.
void PowMods_BigNumber(benchmark::State& state) {
  Sides& s = sides();
  for (auto _ : state) {
    DiffieHellman side(s.self);
    benchmark::DoNotOptimize(side.publicValue());
    benchmark::DoNotOptimize(side.computeSecret(s.peerValue));
  }
}

void PowMods_Gmp(benchmark::State& state) {
  Sides& s = sides();
  mpz_t five, value, peer, secret;
  mpz_inits(five, value, peer, secret, nullptr);
  mpz_set_ui(five, 5);
  for (auto _ : state) {
    mpz_powm(value, five, s.exponent, s.modulus);
    benchmark::DoNotOptimize(text(value));
    mpz_set_str(peer, s.peerValue.c_str(), 10);
    mpz_powm(secret, peer, s.exponent, s.modulus);
    benchmark::DoNotOptimize(text(secret));
  }
  mpz_clears(five, value, peer, secret, nullptr);
}

// The same, then the session key and the sealed verification word.
void KeyAgreement_BigNumber(benchmark::State& state) {
  Sides& s = sides();
  std::string secret;
  for (auto _ : state) {
    DiffieHellman side(s.self);
    benchmark::DoNotOptimize(side.publicValue());
    secret = side.computeSecret(s.peerValue);
    proveKey(state, secret);
  }
}

void KeyAgreement_Gmp(benchmark::State& state) {
  Sides& s = sides();
  mpz_t five, value, peer, secret;
  mpz_inits(five, value, peer, secret, nullptr);
  mpz_set_ui(five, 5);
  for (auto _ : state) {
    mpz_powm(value, five, s.exponent, s.modulus);
    benchmark::DoNotOptimize(text(value));
    mpz_set_str(peer, s.peerValue.c_str(), 10);
    mpz_powm(secret, peer, s.exponent, s.modulus);
    proveKey(state, text(secret));
  }
  mpz_clears(five, value, peer, secret, nullptr);
}

// The prime search from the start choosePrime(1) draws after the seed of
// repetition k: both versions search from the same sequence of starts.
constexpr unsigned searchSeed = 7000;

void PrimeSearch_BigNumber(benchmark::State& state) {
  static unsigned repetition = 0;
  platform::seedRandomForTests(searchSeed + repetition++);
  DiffieHellman side;
  long writes = 0;
  const ProgressWriter countWrites = [&writes](const std::string&) { ++writes; };
  for (auto _ : state) {
    side.choosePrime(1, countWrites);
    if (side.failed) state.SkipWithError("search ran out of time");
  }
  // One spinner turn per candidate tested (those with a small factor are
  // skipped untested), between the first line and the last two.
  state.counters["tested"] = static_cast<double>(writes - 3);
}

// The start choosePrime(1) searches from: after the constructor's exponent
// digits, 300 digits made odd.
void searchStart(mpz_t start, unsigned seed) {
  platform::seedRandomForTests(seed);
  randomDigits(100);
  mpz_set_str(start, randomDigits(300).c_str(), 10);
  mpz_setbit(start, 0);
}

// The same candidates, odd numbers up from the start, each given GMP's
// probable-prime test. With reps 8 GMP 6.2 runs trial division and its
// Baillie-PSW test (no further Miller-Rabin rounds below 25 reps).
void PrimeSearch_GmpProbabPrime(benchmark::State& state) {
  static unsigned repetition = 0;
  mpz_t start, candidate;
  mpz_inits(start, candidate, nullptr);
  searchStart(start, searchSeed + repetition++);
  long tested = 0;
  for (auto _ : state) {
    mpz_set(candidate, start);
    for (tested = 1; mpz_probab_prime_p(candidate, 8) == 0; ++tested) mpz_add_ui(candidate, candidate, 2);
  }
  state.counters["candidates"] = static_cast<double>(tested);
  mpz_clears(start, candidate, nullptr);
}

void PrimeSearch_GmpNextPrime(benchmark::State& state) {
  static unsigned repetition = 0;
  mpz_t start, found;
  mpz_inits(start, found, nullptr);
  searchStart(start, searchSeed + repetition++);
  mpz_sub_ui(start, start, 1);
  for (auto _ : state) mpz_nextprime(found, start);
  mpz_clears(start, found, nullptr);
}

constexpr int searchRepetitions = 12;

BENCHMARK(PowMods_BigNumber)->Unit(benchmark::kMillisecond);
BENCHMARK(PowMods_Gmp)->Unit(benchmark::kMillisecond);
BENCHMARK(KeyAgreement_BigNumber)->Unit(benchmark::kMillisecond);
BENCHMARK(KeyAgreement_Gmp)->Unit(benchmark::kMillisecond);
BENCHMARK(PrimeSearch_BigNumber)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(searchRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(PrimeSearch_GmpProbabPrime)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(searchRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(PrimeSearch_GmpNextPrime)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(searchRepetitions)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
