// Products, truncating remainders, powMod and the exponentiation's modular
// product in 64-bit lanes on arbitrary operands, checked against a plain
// reference written here: sign and magnitude in 32-bit words, schoolbook
// products, bit-by-bit division, and powMod with 64-bit words on moduli
// below 2^32. Operands come from the input as raw words, so sign
// boundaries, runs of zeros and of all-ones words are easy to reach.
#include "bignum/BigNumber.h"
#include "bignum/Kernels.h"
#include "tests/fuzz/FuzzCheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Words = std::vector<std::uint32_t>; // magnitude, least significant first, no top zeros

struct Reference {
  bool negative = false; // never set on zero
  Words magnitude;
};

void trim(Words& w) {
  while (!w.empty() && w.back() == 0) w.pop_back();
}

int compareMagnitudes(const Words& a, const Words& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (std::size_t i = a.size(); i-- > 0;)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

Words addMagnitudes(const Words& a, const Words& b) {
  Words sum(std::max(a.size(), b.size()) + 1, 0);
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < sum.size(); ++i) {
    carry += (i < a.size() ? a[i] : 0u) + std::uint64_t(i < b.size() ? b[i] : 0u);
    sum[i] = static_cast<std::uint32_t>(carry);
    carry >>= 32;
  }
  trim(sum);
  return sum;
}

// a - b with a >= b.
Words subtractMagnitudes(const Words& a, const Words& b) {
  Words difference(a);
  std::int64_t borrow = 0;
  for (std::size_t i = 0; i < difference.size(); ++i) {
    std::int64_t d = std::int64_t(difference[i]) - (i < b.size() ? b[i] : 0u) - borrow;
    borrow = d < 0;
    difference[i] = static_cast<std::uint32_t>(d);
  }
  trim(difference);
  return difference;
}

Words multiplyMagnitudes(const Words& a, const Words& b) {
  Words product(a.size() + b.size(), 0);
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < b.size(); ++j) {
      carry += std::uint64_t(a[i]) * b[j] + product[i + j];
      product[i + j] = static_cast<std::uint32_t>(carry);
      carry >>= 32;
    }
    product[i + b.size()] = static_cast<std::uint32_t>(carry);
  }
  trim(product);
  return product;
}

// a mod b (b nonzero), one bit of a at a time.
Words remainderMagnitude(const Words& a, const Words& b) {
  Words r;
  for (std::size_t bit = a.size() * 32; bit-- > 0;) {
    std::uint32_t in = (a[bit / 32] >> (bit % 32)) & 1u;
    for (std::uint32_t& word : r) {
      const std::uint32_t out = word >> 31;
      word = word << 1 | in;
      in = out;
    }
    if (in != 0) r.push_back(in);
    if (compareMagnitudes(r, b) >= 0) r = subtractMagnitudes(r, b);
  }
  return r;
}

std::uint32_t remainderSmall(const Words& a, std::uint32_t m) {
  std::uint64_t r = 0;
  for (std::size_t i = a.size(); i-- > 0;) r = ((r << 32) | a[i]) % m;
  return static_cast<std::uint32_t>(r);
}

Reference signedValue(bool negative, Words magnitude) {
  trim(magnitude);
  return Reference{negative && !magnitude.empty(), magnitude};
}

Reference add(const Reference& a, const Reference& b) {
  if (a.negative == b.negative) return signedValue(a.negative, addMagnitudes(a.magnitude, b.magnitude));
  if (compareMagnitudes(a.magnitude, b.magnitude) >= 0)
    return signedValue(a.negative, subtractMagnitudes(a.magnitude, b.magnitude));
  return signedValue(b.negative, subtractMagnitudes(b.magnitude, a.magnitude));
}

std::string decimal(const Reference& x) {
  if (x.magnitude.empty()) return "0";
  Words rest = x.magnitude;
  std::string digits;
  while (!rest.empty()) {
    std::uint64_t r = 0;
    for (std::size_t i = rest.size(); i-- > 0;) {
      r = r << 32 | rest[i];
      rest[i] = static_cast<std::uint32_t>(r / 10);
      r %= 10;
    }
    digits.push_back(static_cast<char>('0' + r));
    trim(rest);
  }
  if (x.negative) digits.push_back('-');
  return std::string(digits.rbegin(), digits.rend());
}

BigNumber number(const Reference& x) {
  BigNumber n;
  n.setDecimal(decimal(x).c_str());
  return n;
}

std::string printed(const BigNumber& n) {
  TextBuffer text;
  return n.toDecimal(text);
}

