#include "platform/Console.h"
#include "session/ChatScreen.h"
#include "session/TextLayout.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string up(std::size_t rows) { return rows == 0 ? "" : "<up" + std::to_string(rows) + ">"; }
std::string toColumn(int column) { return "<col" + std::to_string(column) + ">"; }
const ScreenCommands commands = {"<clear>", "<erase>", up, toColumn};

// Where the cursor ends after the text, drawn from the top left. Expected
// positions are those of a VT100-style terminal with automatic wrap (xterm):
// the last cell of a row written leaves the wrap pending (column ==
// columns), a wide character that does not fit goes to the next row.
TEST(TextLayout, CursorAfterText) {
  struct Case {
    const char* name;
    std::string text;
    int columns;
    std::size_t row;
    int column;
  };
  const Case cases[] = {
      {"short", "abc", 10, 0, 3},
      {"row exactly full: wrap pending", "abcdefghij", 10, 0, 10},
      {"one past a full row", "abcdefghijk", 10, 1, 1},
      {"two-byte characters take one cell", "\xc3\xa9\xc3\xa9", 10, 0, 2},
      {"wide character that does not fit goes down", "abcdefghi\xe4\xb8\xad", 10, 1, 2},
      {"emoji take two cells", "\xf0\x9f\x98\x80x", 10, 0, 3},
      {"combining mark takes none", "e\xcc\x81", 10, 0, 1},
      {"Tab to the next stop", "a\tb", 20, 0, 9},
      {"Tab stops at the last column", "abcdefgh\t", 10, 0, 9},
      {"invalid bytes: one cell each", "\x80\xff", 10, 0, 2},
      {"maximal invalid piece: one cell", "\xe2\x82" "A", 10, 0, 2},
      {"surrogate half: three pieces", "\xed\xa0\x80", 10, 0, 3},
      {"unfinished tail draws nothing yet", "ab\xe2\x82", 10, 0, 2},
  };
  for (const Case& c : cases) {
    CursorSpot spot;
    drawOver(spot, c.text, c.columns);
    EXPECT_EQ(spot.row, c.row) << c.name;
    EXPECT_EQ(spot.column, c.column) << c.name;
  }
}

TEST(TextLayout, FinishedLengthHoldsBackOnlyAValidStart) {
  struct Case {
    std::string text;
    std::size_t finished;
  };
  const Case cases[] = {
      {"", 0},         {"abc", 3},         {"a\xc2", 1},         {"a\xe2\x82", 1},
      {"a\xe2\x82\xac", 4}, {"a\xf0\x9f\x98", 1}, {"a\xe2\x41", 3},     {"a\xff", 2},
      {"a\x80", 2},    {"\xe0\x80", 2},    // E0 needs A0..BF next
  };
  for (const Case& c : cases) EXPECT_EQ(finishedLength(c.text), c.finished) << ::testing::PrintToString(c.text);
}

// Typing a line byte by byte echoes exactly its printable form, whatever
// the bytes: a C1 control typed as its two bytes is shown as one '?'; the
// start of a character waits for the rest.
TEST(ChatScreen, EchoesOfEveryByteMakeThePrintableLine) {
  const std::string lines[] = {
      "plain text",
      "caf\xc3\xa9 \xe2\x82\xac",
      "\xc2\x9b" "2J and \xc2\x80",
      "\xc2\xc2\x85\xc2",
      "\xe2\x82" "A\xf0\x9f\x98",
      std::string("\x1b\t\0\x7f", 4),
  };
  for (const std::string& line : lines) {
    ChatScreen screen(commands, "Neo: ");
    screen.startRedraw({24, 1000});
    screen.redrawPrompt("");
    std::string echoed;
    for (char byte : line) echoed += screen.echo(byte);
    const std::string shown = platform::printableChatText(line);
    EXPECT_EQ(echoed, shown.substr(0, finishedLength(shown))) << ::testing::PrintToString(line);
  }
}

