// Both sides of the key agreement, and the client's prime search, checked
// against GMP.
#include "channel/DiffieHellman.h"
#include "channel/Message.h"
#include "platform/CRuntime.h"
#include "tests/bignum/GmpOracle.h"
#include "TestSeed.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include <random>
#include <string>
#include <vector>

namespace {

using oracle::Mpz;

std::string text(const BigNumber& n) {
  TextBuffer buffer;
  return n.toDecimal(buffer);
}

// base^exponent mod |modulus| by GMP, as decimal text.
std::string gmpPowMod(const std::string& base, const std::string& exponent, const std::string& modulus) {
  Mpz b(base.c_str()), e(exponent.c_str()), m(modulus.c_str()), r;
  mpz_abs(m, m);
  mpz_powm(r, b, e, m);
  return oracle::decimalOf(r);
}

// A public value as the peer receives it: the payload of its line, line
// end included.
std::string overTheWire(const std::string& value) {
  return parseMessage(composeMessage(PublicValue, value) + "\n").payload;
}

TEST(KeyAgreement, BothSidesDeriveTheSecretGmpComputes) {
  const unsigned seed = channelTestSeed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  platform::seedRandomForTests(seed);
  const Mpz exponentLimit(("1" + std::string(100, '0')).c_str());
  for (int round = 0; round < 4; ++round) {
    DiffieHellman client;
    const std::string primeText = client.choosePrime(2);
    const std::string clientPublic = client.publicValue();
    DiffieHellman server;
    const std::string serverPublic = server.acceptPrime(primeText);

    const std::string a = text(client.exponent), b = text(server.exponent);
    SCOPED_TRACE("exponents " + a + ", " + b);
    for (const std::string* e : {&a, &b}) {
      Mpz value(e->c_str());
      EXPECT_TRUE(mpz_sgn(value.v) >= 0 && mpz_cmp(value, exponentLimit) < 0) << *e;
    }
    EXPECT_EQ(clientPublic, gmpPowMod("5", a, primeText));
    EXPECT_EQ(serverPublic, gmpPowMod("5", b, primeText));

    EXPECT_EQ(client.computeSecret(overTheWire(serverPublic)), client.secretText);
    EXPECT_EQ(server.computeSecret(overTheWire(clientPublic)), server.secretText);
    Mpz ab(a.c_str()), factor(b.c_str());
    mpz_mul(ab, ab, factor);
    const std::string want = gmpPowMod("5", oracle::decimalOf(ab), primeText);
    EXPECT_EQ(client.secretText, want);
    EXPECT_EQ(server.secretText, want);
  }
}

// The default modulus is a 300-digit safe prime: p and (p - 1) / 2 both
// pass GMP's probable-prime test with 25 rounds.
TEST(KeyAgreement, DefaultModulusIsASafePrime) {
  Mpz p(defaultPrimeText), q;
  EXPECT_EQ(std::string(defaultPrimeText).size(), 300u);
  EXPECT_GT(mpz_probab_prime_p(p, 25), 0);
  mpz_sub_ui(q, p, 1);
  mpz_fdiv_q_2exp(q, q, 1);
  EXPECT_GT(mpz_probab_prime_p(q, 25), 0);
}

// Values whose powers are 0, 1 or p - 1 whatever the exponent are refused,
// in any representative modulo p and either sign; any other is taken.
TEST(KeyAgreement, PeerValuesOfSmallOrderAreRefused) {
  DiffieHellman side;
  side.choosePrime(2);
  Mpz p(defaultPrimeText);
  auto plus = [&](long multiple, long offset) {
    Mpz v;
    mpz_mul_si(v, p, multiple);
    if (offset >= 0) mpz_add_ui(v, v, static_cast<unsigned long>(offset));
    else mpz_sub_ui(v, v, static_cast<unsigned long>(-offset));
    return oracle::decimalOf(v);
  };
  const std::string refused[] = {"0", "1", "-1", "-0", "abc", plus(1, -1), plus(1, 0), plus(1, 1),
                                 plus(2, -1), plus(-1, 1), plus(-3, 0)};
  for (const std::string& value : refused) EXPECT_FALSE(side.acceptsPeerValue(overTheWire(value))) << value;
  const std::string taken[] = {"2", "5", "-2", plus(1, -2), plus(1, 2), plus(-1, 2)};
  for (const std::string& value : taken) EXPECT_TRUE(side.acceptsPeerValue(overTheWire(value))) << value;
}

// Both sides compute the same fingerprint; a value changed on the way (the
// server holds another client value than the client sent) changes it.
TEST(KeyAgreement, FingerprintsMatchOnlyWhenBothSidesHoldTheSameValues) {
  platform::seedRandomForTests(channelTestSeed());
  DiffieHellman client, server;
  const std::string primeText = client.choosePrime(2);
  const std::string clientValue = client.publicValue();
  const std::string serverValue = server.acceptPrime(primeText);
  client.computeSecret(overTheWire(serverValue));
  server.computeSecret(overTheWire("000" + clientValue)); // leading zeros read the same
  EXPECT_EQ(client.fingerprint(false), server.fingerprint(true));
  EXPECT_EQ(client.fingerprint(false).size(), 29u);

  DiffieHellman relayed = server;
  relayed.computeSecret(overTheWire(clientValue + "0"));
  EXPECT_NE(relayed.fingerprint(true), client.fingerprint(false));
  EXPECT_EQ(DiffieHellman().fingerprint(true), "");
}

TEST(KeyAgreement, EveryChoiceButOneTakesTheDefaultModulus) {
  for (int choice : {0, 2, 9, -1, 'x' - '0'}) {
    DiffieHellman dh;
    std::string progress;
    EXPECT_EQ(dh.choosePrime(choice, [&](const std::string& s) { progress += s; }), defaultPrimeText)
        << "choice " << choice;
    EXPECT_EQ(text(dh.prime), defaultPrimeText) << "choice " << choice;
    EXPECT_EQ(progress, "") << "choice " << choice;
    EXPECT_FALSE(dh.failed) << "choice " << choice;
  }
}

// The server reads the modulus as the leading number of the received text:
// leading zeros, a sign and trailing bytes do not change it, and a negative
// modulus acts as its absolute value.
TEST(KeyAgreement, ModulusTextIsReadAsItsLeadingNumber) {
  const unsigned seed = channelTestSeed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  platform::seedRandomForTests(seed);
  const DiffieHellman fresh;
  const std::string a = text(fresh.exponent);
  std::mt19937 rng(seed);
  std::string peerValue;
  for (int i = 0; i < 290; ++i) peerValue += static_cast<char>('0' + rng() % 10);

  const std::string p = defaultPrimeText;
  struct Case {
    std::string received;
    std::string modulus;
  };
  const Case cases[] = {
      {p, p},
      {"000000" + p, p},
      {"-" + p, p},
      {"+" + p, p},
      {p + "\n", p},
      {"-00" + p + "xyz\n", p},
      {"-7\n", "7"},
      {"1000000007 junk", "1000000007"},
      {"1\n", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("modulus text " + c.received);
    DiffieHellman dh(fresh);
    EXPECT_EQ(dh.acceptPrime(c.received), gmpPowMod("5", a, c.modulus));
    EXPECT_EQ(dh.computeSecret(peerValue), gmpPowMod(peerValue, a, c.modulus));
  }
}

TEST(KeyAgreement, RandomDigitsReplayTheDraws) {
  const unsigned seed = channelTestSeed();
  platform::seedRandomForTests(seed);
  std::string want;
  for (int i = 0; i < 50; ++i) want += static_cast<char>('0' + platform::rand() % 10);
  platform::seedRandomForTests(seed);
  EXPECT_EQ(randomDigits(0), "");
  EXPECT_EQ(randomDigits(-3), "");
  EXPECT_EQ(randomDigits(50), want) << "seed " << seed;
}

// The client's search for a probable prime, with the clock it is limited by
// replaced where a test needs; the real clock is always put back.
class PrimeSearch : public ::testing::Test {
protected:
  void SetUp() override {
    savedClock = primeSearchClock;
    seed = channelTestSeed();
  }
  void TearDown() override { primeSearchClock = savedClock; }

  // A clock that moves on by `step` ticks at every reading.
  void useSteppingClock(long step) {
    fakeNow = 0;
    fakeStep = step;
    primeSearchClock = [] { return fakeNow += fakeStep; };
  }

  // Runs choosePrime(1) on a fresh DiffieHellman right after seeding, and
  // sets `start` to the first candidate it tests: the constructor's exponent
  // draws come first, then the 300 candidate digits, made odd.
  std::string search(DiffieHellman& dh) {
    platform::seedRandomForTests(seed);
    randomDigits(dh.digits / 3);
    mpz_set_str(start, randomDigits(dh.digits).c_str(), 10);
    mpz_setbit(start, 0);
    platform::seedRandomForTests(seed);
    dh = DiffieHellman();
    return dh.choosePrime(1, [this](const std::string& s) { progress.push_back(s); });
  }

  std::vector<std::string> spinner(long steps) {
    const char* turns[] = {"\r-", "\r\\", "\r|", "\r/"};
    std::vector<std::string> out;
    for (long i = 0; i < steps; ++i) out.push_back(turns[i % 4]);
    return out;
  }

  static inline long fakeNow = 0;
  static inline long fakeStep = 0;
  long (*savedClock)() = nullptr;
  unsigned seed = 0;
  Mpz start;
  std::vector<std::string> progress;
};

TEST_F(PrimeSearch, FindsTheFirstProbablePrimeFromTheStart) {
  // A search from a random start tests a few dozen candidates (the others
  // have a small factor), over a hundred now and then, about 10 ms each
  // (several times that in a sanitizer build). Unless a seed is asked
  // for, replay one whose search tests 7: the spinner still turns through
  // every character and starts over.
  if (std::getenv("CHANNEL_TEST_SEED") == nullptr) seed = 126;
  SCOPED_TRACE("seed " + std::to_string(seed));
  DiffieHellman dh;
  const std::string found = search(dh);

  Mpz want, steps;
  mpz_sub_ui(want, start, 1);
  mpz_nextprime(want, want);
  EXPECT_EQ(found, oracle::decimalOf(want)) << "start " << oracle::decimalOf(start);
  EXPECT_TRUE(oracle::sameValue(dh.prime, want));
  EXPECT_NE(mpz_probab_prime_p(want, 30), 0);
  EXPECT_LE(found.size(), 300u);
  EXPECT_FALSE(dh.failed);

  // One spinner turn per test: per odd number from the start to the prime
  // that has no factor among smallPrimes (the others are skipped untested).
  long tests = 0;
  for (mpz_set(steps, start); mpz_cmp(steps, want) <= 0; mpz_add_ui(steps, steps, 2))
    if (!oracle::hasSmallFactor(steps)) ++tests;
  std::vector<std::string> wantProgress = spinner(tests);
  wantProgress.insert(wantProgress.begin(), "- Generating prime...");
  wantProgress.push_back("\r* Generating prime...");
  wantProgress.push_back("\n");
  EXPECT_EQ(progress, wantProgress);
}

// The search returns the candidate it was about to test: the first odd
// number from the start without a small factor.
TEST_F(PrimeSearch, NoCandidateTestedWhenTheLimitHasPassedAtOnce) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  useSteppingClock(1000L * platform::clockTicksPerSecond);
  DiffieHellman dh;
  const std::string last = search(dh);
  Mpz first;
  oracle::nextSieveSurvivor(first, start);
  EXPECT_EQ(last, oracle::decimalOf(first));
  EXPECT_TRUE(dh.failed);
  EXPECT_EQ(progress, (std::vector<std::string>{"- Generating prime...", "\n"}));
}

// 600 s a reading: the first candidate is tested within the limit, the
// next reading is past it, and the search fails after one test. It returns
// the candidate tested if that passed, else the next one it would test.
TEST_F(PrimeSearch, FailsWhenTheLimitPassesDuringTheSearch) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  useSteppingClock(600L * platform::clockTicksPerSecond);
  DiffieHellman dh;
  const std::string last = search(dh);
  Mpz tested, next;
  oracle::nextSieveSurvivor(tested, start);
  mpz_add_ui(next, tested, 2);
  oracle::nextSieveSurvivor(next, next);
  EXPECT_EQ(last, oracle::decimalOf(mpz_probab_prime_p(tested, 30) != 0 ? tested.v : next.v));
  EXPECT_TRUE(dh.failed);
  EXPECT_EQ(progress, (std::vector<std::string>{"- Generating prime...", "\r-", "\n"}));
}

} // namespace
