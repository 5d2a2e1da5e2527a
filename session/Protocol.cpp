// The session's side of the protocol: composing messages, the client's
// opening of the key agreement, and the reactions to the peer's messages
// that channel/Dispatch.h chooses.
#include "session/ChatSession.h"

#include "channel/Dispatch.h"
#include "channel/Fingerprint.h"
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
// How long a client's Failed may take to go out before its session ends.
constexpr unsigned failedDrainMilliseconds = 1000;
// A side that has sent its sealed word gives up when the peer's has not
// matched within this time.
constexpr long verificationLimitMilliseconds = 30 * 1000;

const char integrityFailedNotice[] = "* Integrity check failed on last message";
const char integrityFailedLine[] = "Integrity check failed on last message\n";
const char repeatedNotice[] = "* Repeated message dropped";
const char serverFailedText[] = "\rFAILED to secure channel\n";
const char clientFailedText[] = "\r FAILED to secure channel\n";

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
  const std::string sealed = sealMessage(text, sessionKey());
  rememberIv(sealed.substr(0, 16));
  appendOutgoing(composeSealedMessages(sealed));
}

std::string ChatSession::sessionKey() {
  Locked guard(secretLock);
  return deriveSessionKey(keyAgreement.secretText);
}

void ChatSession::openKeyAgreement(int choice) {
  std::string primeText = keyAgreement.choosePrime(choice);
  if (keyAgreement.failed) {
    failKeyAgreement();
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
    showSealedLine();
    sealedBuffer.clear();
    break;
  }
}

// Server: the client's modulus (never 0: chooseReaction rejects it). The
// server's own public value is computed now but sent only once the
// client's has arrived, so a relay must commit to a value before it sees
// the server's.
void ChatSession::takePrime(const std::string& payload) {
  keyAgreement.acceptPrime(payload);
  readyForPeerValue = true;
}

// Both sides. Only reached once readyForPeerValue holds, which is what keeps
// the receiving thread's big-number work from ever overlapping the client's
// main thread's (choosing the modulus, its own public value): the library's
// scratch pool and conversion tables are process-wide and unlocked. It also
// means a modulus is in place, so the exponentiation's modulus is never 0.
// A value whose powers someone on the path could predict (0, 1 or p - 1
// modulo p) fails the key agreement instead.
void ChatSession::takePeerValue(const std::string& payload) {
  if (!keyAgreement.acceptsPeerValue(payload)) {
    failKeyAgreement();
    return;
  }
  if (isServer) sendMessage(PublicValue, keyAgreement.ownValueText);
  {
    Locked guard(secretLock);
    keyAgreement.computeSecret(payload);
  }
  secureSent = true;
  secureSentAt = platform::clock();
  sendSealed(verificationWord);
}

// The key agreement cannot go on (the client's prime search ran out of
// time, the peer sent a modulus or a public value no safe key can be agreed
// over, the peer's sealed word never matched, or the client gave up): each
// side says so in its own words, the client tells the server, and the
// session ends.
void ChatSession::failKeyAgreement() {
  if (failureReported.exchange(true)) return; // the receiving thread and the entry point may both get here
  print(isServer ? serverFailedText : clientFailedText);
  keyAgreement.failed = true;
  if (!isServer) {
    sendMessage(Failed, "");
    waitForOutgoingDrain(failedDrainMilliseconds);
  }
  endSession();
}

bool ChatSession::verificationOverdue() {
  const long sentAt = secureSentAt;
  return sentAt >= 0 && !isSecured() && platform::clock() - sentAt >= verificationLimitMilliseconds;
}

// Keeps the IV of a sealed message sent or accepted; false when it was
// kept already (a replay, or this side's own message reflected).
bool ChatSession::rememberIv(const std::string& iv) {
  Locked guard(ivLock);
  return sealedIvs.insert(iv).second;
}

OpenedMessage ChatSession::openSealed() { return openSealedMessage(sealedBuffer, sessionKey()); }

// A chat line from the peer, shown only when it is sound and new; in its
// place the conversation says why it was refused.
void ChatSession::showSealedLine() {
  const OpenedMessage opened = openSealed();
  if (!opened.sound) {
    showNotice(integrityFailedNotice);
  } else if (!rememberIv(opened.iv)) {
    showNotice(repeatedNotice);
  } else {
    showPeerLine(opened.text);
  }
}

// The peer's sealed word. Anything but a sound, new "secure" leaves this
// side verifying; an unsound one is reported on the console as before.
void ChatSession::checkVerification() {
  const OpenedMessage opened = openSealed();
  if (!opened.sound) {
    print(integrityFailedLine); // no conversation on the screen yet, only the securing spinner
    return;
  }
  if (!isVerificationWord(opened.text) || !rememberIv(opened.iv)) return;
  markChannelSecure();
  if (!isServer) return;
  platform::Sleep(greetingDelayMilliseconds);
  sendSealed(serverGreeting);
  showGreeting();
}

void ChatSession::markChannelSecure() {
  channelSecure = true;
  {
    Locked guard(conversationLock);
    keepEntry(ConversationLine::noticeLine(fingerprintLine(keyAgreement.fingerprint(isServer))));
  }
  Locked guard(securedLock);
  secured = true;
  SDL_CondBroadcast(securingChanged);
}
