// The conversation on the console: the record of entries, drawing it, the
// intro, the input thread's line editing, and showing the peer's lines.
//
// The screen is drawn in full at the start of the chat and when the
// terminal's size changes; every other event writes only what it changes
// (ChatScreen). The texts are made under conversationLock, which guards the
// record, the typed line and the screen's state, and are written in the
// order they were made, each whole, under consoleWriteLock alone: a long
// write (a peer's line of a megabyte) holds up only the next write, never
// the making of it. Text that may come from the peer is shown with its
// control characters as '?', so no byte of it reaches the terminal as a
// command; the record keeps the text as it was.
#include "session/ChatSession.h"

#include "channel/Verification.h"
#include "platform/CRuntime.h"
#include "platform/Console.h"
#include "session/LineEditing.h"
#include "session/Locked.h"

#include <cstdio>
#include <utility>

namespace {

constexpr int enterKey = 13;
constexpr int backspaceKey = 8;
constexpr char bell = 0x07;
const char quitWord[] = "quit";
constexpr int introCharacters = 10000;
constexpr unsigned introPauseMilliseconds = 100;
constexpr unsigned inputStartDelayMilliseconds = 1000;
// Keys past this length are dropped with a bell, so a pasted flood cannot
// grow the line without bound.
constexpr std::size_t maxTypedLineBytes = 64 * 1024;
// How long "quit" waits for lines still queued: a peer that reads nothing
// must not keep the program from ending.
constexpr unsigned quitDrainMilliseconds = 2000;
// The record keeps the newest entries that hold at least this much text,
// far more than any screen shows; older ones have long since scrolled into
// the terminal's scrollback. So the record, and a full redraw, stay within
// this and one entry.
constexpr std::size_t keptConversationBytes = 4u << 20;
// A new terminal size is drawn for once it has held this long: dragging a
// window's edge changes the size many times a second.
constexpr long resizeSettleMilliseconds = 50;

ScreenCommands terminalCommands() {
  return {platform::clearConsoleText(), platform::eraseBelowText(), platform::cursorUpText,
          platform::cursorToColumnText};
}

ScreenSize terminalSize() {
  const platform::ConsoleSize size = platform::consoleSize();
  return {size.rows, size.columns};
}

// An entry as the screen shows it: its printed form with the control
// characters as '?', ended by "\n".
std::string shownEntry(const ConversationLine& entry) {
  std::string printed = entry.printed();
  if (!printed.empty() && printed.back() == '\n') printed.pop_back();
  return platform::printableChatText(printed) + "\n";
}

std::size_t entryBytes(const ConversationLine& entry) { return entry.speaker.size() + entry.text.size(); }

} // namespace

// The caller holds conversationLock, through `held`. Takes the console's
// turn before letting conversationLock go, so texts reach the terminal in
// the order they were made, then writes without it.
void ChatSession::writeInTurn(Locked& held, const std::string& text) {
  SDL_mutexP(consoleWriteLock);
  held.release();
  if (!conversationClosed) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
  SDL_mutexV(consoleWriteLock);
}

// The caller holds conversationLock.
ChatScreen& ChatSession::chatScreen() {
  if (!screen) screen.emplace(terminalCommands(), ownNick() + ": ");
  return *screen;
}

// The caller holds conversationLock.
void ChatSession::keepEntry(ConversationLine entry) {
  conversationBytes += entryBytes(entry);
  conversation.push_back(std::move(entry));
  while (conversation.size() > 1 && conversationBytes - entryBytes(conversation.front()) >= keptConversationBytes) {
    conversationBytes -= entryBytes(conversation.front());
    conversation.pop_front();
  }
}

void ChatSession::addConversationLine(const std::string& speaker, const std::string& text) {
  Locked guard(conversationLock);
  keepEntry({speaker, text});
}

void ChatSession::closeConversation() {
  Locked guard(consoleWriteLock);
  conversationClosed = true;
}

std::vector<ConversationLine> ChatSession::conversationSoFar() {
  Locked guard(conversationLock);
  return std::vector<ConversationLine>(conversation.begin(), conversation.end());
}

// A cleared console, every entry of the record and, if asked, the prompt
// with the line typed so far. The caller holds conversationLock.
std::string ChatSession::redrawText(bool withPrompt) {
  ChatScreen& drawn = chatScreen();
  std::string text = drawn.startRedraw(terminalSize());
  for (const ConversationLine& entry : conversation) text += drawn.redrawEntry(shownEntry(entry));
  if (withPrompt) text += drawn.redrawPrompt(platform::printableChatText(inputLine));
  return text;
}

void ChatSession::redrawConversation() {
  Locked guard(conversationLock);
  std::string text = redrawText(chatScreen().promptShown());
  writeInTurn(guard, text);
}

