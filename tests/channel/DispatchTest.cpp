// The reaction each side chooses for a received line.
#include "channel/DiffieHellman.h"
#include "channel/Dispatch.h"
#include "channel/Verification.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// These names are used only in failure messages; "?" covers values outside the enumeration.
const char* reactionName(Reaction r) {
  switch (r) {
  case Reaction::Ignore: return "Ignore";
  case Reaction::AcceptPrime: return "AcceptPrime";
  case Reaction::RejectPrime: return "RejectPrime";
  case Reaction::ComputeSecret: return "ComputeSecret";
  case Reaction::StartSealed: return "StartSealed";
  case Reaction::AppendSealedPiece: return "AppendSealedPiece";
  case Reaction::DiscardSealed: return "DiscardSealed";
  case Reaction::CheckVerification: return "CheckVerification";
  case Reaction::ShowChatLine: return "ShowChatLine";
  case Reaction::PeerFailed: return "PeerFailed";
  }
  return "?";
}

const char* verificationName(Verification v) {
  switch (v) {
  case Verification::Waiting: return "Waiting";
  case Verification::Verifying: return "Verifying";
  case Verification::Secure: return "Secure";
  }
  return "?";
}

// These named constants keep each row of the case table readable as role, state and readiness.
constexpr bool server = true;
constexpr bool client = false;
constexpr bool ready = true;
constexpr bool notReady = false;
constexpr Verification waiting = Verification::Waiting;
constexpr Verification verifying = Verification::Verifying;
constexpr Verification secure = Verification::Secure;

