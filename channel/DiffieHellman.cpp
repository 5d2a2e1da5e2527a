#include "channel/DiffieHellman.h"

#include "bignum/PrimeSearch.h"
#include "platform/CRuntime.h"

#include <cstdio>

const char defaultPrimeText[] =
    "451156535994296893343573670063670073400726197122482160966877367842554940747040635258492425493892"
    "985125486139629363219940957950070398285196179431657301020027315448119627961531542888375103313299"
    "853485572236318833037932324872597218852314958406430957865837903944727833365544271697947264813544"
    "622290287616";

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
      secretText(other.secretText), failed(other.failed.load()) {}

DiffieHellman& DiffieHellman::operator=(const DiffieHellman& other) {
  digits = other.digits;
  prime = other.prime;
  exponent = other.exponent;
  generator = other.generator;
  secretText = other.secretText;
  failed = other.failed.load();
  return *this;
}

std::string DiffieHellman::choosePrime(int choice, const ProgressWriter& progress) {
  if (choice == 1) generatePrime(progress);
  else prime.setDecimal(defaultPrimeText);
  return decimalText(prime);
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
  return decimalText(generator);
}

std::string DiffieHellman::acceptPrime(const std::string& text) {
  prime = fromDecimal(text);
  return publicValue();
}

std::string DiffieHellman::computeSecret(const std::string& peerValue) {
  BigNumber secret = fromDecimal(peerValue);
  secret.powMod(exponent, prime);
  secretText = decimalText(secret);
  return secretText;
}
