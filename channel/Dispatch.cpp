/*
 * Turns a received message and this side's protocol state into a single Reaction, with no side
 * effects. chooseReaction switches on the message type and hands Prime, PublicValue and SealedEnd
 * to helpers; these enforce one modulus and one public value per session and read the verification
 * stage. verificationState derives that stage from two flags for the caller to place in
 * ProtocolState.
 */
#include "channel/Dispatch.h"

namespace {

// The verification stage decides what a completed sealed message means: dropped before the key
// exists, checked as the peer's word while verifying, shown as chat once secure.
Reaction finishSealed(Verification verification) {
  switch (verification) {
  case Verification::Waiting: return Reaction::DiscardSealed;
  case Verification::Verifying: return Reaction::CheckVerification;
  case Verification::Secure: return Reaction::ShowChatLine;
  }
  // Reached only for a value outside the three enumerators.
  return Reaction::DiscardSealed;
}

// One modulus per session: a later Prime would re-key a running chat.
Reaction primeReaction(const ProtocolState& state, const std::string& payload) {
  // Only the server takes a modulus, and only before it holds one.
  if (!state.isServer || state.readyForPeerValue) return Reaction::Ignore;
  // A modulus that is zero or too long to exponentiate ends the key agreement instead of being
  // ignored.
  if (decimalDigitCount(payload) > maxNumberDigits || readsAsZero(payload)) return Reaction::RejectPrime;
  return Reaction::AcceptPrime;
}

// One public value per session, for the same reason.
Reaction publicValueReaction(const ProtocolState& state, const std::string& payload) {
  if (state.verification != Verification::Waiting) return Reaction::Ignore;
  if (!state.readyForPeerValue || decimalDigitCount(payload) > maxNumberDigits) return Reaction::Ignore;
  return Reaction::ComputeSecret;
}

} // namespace

Verification verificationState(bool secureSent, bool channelSecure) {
  // channelSecure wins over secureSent, so a secure channel never reads as Verifying.
  if (channelSecure) return Verification::Secure;
  return secureSent ? Verification::Verifying : Verification::Waiting;
}

Reaction chooseReaction(const ProtocolState& state, const ReceivedMessage& message) {
  switch (message.type) {
  case Prime: return primeReaction(state, message.payload);
  case PublicValue: return publicValueReaction(state, message.payload);
  case SealedChunk:
  case SealedNewline: return Reaction::AppendSealedPiece;
  case SealedBegin: return Reaction::StartSealed;
  case SealedEnd: return finishSealed(state.verification);
  // Only the server reacts to Failed, because only the client runs the prime search that can fail.
  case Failed: return state.isServer ? Reaction::PeerFailed : Reaction::Ignore;
  default: return Reaction::Ignore;
  }
}
