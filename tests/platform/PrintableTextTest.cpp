#include "platform/Console.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PrintableText, DisarmsControlBytesOnly) {
  struct Case {
    std::string typed;
    std::string shown;
  };
  const Case cases[] = {
      {"localhost", "localhost"},
      {"", ""},
      {"\x1b" "c", "?c"},                          // would reset the terminal
      {"\x1b]0;title\x07", "?]0;title?"},          // would retitle the window
      {std::string("a\0b", 3), "a?b"},
      {"\t\r\n\x7f", "????"},
      {"\xe0H ~", "\xe0H ~"},                      // prefix byte of an arrow key, printable range
  };
  for (const Case& c : cases) EXPECT_EQ(platform::printableText(c.typed), c.shown) << c.typed;
}

} // namespace
