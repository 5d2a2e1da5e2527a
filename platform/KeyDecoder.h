// Turns the bytes a terminal sends for one key press into the key codes
// _getch reports (see Console.h). Separate from the terminal itself so it
// can be driven by any byte source.
#pragma once

#include <deque>
#include <functional>

namespace platform {

// Supplies the next input byte (0..255). With waitMilliseconds below 0 it
// blocks; otherwise it gives up after that long and returns noByte. At the
// end of input it returns endOfBytes.
using ByteSource = std::function<int(int waitMilliseconds)>;
constexpr int noByte = -2;
constexpr int endOfBytes = -1;

class KeyDecoder {
public:
  explicit KeyDecoder(ByteSource source) : source(std::move(source)) {}

  // The next key code, or endOfBytes once the source has ended.
  int nextKey();

private:
  // Reads the rest of an escape sequence after ESC and '[' or 'O' and
  // queues the key it stands for. False when the sequence stopped short.
  bool decodeSequence(int introducer, std::deque<int>& raw);
  void queueExtended(int prefix, int code);

  ByteSource source;
  std::deque<int> pending;
  bool ended = false;
};

} // namespace platform
