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

TEST(PrintableChatText, DisarmsC0AndC1ControlsButKeepsTabAndOtherBytes) {
  struct Case {
    std::string received;
    std::string shown;
  };
  const Case cases[] = {
      {"hello", "hello"},
      {"a\tb", "a\tb"},                            // Tab is text
      {"\x1b" "c\r\n", "?c??"},                     // reset, carriage return, line feed
      {std::string("\0\x07\x7f", 3), "???"},
      {"\xc2\x80x\xc2\x9b" "2J", "?x?2J"},            // C1 controls: one '?' per pair (CSI included)
      {"\xc2\xa0\xc2\x7f\xc2", "\xc2\xa0\xc2?\xc2"}, // no-break space kept; a lone 0xC2 passes
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
      {"\x9b\xff\xfe", "\x9b\xff\xfe"},              // not UTF-8: passes unchanged
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::printableChatText(c.received), c.shown) << ::testing::PrintToString(c.received);
}

} // namespace
