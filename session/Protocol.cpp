// The session's side of the protocol: composing messages, the client's
// opening of the key agreement, and the reactions to the peer's messages
// that channel/Dispatch.h chooses.
#include "session/ChatSession.h"

#include "channel/Dispatch.h"
#include "channel/Message.h"
#include "channel/Verification.h"
#include "crypto/Sealing.h"
#include "platform/CRuntime.h"
#include "session/Locked.h"

#include <cstdio>

namespace {

// A sealed message from a real peer is a little longer than the line it
// seals; this much without SealedEnd ends the connection instead.
constexpr std::size_t maxSealedBytes = 16u << 20;

constexpr unsigned greetingDelayMilliseconds = 100;

void print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

} // namespace

void ChatSession::sendMessage(int type, std::string payload) {
  if (type == ChatLine) sendSealed(payload);
  else appendOutgoing({composeMessage(type, payload)});
}

void ChatSession::sendSealed(std::string text) {
  appendOutgoing(composeSealedMessages(sealMessage(text, sessionKey())));
}

std::string ChatSession::sessionKey() {
  Locked guard(secretLock);
  return deriveSessionKey(keyAgreement.secretText);
}

void ChatSession::openKeyAgreement(int choice) {
  std::string primeText = keyAgreement.choosePrime(choice);
  if (keyAgreement.failed) {
    print("\r FAILED to secure channel\n");
    sendMessage(Failed, "");
    endSession();
    return;
  }
  std::string ownValue = keyAgreement.publicValue();
  // From here on the main thread does no more big-number work, so the
  // receiving thread may take the server's public value.
  readyForPeerValue = true;
  sendMessage(Prime, primeText);
  sendMessage(PublicValue, ownValue);
}

void ChatSession::handleServerMessage(std::string line) { react(line); }

void ChatSession::handleClientMessage(std::string line) { react(line); }

void ChatSession::react(const std::string& line) {
  ReceivedMessage message = parseMessage(line);
  ProtocolState state;
  state.isServer = isServer;
  state.verification = verificationState(secureSent, channelSecure);
  state.readyForPeerValue = readyForPeerValue;
  try {
    carryOut(chooseReaction(state, message), message);
  } catch (...) { // nothing foreseen throws; whatever does ends the session, not the process
    recordSocketError(platform::WSASYSCALLFAILURE);
    endSession();
  }
}

void ChatSession::carryOut(Reaction reaction, const ReceivedMessage& message) {
  switch (reaction) {
  case Reaction::Ignore: break;
  case Reaction::AcceptPrime: takePrime(message.payload); break;
  case Reaction::RejectPrime:
  case Reaction::PeerFailed: failKeyAgreement(); break;
  case Reaction::ComputeSecret: takePeerValue(message.payload); break;
  case Reaction::StartSealed:
  case Reaction::DiscardSealed: sealedBuffer.clear(); break;
  case Reaction::AppendSealedPiece:
    appendSealedPiece(sealedBuffer, message);
    if (sealedBuffer.size() > maxSealedBytes) recordSocketError(platform::WSAEMSGSIZE);
    break;
  case Reaction::CheckVerification:
    checkVerification();
    sealedBuffer.clear();
    break;
  case Reaction::ShowChatLine:
    showPeerLine(openSealed());
    sealedBuffer.clear();
    break;
  }
}

// Server: the client's modulus (never 0: chooseReaction rejects it).
void ChatSession::takePrime(const std::string& payload) {
  std::string ownValue = keyAgreement.acceptPrime(payload);
  readyForPeerValue = true;
  sendMessage(PublicValue, ownValue);
}

// Both sides. Only reached once readyForPeerValue holds, which is what keeps
// the receiving thread's big-number work from ever overlapping the client's
// main thread's (choosing the modulus, its own public value): the library's
// scratch pool and conversion tables are process-wide and unlocked. It also
// means a modulus is in place, so the exponentiation's modulus is never 0.
void ChatSession::takePeerValue(const std::string& payload) {
  {
    Locked guard(secretLock);
    keyAgreement.computeSecret(payload);
  }
  secureSent = true;
  sendSealed(verificationWord);
}

// The client's prime search ran out of time, or the client sent a modulus
// no key can be agreed over: the server gives up as the client would.
void ChatSession::failKeyAgreement() {
  print("\rFAILED to secure channel\n");
  keyAgreement.failed = true;
  endSession();
}

std::string ChatSession::openSealed() {
  // The integrity line openMessage may write goes out without waiting for
  // the console's turn: holding the turn through the opening of a long
  // message would hold up the echo of every key meanwhile.
  return openMessage(sealedBuffer, sessionKey());
}

void ChatSession::checkVerification() {
  if (!isVerificationWord(openSealed())) return; // stays verifying
  markChannelSecure();
  if (!isServer) return;
  platform::Sleep(greetingDelayMilliseconds);
  sendSealed(serverGreeting);
  showGreeting();
}

void ChatSession::markChannelSecure() {
  channelSecure = true;
  Locked guard(securedLock);
  secured = true;
  SDL_CondBroadcast(securingChanged);
}
