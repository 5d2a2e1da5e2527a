#include "session/TextLayout.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

constexpr int tabStop = 8;

struct Range {
  std::uint32_t first;
  std::uint32_t last;
};

// Marks drawn on the cell before them, and invisible format characters.
constexpr Range zeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0E31, 0x0E31},
    {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
    {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
};

// East Asian wide and full-width characters, and the emoji blocks.
constexpr Range doubleWidth[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
    {0x1F680, 0x1F6FF}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

template <std::size_t count>
bool inRanges(const Range (&ranges)[count], std::uint32_t codePoint) {
  return std::any_of(std::begin(ranges), std::end(ranges),
                     [codePoint](const Range& r) { return codePoint >= r.first && codePoint <= r.last; });
}

int cellsOf(std::uint32_t codePoint) {
  if (inRanges(zeroWidth, codePoint)) return 0;
  if (inRanges(doubleWidth, codePoint)) return 2;
  return 1;
}

// One character as the terminal reads it.
struct Unit {
  std::size_t length;
  int cells;
  bool finished; // false: a valid start cut short by the end of the text
  bool tab;
};

// The bytes a sequence with this lead byte has (1 for a byte that cannot
// lead one), and the range its second byte must fall in; the later bytes
// are 0x80..0xBF.
std::size_t sequenceLength(unsigned char lead, unsigned char& low, unsigned char& high) {
  low = 0x80;
  high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

Unit unitAt(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead == '\t') return {1, 0, true, true};
  if (lead < 0x80) return {1, 1, true, false};
  unsigned char low, high;
  const std::size_t length = sequenceLength(lead, low, high);
  if (length == 1) return {1, 1, true, false}; // shown as one replacement character
  std::uint32_t codePoint = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if (at + i == text.size()) return {i, 0, false, false};
    const unsigned char next = byte(at + i);
    if (next < low || next > high) return {i, 1, true, false}; // the maximal invalid piece
    codePoint = codePoint << 6 | (next & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  return {length, cellsOf(codePoint), true, false};
}

// Draws one unit at `spot`; returns where it starts (after any wrap).
CursorSpot place(CursorSpot& spot, const Unit& unit, int columns) {
  if (unit.tab) {
    spot.column = std::min((spot.column / tabStop + 1) * tabStop, columns - 1);
    return spot;
  }
  if (unit.cells == 0) return spot;
  if (spot.column + unit.cells > columns && spot.column > 0) {
    ++spot.row;
    spot.column = 0;
  }
  CursorSpot start = spot;
  spot.column = std::min(spot.column + unit.cells, columns);
  return start;
}

} // namespace

void drawOver(CursorSpot& spot, const std::string& text, int columns) {
  for (std::size_t at = 0; at < text.size();) {
    const Unit unit = unitAt(text, at);
    if (!unit.finished) break;
    place(spot, unit, columns);
    at += unit.length;
  }
}

LastCell lastCellOf(const std::string& text, int columns) {
  LastCell last;
  CursorSpot spot;
  for (std::size_t at = 0; at < text.size();) {
    const Unit unit = unitAt(text, at);
    if (!unit.finished) break;
    const CursorSpot start = place(spot, unit, columns);
    if (unit.cells > 0) last = {start, at};
    at += unit.length;
  }
  return last;
}

std::size_t finishedLength(const std::string& text) {
  // An unfinished sequence is at most 3 bytes: look only at the end.
  const std::size_t from = text.size() > 3 ? text.size() - 3 : 0;
  for (std::size_t at = from; at < text.size(); ++at) {
    const Unit unit = unitAt(text, at);
    if (!unit.finished && at + unit.length == text.size()) return at;
  }
  return text.size();
}

std::size_t rowsOfLine(const std::string& text, int columns) {
  CursorSpot spot;
  drawOver(spot, text, columns);
  return spot.row + 1;
}
