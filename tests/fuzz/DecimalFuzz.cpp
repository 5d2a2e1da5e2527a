// Decimal reading and printing: any text reads as its leading signed run of
// digits, prints in canonical form, and that form reads and prints back to
// itself. The expected form is worked out on the text alone.
#include "bignum/BigNumber.h"
#include "tests/fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// What setDecimal then toDecimal must give: an optional sign, the leading
// digits without their leading zeros, "0" for none or all zeros, and no
// sign on zero.
std::string canonical(const std::string& text) {
  std::size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  std::size_t end = at;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  while (at < end && text[at] == '0') ++at;
  if (at == end) return "0";
  return (negative ? "-" : "") + text.substr(at, end - at);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // setDecimal reads a C string: the input up to its first NUL.
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string readable = text.substr(0, text.find('\0'));

  BigNumber number;
  number.setDecimal(readable.c_str());
  TextBuffer printed;
  const std::string once = number.toDecimal(printed);
  FUZZ_CHECK(once == canonical(readable));
  FUZZ_CHECK(number.isZero() == (once == "0"));
  FUZZ_CHECK(number.isNegative() == (once[0] == '-'));

  BigNumber again;
  again.setDecimal(once.c_str());
  FUZZ_CHECK(compare(number, again) == 0);
  TextBuffer reprinted;
  FUZZ_CHECK(once == again.toDecimal(reprinted));
  return 0;
}
