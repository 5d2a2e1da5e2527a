#include "platform/KeyDecoder.h"

#include "platform/Console.h"

namespace platform {
namespace {

constexpr int escape = 27;
constexpr int backspace = 8;
constexpr int deleteByte = 127;
constexpr int enhancedPrefix = 224; // arrows, editing keys, F11, F12
constexpr int functionPrefix = 0;   // F1..F10

// Bytes of one escape sequence kept for handing back when it stops short;
// a longer sequence is still read to its end, only not kept.
constexpr std::size_t longestSequence = 32;

int typedKey(int byte) { return byte == deleteByte ? backspace : byte; }

// Key code of a cursor or editing key by the final letter of its sequence,
// or -1.
int codeOfLetter(int letter) {
  switch (letter) {
  case 'A': return 72; // up
  case 'B': return 80; // down
  case 'C': return 77; // right
  case 'D': return 75; // left
  case 'H': return 71; // home
  case 'F': return 79; // end
  default: return -1;
  }
}

// Key code of ESC [ number ~, with its prefix, or -1.
int codeOfNumber(int number, int& prefix) {
  prefix = enhancedPrefix;
  switch (number) {
  case 1: case 7: return 71; // home
  case 2: return 82;         // insert
  case 3: return 83;         // delete
  case 4: case 8: return 79; // end
  case 5: return 73;         // page up
  case 6: return 81;         // page down
  case 23: return 133;       // F11
  case 24: return 134;       // F12
  default: break;
  }
  prefix = functionPrefix;
  if (number >= 11 && number <= 15) return 59 + (number - 11); // F1..F5
  if (number >= 17 && number <= 21) return 64 + (number - 17); // F6..F10
  return -1;
}

} // namespace

int KeyDecoder::nextKey() {
  for (;;) {
    if (!pending.empty()) {
      int key = pending.front();
      pending.pop_front();
      return key;
    }
    if (ended) return endOfBytes;
    int byte = source(-1);
    if (byte == endOfBytes || byte == noByte) {
      ended = true;
      return endOfBytes;
    }
    if (byte != escape) return typedKey(byte);

    int next = source(escapeWaitMilliseconds);
    if (next == noByte) return escape; // a lone Escape key
    if (next == endOfBytes) {
      ended = true;
      return escape;
    }
    if (next != '[' && next != 'O') { // Alt with a key
      pending.push_back(typedKey(next));
      return escape;
    }
    std::deque<int> raw{escape, next};
    if (!decodeSequence(next, raw)) {
      // The sequence stopped short: hand over what came as plain keys.
      for (int b : raw) pending.push_back(typedKey(b));
    }
  }
}

void KeyDecoder::queueExtended(int prefix, int code) {
  pending.push_back(prefix);
  pending.push_back(code);
}

bool KeyDecoder::decodeSequence(int introducer, std::deque<int>& raw) {
  auto take = [&](int& b) {
    b = source(escapeWaitMilliseconds);
    if (b == endOfBytes) ended = true;
    if (b < 0) return false;
    if (raw.size() < longestSequence) raw.push_back(b);
    return true;
  };
  int b;
  if (!take(b)) return false;

  if (introducer == 'O') { // ESC O letter: F1..F4 and, in application mode, cursor keys
    if (b >= 'P' && b <= 'S') queueExtended(functionPrefix, 59 + (b - 'P'));
    else if (codeOfLetter(b) >= 0) queueExtended(enhancedPrefix, codeOfLetter(b));
    return true;
  }

  if (b == '[') { // ESC [ [ A..E: F1..F5 on the Linux console
    if (!take(b)) return false;
    if (b >= 'A' && b <= 'E') queueExtended(functionPrefix, 59 + (b - 'A'));
    return true;
  }

  // ESC [ parameters (0x30..0x3F) intermediates (0x20..0x2F) final (0x40..0x7E)
  int number = 0;
  bool inFirstParameter = true;
  while (b >= 0x20 && b <= 0x3F) {
    if (b >= '0' && b <= '9' && inFirstParameter) number = number * 10 + (b - '0');
    else inFirstParameter = false; // modifiers after ';' are not told apart
    if (!take(b)) return false;
    if (number > 1000) number = 1000;
  }
  if (b < 0x40 || b > 0x7E) return true; // not a sequence a key sends: dropped

  if (b == '~') {
    int prefix;
    int code = codeOfNumber(number, prefix);
    if (code >= 0) queueExtended(prefix, code);
  } else if (b >= 'P' && b <= 'S') { // F1..F4 with a modifier
    queueExtended(functionPrefix, 59 + (b - 'P'));
  } else if (b == 'Z') { // Shift+Tab
    queueExtended(functionPrefix, 15);
  } else if (codeOfLetter(b) >= 0) {
    queueExtended(enhancedPrefix, codeOfLetter(b));
  }
  return true;
}

} // namespace platform
