// The conversation on the console: the record of lines, drawing it, the
// intro, the input thread's line editing, and showing the peer's lines.
//
// Every write of the chat to the console happens under conversationLock and
// as one string, so a redraw, an echoed key or a bell from one thread never
// lands inside another's. Text that may come from the peer is shown with its
// control characters as '?', so no byte of it reaches the terminal as a
// command; the record keeps the text as it was.
#include "session/ChatSession.h"

#include "channel/Verification.h"
#include "platform/CRuntime.h"
#include "platform/Console.h"
#include "session/LineEditing.h"
#include "session/Locked.h"

#include <cstdio>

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

} // namespace

// The caller holds conversationLock.
void ChatSession::writeConsole(const std::string& text) {
  if (conversationClosed) return;
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void ChatSession::addConversationLine(const std::string& speaker, const std::string& text) {
  Locked guard(conversationLock);
  conversation.push_back({speaker, text});
}

void ChatSession::closeConversation() {
  Locked guard(conversationLock);
  conversationClosed = true;
}

std::vector<ConversationLine> ChatSession::conversationSoFar() {
  Locked guard(conversationLock);
  return conversation;
}

// A cleared console and every line of the conversation. The caller holds
// conversationLock.
std::string ChatSession::screenText() {
  std::string screen = platform::clearConsoleText();
  for (const ConversationLine& line : conversation)
    screen += ConversationLine{line.speaker, platform::printableChatText(line.text), line.notice}.printed();
  return screen;
}

void ChatSession::redrawConversation() {
  Locked guard(conversationLock);
  writeConsole(screenText());
}

void ChatSession::playIntro() {
  {
    Locked guard(conversationLock);
    std::string noise;
    for (int i = 0; i < introCharacters; ++i) noise.push_back(static_cast<char>(' ' + platform::rand() % 95));
    writeConsole(noise);
  }
  platform::clearConsole();
  platform::Sleep(introPauseMilliseconds);
}

// The peer's line under the peer's nick, then the local prompt with the
// line typed so far, and a bell.
void ChatSession::showPeerLine(const std::string& text) {
  Locked guard(conversationLock);
  conversation.push_back({peerNick(), text});
  writeConsole(screenText() + ownNick() + ": " + platform::printableChatText(inputLine) + bell);
}

// A notice in the conversation where a peer's line would have stood, then
// the local prompt with the line typed so far, and a bell.
void ChatSession::showNotice(const std::string& text) {
  Locked guard(conversationLock);
  conversation.push_back(ConversationLine::noticeLine(text));
  writeConsole(screenText() + ownNick() + ": " + platform::printableChatText(inputLine) + bell);
}

// The server's first line, shown before the input thread prints a prompt.
void ChatSession::showGreeting() {
  Locked guard(conversationLock);
  conversation.push_back({ownNick(), serverGreeting});
  writeConsole(screenText() + bell);
}

int ChatSession::inputLoop() {
  platform::Sleep(inputStartDelayMilliseconds);
  {
    Locked guard(conversationLock);
    inputLine.clear();
    writeConsole(screenText() + ownNick() + ": ");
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
    sendSealed(line);
    Locked guard(conversationLock);
    conversation.push_back({ownNick(), line});
    inputLine.clear();
    writeConsole(screenText() + ownNick() + ": ");
  }
  return 0;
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
  if (key == backspaceKey) {
    removeLastCharacter(inputLine);
    writeConsole(screenText() + ownNick() + ": " + platform::printableChatText(inputLine));
  } else if (inputLine.size() >= maxTypedLineBytes) {
    writeConsole(std::string(1, bell));
  } else {
    inputLine.push_back(static_cast<char>(key));
    writeConsole(echoOfLastByte(inputLine));
  }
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