void ChatSession::keepScreenFitted() {
  const ScreenSize now = terminalSize();
  const long time = platform::clock();
  if (now.rows != sizeSeen.rows || now.columns != sizeSeen.columns) {
    sizeSeen = now;
    sizeSeenSince = time;
    return;
  }
  if (now.rows <= 0 || now.columns <= 0 || time - sizeSeenSince < resizeSettleMilliseconds) return;
  Locked guard(conversationLock);
  ChatScreen& drawn = chatScreen();
  const ScreenSize size = drawn.size();
  if (!drawn.known() || (size.rows == now.rows && size.columns == now.columns)) return;
  std::string text = redrawText(drawn.promptShown());
  writeInTurn(guard, text);
}

void ChatSession::playIntro() {
  {
    Locked guard(conversationLock);
    std::string noise;
    for (int i = 0; i < introCharacters; ++i) noise.push_back(static_cast<char>(' ' + platform::rand() % 95));
    // Whatever was drawn is gone: the next event draws the screen in full.
    chatScreen().forget();
    writeInTurn(guard, noise + platform::clearConsoleText());
  }
  platform::Sleep(introPauseMilliseconds);
}

// Adds the entry to the record and shows it at the end of the
// conversation, with the prompt and the line typed so far under it when
// withPrompt, then a bell when ring.
void ChatSession::showEntry(ConversationLine entry, bool withPrompt, bool ring) {
  const std::string shown = shownEntry(entry); // a long line's work, done before the lock
  Locked guard(conversationLock);
  keepEntry(std::move(entry));
  ChatScreen& drawn = chatScreen();
  std::string text = drawn.known() && !drawn.entryNeedsRedraw()
                         ? drawn.entryAbove(shown, platform::printableChatText(inputLine), withPrompt)
                         : redrawText(withPrompt);
  if (ring) text.push_back(bell);
  writeInTurn(guard, text);
}

// The peer's line under the peer's nick, then the local prompt with the
// line typed so far, and a bell.
void ChatSession::showPeerLine(const std::string& text) { showEntry({peerNick(), text}, true, true); }

// A notice in the conversation where a peer's line would have stood, then
// the local prompt with the line typed so far, and a bell.
void ChatSession::showNotice(const std::string& text) { showEntry(ConversationLine::noticeLine(text), true, true); }

// The server's first line, shown before the input thread prints a prompt.
void ChatSession::showGreeting() { showEntry({ownNick(), serverGreeting}, false, true); }

int ChatSession::inputLoop() {
  platform::Sleep(inputStartDelayMilliseconds);
  {
    Locked guard(conversationLock);
    inputLine.clear();
    std::string text = redrawText(true);
    writeInTurn(guard, text);
  }
  while (lastSocketError() == 0 && !isOver()) {
    bool inputEnded = false;
    std::string line = readTypedLine(inputEnded);
    if (inputEnded || line == quitWord) {
      // Nothing is sent: closing the connection ends this session's
      // receiving thread and, through the close, the peer's. Lines sent
      // just before go out first.
      waitForOutgoingDrain(quitDrainMilliseconds);
      closeConnection();
      break;
    }
    // Shown before it is sent: a reply cannot arrive before the line it
    // answers is in the conversation, so both screens keep the order in
    // which the lines were said.
    showSentLine(line);
    sendSealed(line);
  }
  return 0;
}

// The line just sent becomes the conversation's last entry, and a fresh
// prompt follows it.
void ChatSession::showSentLine(const std::string& line) {
  ConversationLine entry{ownNick(), line};
  const std::string shown = shownEntry(entry);
  Locked guard(conversationLock);
  keepEntry(std::move(entry));
  inputLine.clear();
  ChatScreen& drawn = chatScreen();
  std::string text = drawn.known() ? drawn.entrySent(shown) : redrawText(true);
  writeInTurn(guard, text);
}

// Reads keys into inputLine until Enter, and returns the line. A socket
// error ends the line as Enter would (the key just read is dropped); the
// end of standard input sets inputEnded.
std::string ChatSession::readTypedLine(bool& inputEnded) {
  for (;;) {
    int key = platform::_getch();
    if (key == platform::endOfInput) {
      inputEnded = true;
      break;
    }
    if (key == enterKey || lastSocketError() != 0) break;
    editLine(key & 0xFF);
  }
  Locked guard(conversationLock);
  return inputLine;
}

void ChatSession::editLine(int key) {
  Locked guard(conversationLock);
  ChatScreen& drawn = chatScreen();
  std::string text;
  if (key == backspaceKey) {
    removeLastCharacter(inputLine);
    const std::string typed = platform::printableChatText(inputLine);
    text = drawn.known() && !drawn.eraseNeedsRedraw(typed) ? drawn.erase(typed) : redrawText(true);
  } else if (inputLine.size() >= maxTypedLineBytes) {
    text = std::string(1, bell);
  } else {
    inputLine.push_back(static_cast<char>(key));
    text = drawn.known() ? drawn.echo(static_cast<char>(key)) : redrawText(true);
  }
  writeInTurn(guard, text);
}

int ChatSession::inputEntry(void* session) {
  auto* self = static_cast<ChatSession*>(session);
  try {
    return self->inputLoop();
  } catch (...) { // out of memory: the session ends, never the process
    self->endSession();
    return 0;
  }
}
