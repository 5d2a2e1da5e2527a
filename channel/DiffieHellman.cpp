#include "channel/DiffieHellman.h"

#include "bignum/PrimeSearch.h"
#include "channel/Fingerprint.h"
#include "platform/CRuntime.h"

#include <cstdio>

const char defaultPrimeText[] =
    "235127639285572069862692809668643952167725391090558751614195788479404557461616399965915394873212"
    "703293154712142328116260152773642713755966155518647494189865402400376052469513893162894500027701"
    "990024015847168773724295079727219410060349134538452199765834315881444946890567504967439088158568"
    "896683685519";

long (*primeSearchClock)() = platform::clock;

namespace {

constexpr long generatorValue = 5;
const char spinnerCycle[] = {'-', '\\', '|', '/'};

std::string decimalText(const BigNumber& n) {
  TextBuffer text;
  return n.toDecimal(text);
}

BigNumber fromDecimal(const std::string& text) {
  BigNumber n;
  n.setDecimal(text.c_str());
  return n;
}

} // namespace

void writeToStandardOutput(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

std::string randomDigits(int n) {
  std::string digits;
  for (int i = 0; i < n; ++i) digits.push_back(static_cast<char>('0' + platform::rand() % 10));
  return digits;
}

DiffieHellman::DiffieHellman()
    : exponent(fromDecimal(randomDigits(digits / 3))), generator(generatorValue) {}

DiffieHellman::DiffieHellman(const DiffieHellman& other)
    : digits(other.digits), prime(other.prime), exponent(other.exponent), generator(other.generator),
      secretText(other.secretText), primeText(other.primeText), ownValueText(other.ownValueText),
      peerValueText(other.peerValueText), failed(other.failed.load()) {}

DiffieHellman& DiffieHellman::operator=(const DiffieHellman& other) {
  digits = other.digits;
  prime = other.prime;
  exponent = other.exponent;
  generator = other.generator;
  secretText = other.secretText;
  primeText = other.primeText;
  ownValueText = other.ownValueText;
  peerValueText = other.peerValueText;
  failed = other.failed.load();
  return *this;
}

std::string DiffieHellman::choosePrime(int choice, const ProgressWriter& progress) {
  if (choice == 1) generatePrime(progress);
  else prime.setDecimal(defaultPrimeText);
  primeText = decimalText(prime);
  return primeText;
}

// Tests odd candidates upwards from a random start until one passes the
// probable-prime test or the time runs out, skipping those with a factor
// among smallPrimes (searchProbablePrime). About one 300-digit odd number in
// 345 is prime and one in 11 has no factor below 180,000; most composites
// fail the test's first trial, so the search usually costs a few dozen
// exponentiations. The spinner turns once per test.
void DiffieHellman::generatePrime(const ProgressWriter& progress) {
  progress("- Generating prime...");
  BigNumber candidate = fromDecimal(randomDigits(digits));
  if ((candidate % 2).isZero()) candidate += 1;
  if (compare(candidate, BigNumber(1)) > 0) {
    const long deadline = primeSearchClock() + primeSearchLimitTicks;
    int step = 0;
    searchProbablePrime(candidate, [&] {
      if (primeSearchClock() >= deadline) return false;
      progress(std::string("\r") + spinnerCycle[step++ % 4]);
      return true;
    });
    if (primeSearchClock() >= deadline) failed = true;
    else progress("\r* Generating prime...");
  }
  progress("\n");
  prime = candidate;
}

std::string DiffieHellman::publicValue() {
  generator.powMod(exponent, prime);
  ownValueText = decimalText(generator);
  return ownValueText;
}

std::string DiffieHellman::acceptPrime(const std::string& text) {
  prime = fromDecimal(text);
  primeText = decimalText(prime);
  return publicValue();
}

std::string DiffieHellman::computeSecret(const std::string& peerValue) {
  BigNumber secret = fromDecimal(peerValue);
  peerValueText = decimalText(secret);
  secret.powMod(exponent, prime);
  secretText = decimalText(secret);
  return secretText;
}

bool DiffieHellman::acceptsPeerValue(const std::string& peerValue) const {
  BigNumber modulus = prime;
  if (modulus.isNegative()) modulus.negate();
  // The truncating remainder has the value's sign; {0, 1, p - 1} is closed
  // under negation modulo p, so its magnitude alone decides.
  BigNumber rest = fromDecimal(peerValue);
  rest %= modulus;
  if (rest.isNegative()) rest.negate();
  return !rest.isZero() && compare(rest, BigNumber(1)) != 0 && compare(rest, modulus - 1) != 0;
}

std::string DiffieHellman::fingerprint(bool serverSide) const {
  if (secretText.empty()) return std::string();
  const std::string& clientValue = serverSide ? peerValueText : ownValueText;
  const std::string& serverValue = serverSide ? ownValueText : peerValueText;
  return fingerprintOf(primeText, clientValue, serverValue, secretText);
}
