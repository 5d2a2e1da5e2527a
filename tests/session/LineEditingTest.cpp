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

} // namespace
