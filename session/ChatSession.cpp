#include "session/ChatSession.h"

#include "channel/Message.h"
#include "platform/Console.h"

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

// Holds an SDL mutex for its scope.
class Locked {
public:
  explicit Locked(SDL_mutex* mutex) : mutex(mutex) { SDL_mutexP(mutex); }
  ~Locked() { SDL_mutexV(mutex); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

private:
  SDL_mutex* mutex;
};

} // namespace

ChatSession::ChatSession() {
  print("1. Server\n2. Client\n");
  int key = platform::_getch();
  createLocks();
  if (key == platform::endOfInput) return; // the user left before choosing
  isServer = key == '1';
  platform::clearConsole();
  if (isServer) startServer();
  else startClient();
}

ChatSession::ChatSession(Socket* acceptedConnection) {
  createLocks();
  isServer = true;
  connection = acceptedConnection;
  connected = true;
  startThreads(serverReceiveEntry, serverSendEntry);
}

void ChatSession::createLocks() {
  outgoingLock = SDL_CreateMutex();
  outgoingDrained = SDL_CreateCond();
  outgoingReady = SDL_CreateCond();
  errorLock = SDL_CreateMutex();
  securedLock = SDL_CreateMutex();
  chatOverLock = SDL_CreateMutex();
}

void ChatSession::startServer() {
  print("1. Server\n");
  print("\r- Waiting for client...");
  try {
    server = new SocketServer();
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
  print("\r* Chat initialized...\n");
  startThreads(serverReceiveEntry, serverSendEntry);
}

void ChatSession::startClient() {
  print("2. Client\n");
  std::string address;
  print("- " + peerNick() + " adress (default: localhost): ");
  // Every key goes into the address as typed; it is shown with its control
  // bytes made harmless, so a typed Escape cannot send the terminal commands.
  for (int key = platform::_getch(); key != enterKey; key = platform::_getch()) {
    if (key == platform::endOfInput) { // the user left before connecting
      print("\n");
      return;
    }
    if (key == backspaceKey) {
      print("\r" + std::string(addressBlankWidth, ' '));
      if (!address.empty()) address.pop_back();
    } else {
      address.push_back(static_cast<char>(key));
    }
    // The redrawn prompt has no blank before "adress", as the program has
    // always shown it.
    print("\r- " + peerNick() + "adress (default: localhost): " + platform::printableText(address));
  }
  if (address.empty()) address = "localhost";
  print("\r* " + peerNick() + " adress: " + platform::printableText(address) + "\n");
  print("- Chat initializing...");

  try {
    client = new SocketClient(address);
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
  print("\r* Chat initialized...\n");
  startThreads(clientReceiveEntry, clientSendEntry);
  sendMessage(Hello, "");
}

void ChatSession::startThreads(int (*receiveEntry)(void*), int (*sendEntry)(void*)) {
  receiveThread = SDL_CreateThread(receiveEntry, this);
  sendThread = SDL_CreateThread(sendEntry, this);
  // Without both threads the session cannot run: end it at once, so the
  // entry point does not wait for a channel that will never come.
  if (receiveThread == nullptr || sendThread == nullptr) endSession();
}

ChatSession::~ChatSession() {
  if (connected) {
    if (lastSocketError() == 0 && !keyAgreement.failed) {
      if (isServer) {
        platform::closesocket(connection->handle);
        if (server != nullptr) platform::closesocket(server->handle);
      } else {
        platform::closesocket(client->handle);
      }
    }
    if (receiveThread != nullptr) SDL_WaitThread(receiveThread, nullptr);
    if (sendThread != nullptr) SDL_WaitThread(sendThread, nullptr);
    // The socket objects are released even when their handles were left
    // open above (after a socket error, or a failed key agreement whose
    // notice must still reach the peer): both threads have ended, so
    // nothing uses them any more, and the platform layer never hands a
    // closed handle's number to another socket.
    delete server;
    delete connection;
    delete client;
  }
  for (SDL_mutex* mutex : {outgoingLock, errorLock, securedLock, chatOverLock})
    if (mutex != nullptr) SDL_DestroyMutex(mutex);
  for (SDL_cond* condition : {outgoingDrained, outgoingReady})
    if (condition != nullptr) SDL_DestroyCond(condition);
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

void ChatSession::recordSocketError(int code) {
  Locked guard(errorLock);
  if (socketError == 0) socketError = code;
}

void ChatSession::sendMessage(int type, std::string payload) {
  // A chat line travels only sealed; until sealing is available it is not
  // sent at all rather than sent in the clear.
  if (type == ChatLine) return;
  appendOutgoing(composeMessage(type, payload));
}

void ChatSession::appendOutgoing(const std::string& text) {
  {
    Locked queue(outgoingLock);
    // Let a drain in progress finish first (one wait, no loop: the sending
    // thread signals once per drain, so waiting producers are released one
    // per drain, in turn). Once the session is over nothing will drain the
    // queue again, so the message is dropped rather than waited on forever.
    if (!chatOver && outgoing.size() != 0) SDL_CondWait(outgoingDrained, outgoingLock);
    if (chatOver) return;
    outgoing.pushBack(text);
  }
  SDL_CondSignal(outgoingReady);
}

int ChatSession::sendLoop(Socket* socket) {
  if (isOver()) return 0;
  for (;;) {
    if (lastSocketError() != 0) return 0;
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
    if (isOver()) return 0;
  }
}

int ChatSession::receiveLoop(Socket* socket, void (ChatSession::*handler)(std::string)) {
  if (!isOver()) {
    while (lastSocketError() == 0) {
      std::string line = socket->readLine();
      recordSocketError(platform::WSAGetLastError());
      if (line.empty()) break;
      (this->*handler)(line);
      if (isOver()) break;
    }
  }
  endSession();
  return 0;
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
  Locked queue(outgoingLock);
  SDL_CondSignal(outgoingReady);
  SDL_CondBroadcast(outgoingDrained);
}

void ChatSession::handleServerMessage(std::string) {}

void ChatSession::handleClientMessage(std::string) {}

int ChatSession::serverReceiveEntry(void* session) {
  auto* self = static_cast<ChatSession*>(session);
  return self->receiveLoop(self->connection, &ChatSession::handleServerMessage);
}

int ChatSession::serverSendEntry(void* session) {
  auto* self = static_cast<ChatSession*>(session);
  return self->sendLoop(self->connection);
}

int ChatSession::clientReceiveEntry(void* session) {
  auto* self = static_cast<ChatSession*>(session);
  return self->receiveLoop(self->client, &ChatSession::handleClientMessage);
}

int ChatSession::clientSendEntry(void* session) {
  auto* self = static_cast<ChatSession*>(session);
  return self->sendLoop(self->client);
}
