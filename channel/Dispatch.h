// What one side does with a received message, decided from the message and
// the side's state alone. The session carries the reaction out; this
// decides it without sockets, threads or the screen.
#pragma once

#include "channel/Message.h"

#include <cstddef>

// Where a side stands in proving the key (see Verification.h).
enum class Verification {
  Waiting,   // the peer's public value has not been handled yet
  Verifying, // own sealed word sent; the peer's is awaited
  Secure,    // the peer's word matched: sealed messages are chat lines
};

Verification verificationState(bool secureSent, bool channelSecure);

struct ProtocolState {
  bool isServer = false;
  Verification verification = Verification::Waiting;
  // This side holds a modulus and its own public value, so the peer's
  // public value can be used (see ComputeSecret).
  bool readyForPeerValue = false;
};

enum class Reaction {
  Ignore,            // nothing at all, no output
  AcceptPrime,       // server: take the modulus, send own public value
  RejectPrime,       // server: a modulus of 0 or of too many digits: the
                     // key agreement has failed, as on Failed
  ComputeSecret,     // check the peer's public value, derive the shared
                     // secret, send the sealed word (the server first sends
                     // its own public value)
  StartSealed,       // empty the sealed buffer
  AppendSealedPiece, // a chunk or a line end of the sealed message
  DiscardSealed,     // a finished sealed message that means nothing yet
  CheckVerification, // a finished sealed message: the peer's sealed word
  ShowChatLine,      // a finished sealed message: a chat line from the peer
  PeerFailed,        // server: the client's key agreement failed
};

// Numbers longer than this many digits are never worked on: a real modulus
// has about 300, and the work of the exponentiation grows with the cube of
// the length.
constexpr std::size_t maxNumberDigits = 4096;

// Type 0 (also any line of fewer than two bytes), Hello, ChatLine, codes
// outside the table and the types a side does not react to are ignored.
// A side takes one modulus (server) and one public value per session: a
// Prime once the server holds a modulus (readyForPeerValue) and a
// PublicValue once the peer's has been taken (no longer Waiting) are
// ignored. A PublicValue is also ignored while readyForPeerValue is false
// or when its number is longer than maxNumberDigits.
Reaction chooseReaction(const ProtocolState& state, const ReceivedMessage& message);
