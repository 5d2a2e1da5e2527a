/*
 * Checks the key decoder, which turns the terminal's raw bytes into the target's key codes, by
 * feeding it scripted input through its byte-reading callback. The `decode` helper plays the
 * terminal, and the table test compares each decoded stream with the codes expected for that case.
 * The cases expect extended keys as two codes, a 0 or 224 prefix then a key code, and a lone
 * Escape as plain 27. The last test checks that the end of input is reported again on each later
 * call.
 */
#include "platform/KeyDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::KeyDecoder;

// Input as the terminal delivers it: bursts of bytes that arrive together,
// with a pause after each burst (a wait for the next byte times out there).
std::vector<int> decode(const std::vector<std::string>& bursts) {
  // Index of the current burst and of the next byte within it; both are shared with the callback
  // below.
  std::size_t burst = 0;
  std::size_t at = 0;
  KeyDecoder decoder([&](int waitMilliseconds) -> int {
    // At the end of a burst, a wait with a timeout (non-negative) gets `noByte` and moves to the
    // next burst, so the decoder sees a pause. A blocking wait (negative) skips straight on. For
    // {"\x1b", "x"}: after 0x1B, a timed wait returns `noByte`, which is why Escape and 'x' come
    // out as two separate keys.
    while (burst < bursts.size() && at == bursts[burst].size()) {
      if (waitMilliseconds >= 0) { // the pause between bursts
        ++burst;
        at = 0;
        return platform::noByte;
      }
      ++burst;
      at = 0;
    }
    // Once every burst is used up, each later call returns `endOfBytes`, which ends the loop
    // below.
    if (burst == bursts.size()) return platform::endOfBytes;
    // Bytes go through `unsigned char`, so 0xE9 arrives as 233 rather than a negative value that
    // could be confused with `noByte` or `endOfBytes`.
    return static_cast<unsigned char>(bursts[burst][at++]);
  });
  std::vector<int> keys;
  for (int key = decoder.nextKey(); key != platform::endOfBytes; key = decoder.nextKey())
    keys.push_back(key);
  return keys;
}

TEST(KeyDecoder, TurnsTerminalBytesIntoTargetKeyCodes) {
  struct Case {
    const char* name;
    std::vector<std::string> bursts;
    std::vector<int> keys;
  };
  const Case cases[] = {
      {"plain keys and Enter", {"ab\r"}, {'a', 'b', 13}},
      {"DEL is Backspace", {"\x7f", "\x08"}, {8, 8}},
      {"lone Escape", {"\x1b"}, {27}},
      {"Escape then a key later", {"\x1b", "x"}, {27, 'x'}},
      {"arrows", {"\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D"}, {224, 72, 224, 80, 224, 77, 224, 75}},
      {"arrows in application mode", {"\x1bOA"}, {224, 72}},
      {"arrow with Ctrl", {"\x1b[1;5C"}, {224, 77}},
      {"home and end", {"\x1b[H", "\x1b[F", "\x1b[1~", "\x1b[4~"}, {224, 71, 224, 79, 224, 71, 224, 79}},
      {"editing keys", {"\x1b[2~", "\x1b[3~", "\x1b[5~", "\x1b[6~"}, {224, 82, 224, 83, 224, 73, 224, 81}},
      {"F1 and F4", {"\x1bOP", "\x1bOS"}, {0, 59, 0, 62}},
      {"F5 and F10", {"\x1b[15~", "\x1b[21~"}, {0, 63, 0, 68}},
      {"F11 and F12", {"\x1b[23~", "\x1b[24~"}, {224, 133, 224, 134}},
      {"F1 on the Linux console", {"\x1b[[A"}, {0, 59}},
      {"Alt with a key", {"\x1bq"}, {27, 'q'}},
      {"unknown sequence dropped", {"\x1b[200~a"}, {'a'}},
      {"sequence cut short", {"\x1b[", "1"}, {27, '[', '1'}},
      {"keys right after a sequence", {"\x1b[Axy"}, {224, 72, 'x', 'y'}},
      {"bytes above 127 pass", {"\xe9\x01"}, {0xe9, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.bursts), c.keys) << c.name;
}

// `nextKey` must keep returning `endOfBytes` when called again after the end, not only the first
// time.
TEST(KeyDecoder, KeepsReportingTheEndOfInput) {
  KeyDecoder decoder([](int) { return platform::endOfBytes; });
  EXPECT_EQ(decoder.nextKey(), platform::endOfBytes);
  EXPECT_EQ(decoder.nextKey(), platform::endOfBytes);
}

} // namespace
