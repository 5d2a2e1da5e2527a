// What the conversation's screen shows, and the text that changes it.
//
// The screen is the one a full redraw draws: the conversation's entries in
// order, wrapped at the terminal's width, then the prompt with the line
// typed so far. After a full redraw, ChatScreen keeps it so by writing only
// what changes: a new entry goes above the prompt (the prompt's rows are
// erased, the entry written, the prompt written again), a key is echoed,
// Backspace erases the last character where it stands. What it writes for
// an event depends on that event's entry and the prompt only, never on the
// length of the conversation.
//
// Each call returns the text to write and updates what the screen shows;
// the caller writes the texts in the order the calls were made. Entries and
// typed lines are given in their printable form (no control bytes but Tab),
// keys as typed; an entry ends with its "\n".
#pragma once

#include "session/TextLayout.h"

#include <cstddef>
#include <string>

// The terminal's commands; each is empty when the output is not a terminal.
struct ScreenCommands {
  std::string clear;                    // clears the screen and scrollback, cursor to the top left
  std::string eraseBelow;               // erases from the cursor to the end of the screen
  std::string (*up)(std::size_t rows);  // cursor up, same column; "" for 0
  std::string (*toColumn)(int column);  // cursor to a column of its row, 0 the first
};

struct ScreenSize {
  int rows = 0;
  int columns = 0;
};

class ChatScreen {
public:
  ChatScreen(ScreenCommands commands, std::string prompt);

  // A full redraw: startRedraw's text (the cleared screen and scrollback),
  // then one redrawEntry per entry, oldest first, then redrawPrompt if the
  // prompt is to show. A size of 0 (unknown) is taken as 24 by 80.
  std::string startRedraw(ScreenSize size);
  std::string redrawEntry(const std::string& entry);
  std::string redrawPrompt(const std::string& typed);

  // False until the first full redraw, and after forget(): only a full
  // redraw may draw then.
  bool known() const { return isKnown; }
  // Something else has written to the screen.
  void forget() { isKnown = false; }
  ScreenSize size() const { return drawnSize; }
  bool promptShown() const { return promptIsShown; }

  // A new entry at the end of the conversation, then the prompt with the
  // line typed so far (withPrompt), or nothing after it. A prompt taller
  // than the screen has rows in the scrollback that cannot be erased: the
  // caller redraws in full instead (entryNeedsRedraw).
  bool entryNeedsRedraw() const;
  std::string entryAbove(const std::string& entry, const std::string& typed, bool withPrompt = true);
  // The typed line has become `entry`: the prompt's text stays where it is
  // when the entry starts with it, and a fresh prompt follows.
  std::string entrySent(const std::string& entry);
  // A key's byte added to the end of the typed line: what the terminal
  // shows of it, without going over the line again. The bytes of a
  // character still being typed wait for the rest; a C1 control (0xC2 and
  // 0x80..0x9F) shows as one '?'.
  std::string echo(char key);
  // `typed` is the line after Backspace took its last character. When the
  // prompt loses a row while the screen is full, the rows above it must
  // come back from the conversation: the caller redraws in full instead.
  bool eraseNeedsRedraw(const std::string& typed) const;
  std::string erase(const std::string& typed);

private:
  int columns() const { return drawnSize.columns; }
  std::string returnToPromptStart() const;
  void showTyped(const std::string& typed);

  ScreenCommands commands;
  std::string prompt;
  ScreenSize drawnSize;
  bool isKnown = false;
  bool promptIsShown = false;
  std::string shownTyped;     // what of the typed line is on the screen
  std::string heldTyped;      // the rest: the start of a character, as typed
  CursorSpot promptEnd;       // the cursor, from the prompt's first row
  std::size_t entryRows = 0;  // rows the entries take since the last full redraw
};
