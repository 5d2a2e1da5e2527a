// The line form of one protocol message: the type code in decimal, one
// space, the payload bytes. The line end (0x0A) is added when the message
// is written to the connection, so a composed text never holds it.
#pragma once

#include <string>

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
