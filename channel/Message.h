// The line form of one protocol message: the type code in decimal, one
// space, the payload bytes. The line end (0x0A) is added when the message
// is written to the connection, so a composed text never holds it.
//
// Sealed messages are raw bytes of any value; they cross the line-oriented
// connection cut at every 0x0A: SealedBegin, then for each run of bytes up
// to a 0x0A a SealedChunk with the run (even an empty one) and a
// SealedNewline, a SealedChunk with the last run if it is not empty, and
// SealedEnd. Nothing here does I/O.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Type codes; the values are the digits sent on the wire.
enum MessageType {
  Hello = 1,
  Prime = 2,
  PublicValue = 3,
  ChatLine = 4,
  SealedChunk = 5,
  SealedBegin = 6,
  SealedEnd = 7,
  SealedNewline = 8,
  Failed = 9,
};

// The text of one message: type in decimal, 0x20, payload unchanged.
// payload must not hold 0x0A.
std::string composeMessage(int type, const std::string& payload);

// The message texts that carry `sealed` across the connection, in order,
// from SealedBegin to SealedEnd. None holds 0x0A.
std::vector<std::string> composeSealedMessages(const std::string& sealed);

// One received line taken apart. The type is the value of the first byte
// alone when it is a decimal digit, else 0 (a second digit is not part of
// it); the payload is everything from the third byte on, the line's 0x0A
// included when it has one. The second byte is not looked at. A line of
// fewer than two bytes (cut short by the peer's close) has type 0.
struct ReceivedMessage {
  int type = 0;
  std::string payload;
};
ReceivedMessage parseMessage(const std::string& line);

// Adds one received piece of a sealed message to `buffer`: a SealedChunk's
// payload less its last byte (the line end, or the last real byte of a line
// cut short by the peer's close), or the 0x0A a SealedNewline stands for.
void appendSealedPiece(std::string& buffer, const ReceivedMessage& piece);

// Length of the leading run of decimal digits of `text` after an optional
// '+' or '-': the digits a decimal parse of the text reads.
std::size_t decimalDigitCount(const std::string& text);

// True when a decimal parse of `text` gives 0: no digits, or zeros only.
bool readsAsZero(const std::string& text);
