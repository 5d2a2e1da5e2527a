// openMessage on arbitrary bytes under an arbitrary key: it never reads
// outside its input and never returns more text than it was given; and any
// text sealed under that key opens back to itself.
#include "crypto/Sealing.h"
#include "tests/fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silenceStandardOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  // The first 16 bytes are the key (zero-filled when the input is shorter).
  std::string key(16, '\0');
  const std::size_t keyBytes = size < 16 ? size : 16;
  key.replace(0, keyBytes, bytes, keyBytes);
  const std::string rest(bytes + keyBytes, size - keyBytes);

  const std::string opened = openMessage(rest, key);
  FUZZ_CHECK(opened.size() <= rest.size());

  const std::string sealed = sealMessage(rest, key);
  FUZZ_CHECK(sealed.size() == 16 + 16 * ((rest.size() + 24 + 15) / 16));
  FUZZ_CHECK(openMessage(sealed, key) == rest);
  return 0;
}
