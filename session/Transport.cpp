// The outgoing queue and the two transport threads: one sending thread
// drains the queue onto the connection, one receiving thread reads lines
// and hands each to the protocol's reactions.
#include "session/ChatSession.h"

#include "platform/CRuntime.h"
#include "platform/Console.h"
#include "session/Locked.h"

namespace {

// A line this long without a line end is not from a real peer, whose
// longest line is a piece of one sealed chat line; the connection ends
// rather than the line growing without bound.
constexpr std::size_t maxLineBytes = 1 << 20;

} // namespace

void ChatSession::appendOutgoing(const std::vector<std::string>& texts) {
  {
    Locked queue(outgoingLock);
    // Let a drain in progress finish first (one wait, no loop: the sending
    // thread signals once per drain, so waiting producers are released one
    // per drain, in turn). Once the session is over nothing will drain the
    // queue again, so the messages are dropped rather than waited on forever.
    if (!chatOver && outgoing.size() != 0) SDL_CondWait(outgoingDrained, outgoingLock);
    if (chatOver) return;
    // All under one hold of the lock: the pieces of one sealed message are
    // never interleaved with another thread's.
    for (const std::string& text : texts) outgoing.pushBack(text);
  }
  SDL_CondSignal(outgoingReady);
}

void ChatSession::waitForOutgoingDrain(unsigned milliseconds) {
  const long deadline = platform::clock() + static_cast<long>(milliseconds);
  Locked queue(outgoingLock);
  for (long now = platform::clock(); !chatOver && outgoing.size() != 0 && now < deadline;
       now = platform::clock())
    SDL_CondWaitTimeout(outgoingDrained, outgoingLock, static_cast<Uint32>(deadline - now));
}

int ChatSession::sendLoop(Socket* socket) {
  while (!isOver() && lastSocketError() == 0) {
    SDL_mutexP(outgoingLock);
    // chatOver is tested under outgoingLock: the end is signalled with
    // outgoingLock held, so it cannot slip in between this test and the wait.
    if (outgoing.size() == 0 && !chatOver) SDL_CondWait(outgoingReady, outgoingLock);
    while (outgoing.size() != 0) {
      std::string line = outgoing.front();
      line.push_back('\n');
      platform::send(socket->handle, line.data(), static_cast<int>(line.size()), 0);
      recordSocketError(platform::WSAGetLastError());
      outgoing.popFront();
    }
    SDL_mutexV(outgoingLock);
    SDL_CondSignal(outgoingDrained);
  }
  // Stopped on a send error, nothing will drain the queue again: end the
  // session, so no producer waits for a drain and the receiving thread
  // stops at its next check.
  endSession();
  return 0;
}

int ChatSession::receiveLoop(Socket* socket, void (ChatSession::*handler)(std::string)) {
  try {
    while (!isOver() && lastSocketError() == 0) {
      std::string line = socket->readLine(maxLineBytes);
      recordSocketError(platform::WSAGetLastError());
      if (line.empty()) break;
      (this->*handler)(line);
    }
  } catch (...) { // out of memory: the session ends, never the process
    recordSocketError(platform::WSASYSCALLFAILURE);
  }
  endSession();
  return 0;
}

void ChatSession::recordSocketError(int code) {
  Locked guard(errorLock);
  if (socketError == 0) socketError = code;
}

void ChatSession::endSession() {
  {
    Locked over(chatOverLock);
    if (chatOver) return;
    chatOver = true;
  }
  // Wake the sending thread from its wait and every producer waiting for a
  // drain that will not come. Signalled under outgoingLock, where both
  // test chatOver before they wait, so neither can miss it.
  {
    Locked queue(outgoingLock);
    SDL_CondSignal(outgoingReady);
    SDL_CondBroadcast(outgoingDrained);
  }
  {
    Locked securing(securedLock);
    SDL_CondBroadcast(securingChanged);
  }
  // A thread waiting for a key (the prime menu, the input thread) has
  // nothing left to wait for.
  if (readsConsole) platform::interruptKeyRead();
}

int ChatSession::serverReceiveEntry(void* session) {
  auto* self = static_cast<ChatSession*>(session);
  return self->receiveLoop(self->connectionSocket(), &ChatSession::handleServerMessage);
}

int ChatSession::serverSendEntry(void* session) {
  auto* self = static_cast<ChatSession*>(session);
  return self->sendLoop(self->connectionSocket());
}

int ChatSession::clientReceiveEntry(void* session) {
  auto* self = static_cast<ChatSession*>(session);
  return self->receiveLoop(self->connectionSocket(), &ChatSession::handleClientMessage);
}

int ChatSession::clientSendEntry(void* session) {
  auto* self = static_cast<ChatSession*>(session);
  return self->sendLoop(self->connectionSocket());
}
