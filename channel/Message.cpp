/*
 * Turns protocol messages into line texts and back. composeSealedMessages cuts raw sealed bytes at
 * each 0x0A into chunk and newline messages, and appendSealedPiece rebuilds them on the receiving
 * side one parsed line at a time, dropping each chunk's line end. The digit helpers measure a
 * decimal text after its sign.
 */
#include "channel/Message.h"

namespace {

constexpr char lineFeed = 0x0A;

std::size_t signLength(const std::string& text) {
  return !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

std::string composeMessage(int type, const std::string& payload) {
  return std::to_string(type) + ' ' + payload;
}

// For "ab\ncd" this gives SealedBegin, chunk "ab", newline, chunk "cd", SealedEnd; an empty input
// gives only SealedBegin and SealedEnd.
std::vector<std::string> composeSealedMessages(const std::string& sealed) {
  std::vector<std::string> messages{composeMessage(SealedBegin, "")};
  std::size_t pieceStart = 0;
  for (std::size_t lineEnd = sealed.find(lineFeed); lineEnd != std::string::npos;
       lineEnd = sealed.find(lineFeed, pieceStart)) {
    messages.push_back(composeMessage(SealedChunk, sealed.substr(pieceStart, lineEnd - pieceStart)));
    messages.push_back(composeMessage(SealedNewline, ""));
    pieceStart = lineEnd + 1;
  }
  // A trailing 0x0A leaves pieceStart at the size, so no empty last chunk is sent.
  if (pieceStart < sealed.size()) messages.push_back(composeMessage(SealedChunk, sealed.substr(pieceStart)));
  messages.push_back(composeMessage(SealedEnd, ""));
  return messages;
}

ReceivedMessage parseMessage(const std::string& line) {
  ReceivedMessage message;
  if (line.size() < 2) return message;
  if (isDigit(line[0])) message.type = line[0] - '0';
  message.payload = line.substr(2);
  return message;
}

void appendSealedPiece(std::string& buffer, const ReceivedMessage& piece) {
  if (piece.type == SealedNewline) {
    buffer.push_back(lineFeed);
  } else if (piece.type == SealedChunk && !piece.payload.empty()) {
    buffer.append(piece.payload, 0, piece.payload.size() - 1);
  }
}

std::size_t decimalDigitCount(const std::string& text) {
  std::size_t start = signLength(text);
  std::size_t end = start;
  while (end < text.size() && isDigit(text[end])) ++end;
  return end - start;
}

bool readsAsZero(const std::string& text) {
  std::size_t start = signLength(text);
  // The sign is skipped, so "-000" has three digits, all '0', and reads as zero.
  for (std::size_t i = start; i < start + decimalDigitCount(text); ++i)
    if (text[i] != '0') return false;
  return true;
}
