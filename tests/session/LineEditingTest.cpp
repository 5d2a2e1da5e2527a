#include "platform/Console.h"
#include "session/LineEditing.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RemoveLastCharacter, TakesAWholeUtf8CharacterOrOneByte) {
  struct Case {
    std::string typed;
    std::string left;
  };
  const Case cases[] = {
      {"", ""},
      {"ab", "a"},
      {"a\xc3\xa9", "a"},              // two bytes
      {"a\xe2\x82\xac", "a"},          // three bytes
      {"a\xf0\x9f\x98\x80", "a"},      // four bytes
      {"\xe2\x82", "\xe2"},            // a character cut short goes byte by byte
      {"a\x80\x80", "a\x80"},          // stray continuation bytes too
      {"\x80\x80\x80\x80\x80", "\x80\x80\x80\x80"},
      {"\xe0", ""},                    // the prefix byte of an arrow key
  };
  for (const Case& c : cases) {
    std::string line = c.typed;
    removeLastCharacter(line);
    EXPECT_EQ(line, c.left) << ::testing::PrintToString(c.typed);
  }
}

// Typing a line byte by byte echoes exactly its printable form, whatever
// the bytes: a C1 control typed as its two bytes is shown as one '?'.
TEST(EchoOfLastByte, EchoesOfEveryByteMakeThePrintableLine) {
  const std::string lines[] = {
      "plain text",
      "caf\xc3\xa9 \xe2\x82\xac",
      "\xc2\x9b" "2J and \xc2\x80",
      "\xc2\xc2\x85\xc2",
      std::string("\x1b\t\0\x7f", 4),
  };
  for (const std::string& line : lines) {
    std::string typed, echoed;
    for (char byte : line) {
      typed.push_back(byte);
      echoed += echoOfLastByte(typed);
    }
    std::string shown = platform::printableChatText(line);
    if (!line.empty() && line.back() == '\xc2') shown.pop_back(); // held back for the next byte
    EXPECT_EQ(echoed, shown) << ::testing::PrintToString(line);
  }
}

} // namespace
