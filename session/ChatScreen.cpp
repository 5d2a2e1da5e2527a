#include "session/ChatScreen.h"

#include "platform/Console.h"

#include <utility>

namespace {

constexpr ScreenSize unknownSize = {24, 80};

std::string withoutLineEnd(const std::string& entry) {
  if (!entry.empty() && entry.back() == '\n') return entry.substr(0, entry.size() - 1);
  return entry;
}

} // namespace

ChatScreen::ChatScreen(ScreenCommands commands, std::string prompt)
    : commands(std::move(commands)), prompt(std::move(prompt)) {}

std::string ChatScreen::startRedraw(ScreenSize size) {
  drawnSize = size.rows > 0 && size.columns > 0 ? size : unknownSize;
  isKnown = true;
  promptIsShown = false;
  entryRows = 0;
  return commands.clear;
}

std::string ChatScreen::redrawEntry(const std::string& entry) {
  entryRows += rowsOfLine(withoutLineEnd(entry), columns());
  return entry;
}

std::string ChatScreen::redrawPrompt(const std::string& typed) {
  showTyped(typed);
  return prompt + shownTyped;
}

// The typed line as the terminal draws it now: a character still being
// typed (part of its bytes) waits for the rest.
void ChatScreen::showTyped(const std::string& typed) {
  promptIsShown = true;
  const std::size_t finished = finishedLength(typed);
  shownTyped = typed.substr(0, finished);
  heldTyped = typed.substr(finished);
  promptEnd = CursorSpot();
  drawOver(promptEnd, prompt + shownTyped, columns());
}

// To the start of the prompt's first row, erasing it and all below.
std::string ChatScreen::returnToPromptStart() const {
  return commands.up(promptEnd.row) + commands.toColumn(0) + commands.eraseBelow;
}

bool ChatScreen::entryNeedsRedraw() const {
  return promptIsShown && promptEnd.row + 1 >= static_cast<std::size_t>(drawnSize.rows);
}

std::string ChatScreen::entryAbove(const std::string& entry, const std::string& typed, bool withPrompt) {
  std::string text = promptIsShown ? returnToPromptStart() : std::string();
  promptIsShown = false;
  text += redrawEntry(entry);
  if (withPrompt) text += redrawPrompt(typed);
  return text;
}

std::string ChatScreen::entrySent(const std::string& entry) {
  const std::string onScreen = prompt + shownTyped;
  if (!promptIsShown || entry.compare(0, onScreen.size(), onScreen) != 0) return entryAbove(entry, "");
  std::string text = redrawEntry(entry).substr(onScreen.size());
  return text + redrawPrompt("");
}

std::string ChatScreen::echo(char key) {
  // What is shown ends with a whole character, or with bytes no character
  // starts with, never with a 0xC2 waiting: so the held bytes and the key
  // are made printable on their own, as they are in the whole line.
  heldTyped.push_back(key);
  const std::string typed = platform::printableChatText(heldTyped);
  const std::size_t finished = finishedLength(typed);
  const std::string added = typed.substr(0, finished);
  heldTyped = typed.substr(finished);
  drawOver(promptEnd, added, columns());
  shownTyped += added;
  return added;
}

bool ChatScreen::eraseNeedsRedraw(const std::string& typed) const {
  CursorSpot end;
  drawOver(end, prompt + typed.substr(0, finishedLength(typed)), columns());
  const std::size_t screenRows = static_cast<std::size_t>(drawnSize.rows);
  // A full screen, or one row short of it: a width the terminal sees
  // otherwise for some character must not leave a row missing.
  return end.row < promptEnd.row && entryRows + promptEnd.row + 2 >= screenRows;
}

// Goes back to where the last character that stays on the screen starts
// and writes the line again from there: that erases what Backspace took
// (a wide character, a Tab, a mark drawn on the character before it) and
// leaves the cursor as the terminal leaves it after that character, at a
// row's end too.
std::string ChatScreen::erase(const std::string& typed) {
  const std::string before = prompt + shownTyped;
  const CursorSpot oldEnd = promptEnd;
  showTyped(typed);
  const std::string after = prompt + shownTyped;
  LastCell last = lastCellOf(after, columns());
  if (before.compare(0, last.offset, after, 0, last.offset) != 0) last = LastCell();
  return commands.up(oldEnd.row - last.start.row) + commands.toColumn(last.start.column) +
         commands.eraseBelow + after.substr(last.offset);
}
