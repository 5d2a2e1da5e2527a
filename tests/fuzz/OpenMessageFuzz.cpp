// Opening arbitrary bytes under an arbitrary key: it never reads outside its
// input, never returns more text than it was given, and calls sound only a
// message of the size sealing writes for its text; and any text sealed under
// that key opens back to itself, sound, with its IV.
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

  const OpenedMessage opened = openSealedMessage(rest, key);
  FUZZ_CHECK(opened.text.size() <= rest.size());
  // A sound message is exactly what sealing writes: sealed again under its
  // own IV it would come out the same size.
  FUZZ_CHECK(!opened.sound || rest.size() == 16 + 16 * ((opened.text.size() + 24 + 15) / 16));

  const std::string sealed = sealMessage(rest, key);
  FUZZ_CHECK(sealed.size() == 16 + 16 * ((rest.size() + 24 + 15) / 16));
  const OpenedMessage reopened = openSealedMessage(sealed, key);
  FUZZ_CHECK(reopened.sound && reopened.text == rest && reopened.iv == sealed.substr(0, 16));
  return 0;
}
