// Start-up and teardown of the session: the opening dialogue, the
// connection, starting and joining the threads, the flags the entry point
// reads.
#include "session/ChatSession.h"

#include "channel/Message.h"
#include "platform/Console.h"
#include "session/LineEditing.h"
#include "session/Locked.h"

#include <cstdio>
#include <iostream>

namespace {

constexpr int enterKey = 13;
constexpr int backspaceKey = 8;
constexpr int addressBlankWidth = 50;
const char serverNick[] = "Trinity";
const char clientNick[] = "Neo";

// Writes the bytes as they are, NUL bytes included.
void print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

} // namespace

ChatSession::ChatSession(const SessionStart& start) : readsConsole(true) {
  int key = start.role == SessionStart::Role::Server ? '1' : '2';
  if (start.role == SessionStart::Role::Ask) {
    print("1. Server\n2. Client\n");
    key = platform::_getch();
  }
  keyAgreement = DiffieHellman(); // the private exponent is drawn after the key press
  createLocks();
  if (key == platform::endOfInput) return; // the user left before choosing
  isServer = key == '1';
  platform::clearConsole();
  if (isServer) startServer(start.port);
  else startClient(start);
}

ChatSession::ChatSession(Socket* established, bool serverSide) {
  createLocks();
  isServer = serverSide;
  connection = established;
  connected = true;
  if (isServer) {
    startThreads(serverReceiveEntry, serverSendEntry);
  } else {
    startThreads(clientReceiveEntry, clientSendEntry);
    sendMessage(Hello, "");
  }
}

void ChatSession::createLocks() {
  outgoingLock = SDL_CreateMutex();
  outgoingDrained = SDL_CreateCond();
  outgoingReady = SDL_CreateCond();
  errorLock = SDL_CreateMutex();
  securedLock = SDL_CreateMutex();
  chatOverLock = SDL_CreateMutex();
  conversationLock = SDL_CreateMutex();
  consoleWriteLock = SDL_CreateMutex();
  secretLock = SDL_CreateMutex();
  ivLock = SDL_CreateMutex();
  securingChanged = SDL_CreateCond();
}

void ChatSession::startServer(unsigned short port) {
  print("1. Server\n");
  print("\r- Waiting for client...");
  try {
    server = new SocketServer(port);
    connected = true;
  } catch (const char* text) {
    std::cerr << "\nError: " << text << "\n";
  } catch (const std::string& text) {
    std::cerr << "\nError: " << text << "\n";
  } catch (...) {
    std::cerr << "\nError: " << "unhandled exception\n";
  }
  if (!connected) return;

  try {
    connection = server->acceptConnection();
  } catch (const char* text) {
    std::cerr << "\nError: " << text << "\n";
  }
  if (connection == nullptr) { // no client: end as though the server never started
    delete server;
    server = nullptr;
    connected = false;
    return;
  }
  // "- Waiting for client..." is longer than what replaces it.
  print("\r" + platform::eraseLineRestText() + "* Chat initialized...\n");
  startThreads(serverReceiveEntry, serverSendEntry);
}

// The server's address as typed at the prompt, Enter not included.
std::string ChatSession::readAddress(bool& inputEnded) {
  std::string address;
  print("- " + peerNick() + " adress (default: localhost): ");
  // Every key goes into the address as typed; it is shown with its control
  // bytes made harmless, so a typed Escape cannot send the terminal commands.
  for (int key = platform::_getch(); key != enterKey; key = platform::_getch()) {
    if (key == platform::endOfInput) { // the user left before connecting
      print("\n");
      inputEnded = true;
      return address;
    }
    if (key == backspaceKey) {
      print("\r" + std::string(addressBlankWidth, ' '));
      removeLastCharacter(address);
    } else {
      address.push_back(static_cast<char>(key));
    }
    // The redrawn prompt has no blank before "adress", as the program has
    // always shown it.
    print("\r- " + peerNick() + "adress (default: localhost): " + platform::printableText(address));
  }
  return address;
}