// One more entry costs the same whatever came before it.
TEST(ChatScreen, AnEntryAboveThePromptCostsTheSameAtAnyLength) {
  auto cost = [](int before) {
    ChatScreen screen(commands, "Trinity: ");
    screen.startRedraw({24, 80});
    for (int i = 0; i < before; ++i) screen.entryAbove("Neo: line " + std::to_string(i % 10) + "\n", "half");
    return screen.entryAbove("Neo: one more line\n", "half");
  };
  EXPECT_EQ(cost(10), cost(10000));
  EXPECT_EQ(cost(10), "<col0><erase>Neo: one more line\nTrinity: half");
}

TEST(ChatScreen, EntriesAboveAWrappedPromptEraseItsRows) {
  ChatScreen screen(commands, "Neo: "); // 5 columns
  screen.startRedraw({24, 10});
  EXPECT_EQ(screen.redrawPrompt("abcdefghijklmn"), "Neo: abcdefghijklmn"); // 19 cells: rows 0 and 1
  EXPECT_EQ(screen.entryAbove("Trinity: x\n", "abcdefghijklmn"), "<up1><col0><erase>Trinity: x\nNeo: abcdefghijklmn");
}

// Rows of a prompt taller than the screen have gone into the scrollback,
// where no erase reaches them.
TEST(ChatScreen, AnEntryAboveAPromptTallerThanTheScreenAsksForARedraw) {
  ChatScreen screen(commands, "Neo: ");
  screen.startRedraw({3, 10});
  screen.redrawPrompt("abcd");
  EXPECT_FALSE(screen.entryNeedsRedraw());
  screen.redrawPrompt(std::string(30, 'a'));
  EXPECT_TRUE(screen.entryNeedsRedraw());
}

TEST(ChatScreen, ASentLineKeepsWhatIsOnTheScreen) {
  ChatScreen screen(commands, "Neo: ");
  screen.startRedraw({24, 80});
  screen.redrawPrompt("");
  for (char key : std::string("hi \xe2\x82")) screen.echo(key);
  // The held bytes of the unfinished character go out with the line end.
  EXPECT_EQ(screen.entrySent("Neo: hi \xe2\x82\n"), "\xe2\x82\nNeo: ");
  // An entry that does not start with the screen's text is drawn above.
  for (char key : std::string("ab")) screen.echo(key);
  EXPECT_EQ(screen.entrySent("Neo: ?b\n"), "<col0><erase>Neo: ?b\nNeo: ");
}

// Backspace goes back to the start of the last character that stays and
// writes from there, so the terminal's cursor is where the shorter line
// leaves it: also at a row's end, behind a wide character or a mark.
TEST(ChatScreen, BackspaceRewritesFromTheLastCharacterThatStays) {
  struct Case {
    const char* name;
    std::string typed; // before Backspace
    std::string left;  // after
    std::string written;
  };
  const Case cases[] = {
      {"within a row", "abc", "ab", "<col6><erase>b"},
      {"back over a row's start", "abcdef", "abcde", "<up1><col9><erase>e"},
      {"a wide character", "ab\xe4\xb8\xad", "ab", "<col6><erase>b"},
      {"a combining mark", "ae\xcc\x81", "ae", "<col6><erase>e"},
      {"a Tab", "a\t", "a", "<col5><erase>a"},
      {"the last character", "a", "", "<col4><erase> "},
      {"the empty line", "", "", "<col4><erase> "},
  };
  for (const Case& c : cases) {
    ChatScreen screen(commands, "Neo: ");
    screen.startRedraw({24, 10});
    screen.redrawPrompt(c.typed);
    EXPECT_FALSE(screen.eraseNeedsRedraw(c.left)) << c.name;
    EXPECT_EQ(screen.erase(c.left), c.written) << c.name;
  }
}

// A prompt that loses a row on a full screen would leave the row above it
// missing: that takes a full redraw; on a screen with room it does not.
TEST(ChatScreen, BackspaceOverARowOnAFullScreenAsksForARedraw) {
  for (int entries : {1, 20}) {
    ChatScreen screen(commands, "Neo: ");
    screen.startRedraw({5, 10});
    for (int i = 0; i < entries; ++i) screen.redrawEntry("x\n");
    screen.redrawPrompt("abcdef"); // two rows
    EXPECT_EQ(screen.eraseNeedsRedraw("abcde"), entries > 1) << entries;
    EXPECT_FALSE(screen.eraseNeedsRedraw("abcdef")); // no row lost
  }
}

} // namespace
