#include "session/LineEditing.h"

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The bytes a character starting with this lead byte has; 0 for a byte
// that cannot start one.
std::size_t sequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

unsigned char byteAt(const std::string& text, std::size_t index) {
  return static_cast<unsigned char>(text[index]);
}

} // namespace

void removeLastCharacter(std::string& line) {
  if (line.empty()) return;
  std::size_t start = line.size() - 1;
  while (start > 0 && line.size() - start < 4 && isContinuation(byteAt(line, start))) --start;
  if (sequenceLength(byteAt(line, start)) == line.size() - start) line.erase(start);
  else line.pop_back();
}