void ChatSession::startClient(const SessionStart& start) {
  print("2. Client\n");
  std::string address = start.address;
  if (start.role != SessionStart::Role::Client) {
    bool inputEnded = false;
    address = readAddress(inputEnded);
    if (inputEnded) return;
  }
  if (address.empty()) address = "localhost";
  print("\r" + platform::eraseLineRestText() + "* " + peerNick() + " adress: " +
        platform::printableText(address) + "\n");
  print("- Chat initializing...");

  try {
    client = new SocketClient(address, start.port);
    connected = true;
  } catch (const char* text) {
    std::cerr << "\nError1: " << text << "\n";
  } catch (const std::string&) {
    std::cerr << "\nError could not connect to server at: " << platform::printableText(address)
              << "\n";
  } catch (...) {
    std::cerr << "\nError3: " << "unhandled exception\n";
  }
  if (!connected) {
    client = nullptr;
    return;
  }
  print("\r" + platform::eraseLineRestText() + "* Chat initialized...\n");
  startThreads(clientReceiveEntry, clientSendEntry);
  sendMessage(Hello, "");

  if (start.primeChoice != 0) { // answered in advance: the menu is not shown
    openKeyAgreement(start.primeChoice);
    return;
  }
  print("1. Generate new Prime (could take a long time)\n2. Use the default prime\n");
  int key = platform::_getch();
  if (key == platform::endOfInput) { // the user left before choosing
    endSession();
    return;
  }
  openKeyAgreement(key - '0');
}

void ChatSession::startThreads(int (*receiveEntry)(void*), int (*sendEntry)(void*)) {
  receiveThread = SDL_CreateThread(receiveEntry, this);
  sendThread = SDL_CreateThread(sendEntry, this);
  // Without both threads the session cannot run: end it at once, so the
  // entry point does not wait for a channel that will never come.
  if (receiveThread == nullptr || sendThread == nullptr) endSession();
}

void ChatSession::startConversation() {
  inputThread = SDL_CreateThread(inputEntry, this);
  if (inputThread == nullptr) endSession();
}

// Every thread the session started is joined before anything it uses goes:
// the sockets are closed first, which wakes a thread blocked on them, and a
// key read in progress is interrupted.
ChatSession::~ChatSession() {
  if (connected) {
    endSession();
    // A client whose prime search failed has queued its Failed notice: the
    // sending thread delivers it before it stops, so close only after that.
    if (keyAgreement.failed && !isServer && sendThread != nullptr) {
      SDL_WaitThread(sendThread, nullptr);
      sendThread = nullptr;
    }
    closeConnection();
    if (isServer && server != nullptr) platform::closesocket(server->handle);
    if (receiveThread != nullptr) SDL_WaitThread(receiveThread, nullptr);
    if (sendThread != nullptr) SDL_WaitThread(sendThread, nullptr);
  }
  if (inputThread != nullptr) {
    platform::interruptKeyRead();
    SDL_WaitThread(inputThread, nullptr);
  }
  delete server;
  delete connection;
  delete client;
  for (SDL_mutex* mutex : {outgoingLock, errorLock, securedLock, chatOverLock, conversationLock, consoleWriteLock,
                            secretLock, ivLock})
    if (mutex != nullptr) SDL_DestroyMutex(mutex);
  for (SDL_cond* condition : {outgoingDrained, outgoingReady, securingChanged})
    if (condition != nullptr) SDL_DestroyCond(condition);
}

// The client's socket is `client`, except in a session built over an
// existing connection, which keeps it in `connection` in either role.
Socket* ChatSession::connectionSocket() const {
  if (isServer || client == nullptr) return connection;
  return client;
}

// Closing the handle twice is harmless: the second close fails with
// WSAENOTSOCK and nothing else.
void ChatSession::closeConnection() {
  if (Socket* socket = connectionSocket()) platform::closesocket(socket->handle);
}

std::string ChatSession::ownNick() const { return isServer ? serverNick : clientNick; }

std::string ChatSession::peerNick() const { return isServer ? clientNick : serverNick; }

bool ChatSession::isSecured() {
  Locked guard(securedLock);
  return secured;
}

bool ChatSession::isOver() {
  Locked guard(chatOverLock);
  return chatOver;
}

int ChatSession::lastSocketError() {
  Locked guard(errorLock);
  return socketError;
}

void ChatSession::waitWhileSecuring(unsigned milliseconds) {
  Locked guard(securedLock);
  if (!secured && !keyAgreement.failed && !chatOver)
    SDL_CondWaitTimeout(securingChanged, securedLock, milliseconds);
}
