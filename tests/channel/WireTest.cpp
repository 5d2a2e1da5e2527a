// Sealed bytes cut into line messages and put back together by the
// receiving side's reactions.
#include "channel/Dispatch.h"
#include "channel/Message.h"
#include "crypto/Sealing.h"
#include "platform/CRuntime.h"
#include "TestSeed.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Printable form of a byte string: \n, \r and other non-printing bytes as
// escapes.
std::string escaped(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c < 0x20 || c >= 0x7f) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else out += static_cast<char>(c);
  }
  return out;
}

std::string escaped(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& text : texts) out += "[" + escaped(text) + "]";
  return out;
}

// The receiving side of a secure channel: each text arrives as a line with
// its 0x0A, and the reaction chosen for it is carried out on the sealed
// buffer the way the session does. Returns the finished sealed messages.
std::vector<std::string> receive(const std::vector<std::string>& texts) {
  const ProtocolState state{false, Verification::Secure, true};
  std::string buffer = "left over from an earlier message";
  std::vector<std::string> finished;
  for (const auto& text : texts) {
    const ReceivedMessage message = parseMessage(text + "\n");
    switch (chooseReaction(state, message)) {
    case Reaction::StartSealed: buffer.clear(); break;
    case Reaction::AppendSealedPiece: appendSealedPiece(buffer, message); break;
    case Reaction::ShowChatLine: finished.push_back(buffer); break;
    default: ADD_FAILURE() << "unexpected reaction to " << escaped(text);
    }
  }
  return finished;
}

TEST(Wire, SealedBytesAreCutAtLineFeedsAndReassembled) {
  struct Case {
    const char* what;
    std::string sealed;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"no line feed", "abc", {"6 ", "5 abc", "7 "}},
      {"leading line feed", "\nabc", {"6 ", "5 ", "8 ", "5 abc", "7 "}},
      {"two adjacent line feeds", "a\n\nb", {"6 ", "5 a", "8 ", "5 ", "8 ", "5 b", "7 "}},
      {"trailing line feed", "ab\n", {"6 ", "5 ab", "8 ", "7 "}},
      {"line feed alone", "\n", {"6 ", "5 ", "8 ", "7 "}},
      {"NUL and CR inside a piece", "\0a\r\nb\0\r"s, {"6 ", "5 \0a\r"s, "8 ", "5 b\0\r"s, "7 "}},
      {"empty", "", {"6 ", "7 "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + escaped(c.sealed));
    const std::vector<std::string> messages = composeSealedMessages(c.sealed);
    EXPECT_EQ(messages, c.messages) << "got " << escaped(messages) << "\nwant " << escaped(c.messages);
    const std::vector<std::string> finished = receive(messages);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0], c.sealed) << "reassembled " << escaped(finished[0]);
  }
}

// The type is the first byte alone when it is a digit; the payload starts at
// the third byte whatever the second is and keeps the line end.
TEST(Wire, ParseTakesTypeFromFirstByteAndPayloadFromThird) {
  struct Case {
    std::string line;
    int type;
    std::string payload;
  };
  const Case cases[] = {
      {"", 0, ""},           {"7", 0, ""},           {"7 ", 7, ""},
      {"7 \n", 7, "\n"},     {"3 123\n", 3, "123\n"}, {"10 x\n", 1, " x\n"},
      {"5x\0\n"s, 5, "\0\n"s}, {"x abc\n", 0, "abc\n"}, {"-1\n", 0, "\n"},
  };
  for (const Case& c : cases) {
    const ReceivedMessage message = parseMessage(c.line);
    EXPECT_EQ(message.type, c.type) << escaped(c.line);
    EXPECT_EQ(message.payload, c.payload) << escaped(c.line) << " gave payload " << escaped(message.payload);
  }
}

// Real sealed messages hold 0x0A in about one case in five; each must open
// back to its text after crossing the wire.
TEST(Wire, SealedMessagesSurviveTheWire) {
  const unsigned seed = channelTestSeed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  platform::seedRandomForTests(seed);
  std::mt19937 rng(seed);
  const std::string key = deriveSessionKey("12345678901234567890");
  int sealedWithLineFeed = 0;
  for (int n = 0; n < 400; ++n) {
    std::string text(rng() % 120, '\0');
    for (char& c : text) c = static_cast<char>(rng() % 4 == 0 ? '\n' : rng() % 256);
    const std::string sealed = sealMessage(text, key);
    if (sealed.find('\n') != std::string::npos) ++sealedWithLineFeed;
    const std::vector<std::string> finished = receive(composeSealedMessages(sealed));
    ASSERT_EQ(finished.size(), 1u);
    ASSERT_EQ(finished[0], sealed) << "text " << escaped(text);
    ASSERT_EQ(openMessage(finished[0], key), text);
  }
  EXPECT_GT(sealedWithLineFeed, 0) << "no sealed message held a line feed";
}

} // namespace
