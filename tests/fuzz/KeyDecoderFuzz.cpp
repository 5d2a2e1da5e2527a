// The key decoder on arbitrary terminal bytes, with the waits for the rest
// of an escape sequence timing out wherever the input says: it always ends,
// reports only key codes _getch can report (0..255), never more than two per
// byte, and keeps reporting the end once the bytes are used up.
#include "platform/KeyDecoder.h"
#include "tests/fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte names a marker: where it stands in the rest, a timed wait
  // gives up (a blocking wait skips it and takes the next byte).
  const int marker = data[0];
  std::size_t next = 1;
  platform::KeyDecoder decoder([&](int waitMilliseconds) {
    while (next < size) {
      const int byte = data[next++];
      if (byte != marker) return byte;
      if (waitMilliseconds >= 0) return platform::noByte;
    }
    return platform::endOfBytes;
  });

  std::size_t keys = 0;
  for (int key = decoder.nextKey(); key != platform::endOfBytes; key = decoder.nextKey()) {
    FUZZ_CHECK(key >= 0 && key <= 255);
    ++keys;
    FUZZ_CHECK(keys <= 2 * size);
  }
  FUZZ_CHECK(decoder.nextKey() == platform::endOfBytes);
  return 0;
}