// Takes operands off the front of the input: a length byte (its top bit the
// sign, the rest a word count up to 32), then that many words.
class Operands {
public:
  Operands(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}
  bool empty() const { return at >= size; }
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  std::uint32_t word() {
    std::uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w = w << 8 | byte();
    return w;
  }
  Reference next() {
    const std::uint8_t head = byte();
    Words w(head & 0x1F);
    for (std::uint32_t& word : w) word = this->word();
    return signedValue((head & 0x80) != 0, w);
  }

private:
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
};

void checkProducts(const Reference& x, const Reference& y, const Reference& z) {
  const std::string product = decimal(signedValue(x.negative != y.negative, multiplyMagnitudes(x.magnitude, y.magnitude)));
  BigNumber r;
  multiply(r, number(x), number(y));
  FUZZ_CHECK(printed(r) == product);
  BigNumber same = number(x); // the result in place of a factor
  multiply(same, same, number(y));
  FUZZ_CHECK(printed(same) == product);

  Reference xy = signedValue(x.negative != y.negative, multiplyMagnitudes(x.magnitude, y.magnitude));
  BigNumber accumulated = number(z);
  multiplyAdd(accumulated, number(x), number(y));
  FUZZ_CHECK(printed(accumulated) == decimal(add(z, xy)));
}

void checkRemainder(const Reference& x, const Reference& y) {
  if (y.magnitude.empty()) return;
  BigNumber r = number(x);
  r %= number(y);
  FUZZ_CHECK(printed(r) == decimal(signedValue(x.negative, remainderMagnitude(x.magnitude, y.magnitude))));
}

// base^exponent truncated by |modulus| below 2^32, the base's sign for odd
// exponents; a negative exponent takes (1 / base)^|exponent| as an integer.
void checkPowMod(const Reference& base, const Reference& exponent, std::uint32_t modulus, bool negativeModulus) {
  if (modulus == 0) return;
  const bool oddExponent = !exponent.magnitude.empty() && (exponent.magnitude[0] & 1u) != 0;
  std::uint64_t result;
  if (exponent.negative) {
    const bool unit = base.magnitude.size() == 1 && base.magnitude[0] == 1;
    result = unit ? 1 % modulus : 0;
  } else {
    std::uint64_t square = remainderSmall(base.magnitude, modulus);
    result = 1 % modulus;
    for (std::size_t bit = 0; bit < exponent.magnitude.size() * 32; ++bit) {
      if ((exponent.magnitude[bit / 32] >> (bit % 32)) & 1u) result = result * square % modulus;
      square = square * square % modulus;
    }
  }
  const Reference expected = signedValue(base.negative && oddExponent, Words{static_cast<std::uint32_t>(result)});

  BigNumber value = number(base);
  BigNumber m(static_cast<long>(modulus));
  if (negativeModulus) m.negate();
  value.powMod(number(exponent), m);
  FUZZ_CHECK(printed(value) == decimal(expected));
}

// x * y mod m by bignum::LaneModulus, on the path and with the undecided
// margin the input picks: m from the input (3 to 31 words), x and y its
// operands reduced below m.
void checkLaneProduct(const Reference& x, const Reference& y, const Reference& modulus, std::uint8_t choice) {
  const Words& m = modulus.magnitude;
  if (m.size() < 3) return;
  const Words a = remainderMagnitude(x.magnitude, m);
  const Words b = remainderMagnitude(y.magnitude, m);
  BigNumber table = number(signedValue(false, m));
  bignum::buildShiftTable(table);
  bignum::LaneModulus::Options options;
  options.portable = (choice & 1) != 0;
  options.marginBits = (choice & 2) != 0 ? 20 : 18 + (choice >> 2) % 109; // 18 to 126
  bignum::LaneModulus lanes(table, options);
  BigNumber product = number(signedValue(false, a));
  lanes.multiplyMod(product, number(signedValue(false, b)));
  FUZZ_CHECK(printed(product) == decimal(signedValue(false, remainderMagnitude(multiplyMagnitudes(a, b), m))));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Operands in(data, size);
  const Reference x = in.next();
  const Reference y = in.next();
  const Reference z = in.next();
  checkProducts(x, y, z);
  checkRemainder(x, y);
  // A small exponent keeps powMod quick: at most two words.
  Reference exponent = in.next();
  if (exponent.magnitude.size() > 2) exponent.magnitude.resize(2);
  exponent = signedValue(exponent.negative, exponent.magnitude);
  const std::uint8_t modulusSign = in.byte();
  checkPowMod(x, exponent, in.word(), (modulusSign & 1) != 0);
  const Reference modulus = in.next();
  checkLaneProduct(x, y, modulus, in.byte());
  return 0;
}