TEST(Dispatch, ReactionForEachStateAndLine) {
  // limit is the largest number within maxNumberDigits digits. overLimit is the smallest number
  // one digit longer.
  const std::string limit(maxNumberDigits, '9');
  const std::string overLimit = "1" + std::string(maxNumberDigits, '0');
  const std::string modulus = defaultPrimeText;
  struct Case {
    bool isServer;
    Verification verification;
    bool readyForPeerValue;
    std::string line;
    Reaction want;
  };
  // Each row fixes the role, the verification state and whether this side is ready for the peer's
  // value, and gives the raw line together with the expected reaction. Rows with a literal
  // suffixed s keep the embedded NUL byte as part of the line.
  const Case cases[] = {
      // Only the first byte is the type: "10" is a Hello, which nobody answers.
      {server, waiting, notReady, "10 x\n", Reaction::Ignore},
      {client, waiting, notReady, "10 x\n", Reaction::Ignore},
      {server, secure, ready, "1 \n", Reaction::Ignore},
      // Type 0, a letter, ChatLine and short lines are ignored.
      {server, waiting, ready, "0 \n", Reaction::Ignore},
      {client, secure, ready, "x \n", Reaction::Ignore},
      {server, secure, ready, "4 \n", Reaction::Ignore},
      {client, secure, ready, "4 hello\n", Reaction::Ignore},
      {server, secure, ready, "7", Reaction::Ignore},
      {client, verifying, ready, "", Reaction::Ignore},
      // Sealed pieces, and a finished sealed message by verification state.
      {client, waiting, notReady, "6 \n", Reaction::StartSealed},
      {server, verifying, ready, "5 a\0b\n"s, Reaction::AppendSealedPiece},
      {client, secure, ready, "8 \n", Reaction::AppendSealedPiece},
      {server, waiting, ready, "7 \n", Reaction::DiscardSealed},
      {client, verifying, ready, "7 \n", Reaction::CheckVerification},
      {server, secure, ready, "7 \n", Reaction::ShowChatLine},
      {client, secure, ready, "7 \n", Reaction::ShowChatLine},
      // Failed matters to the server only.
      {client, waiting, notReady, "9 \n", Reaction::Ignore},
      {server, waiting, notReady, "9 \n", Reaction::PeerFailed},
      {server, secure, ready, "9 \n", Reaction::PeerFailed},
      // The modulus: the client ignores one; the server rejects 0 and
      // numbers over the digit limit.
      {client, waiting, notReady, "2 " + modulus + "\n", Reaction::Ignore},
      {server, waiting, notReady, "2 " + modulus + "\n", Reaction::AcceptPrime},
      {server, waiting, notReady, "2 0\n", Reaction::RejectPrime},
      {server, waiting, notReady, "2 -0\n", Reaction::RejectPrime},
      {server, waiting, notReady, "2 +000\n", Reaction::RejectPrime},
      {server, waiting, notReady, "2 0x17\n", Reaction::RejectPrime},
      {server, waiting, notReady, "2 abc\n", Reaction::RejectPrime},
      {server, waiting, notReady, "2 \n", Reaction::RejectPrime},
      {server, waiting, notReady, "2 ", Reaction::RejectPrime},
      {server, waiting, notReady, "2 " + overLimit + "\n", Reaction::RejectPrime},
      {server, waiting, notReady, "2 " + limit + "\n", Reaction::AcceptPrime},
      {server, waiting, notReady, "2 -7\n", Reaction::AcceptPrime},
      {server, waiting, notReady, "2 0009\n", Reaction::AcceptPrime},
      // The peer's public value: only once this side is ready, and only up
      // to the digit limit; 0 is worked on like any value.
      {client, waiting, notReady, "3 123\n", Reaction::Ignore},
      {server, waiting, notReady, "3 123\n", Reaction::Ignore},
      {client, waiting, ready, "3 123\n", Reaction::ComputeSecret},
      {server, waiting, ready, "3 " + overLimit + "\n", Reaction::Ignore},
      {server, waiting, ready, "3 " + limit + "\n", Reaction::ComputeSecret},
      {client, waiting, ready, "3 0\n", Reaction::ComputeSecret},
      // One modulus and one public value per session: later ones would
      // re-key a running chat.
      {server, waiting, ready, "2 " + modulus + "\n", Reaction::Ignore},
      {server, secure, ready, "2 0\n", Reaction::Ignore},
      {client, verifying, ready, "3 123\n", Reaction::Ignore},
      {server, secure, ready, "3 1\n", Reaction::Ignore},
  };
  for (const Case& c : cases) {
    // The fields are given in order: role, verification, readiness.
    const ProtocolState state{c.isServer, c.verification, c.readyForPeerValue};
    // chooseReaction depends only on the state and the parsed message, so no session or socket is
    // needed to test it.
    const Reaction got = chooseReaction(state, parseMessage(c.line));
    // Lines longer than 40 bytes, such as the modulus and the limit lines, are cut in the message
    // and their full length is shown instead.
    EXPECT_EQ(got, c.want) << (c.isServer ? "server" : "client") << ", " << verificationName(c.verification)
                           << (c.readyForPeerValue ? ", ready" : ", not ready") << ", line "
                           << (c.line.size() > 40 ? c.line.substr(0, 40) + "... (" + std::to_string(c.line.size()) + " bytes)"
                                                  : c.line)
                           << ": got " << reactionName(got) << ", want " << reactionName(c.want);
  }
}

// The secure flag decides the state whatever the sent-word flag says; the sent word alone gives
// Verifying, and neither gives Waiting.
TEST(Dispatch, VerificationStateFollowsSentWordAndSecureFlag) {
  EXPECT_EQ(verificationState(false, false), Verification::Waiting);
  EXPECT_EQ(verificationState(true, false), Verification::Verifying);
  EXPECT_EQ(verificationState(true, true), Verification::Secure);
  EXPECT_EQ(verificationState(false, true), Verification::Secure);
}

// The word must match byte for byte, so case changes, a trailing space or NUL, a missing letter
// and the empty string all fail.
TEST(Dispatch, VerificationWordMatchesExactBytesOnly) {
  EXPECT_TRUE(isVerificationWord("secure"));
  // The s literals keep the NUL byte, so "secure\0"s is seven bytes long; the failure message
  // prints each size so that such cases can be told apart.
  for (const std::string& other : {"Secure"s, "secure "s, "secur"s, "secure\0"s, ""s, "SECURE"s})
    EXPECT_FALSE(isVerificationWord(other)) << "\"" << other << "\" (" << other.size() << " bytes)";
}

} // namespace
