// The one chat session of the process: the connection to the peer, the
// transport threads, the outgoing queue and the flags and locks they share.
//
// Construction runs the opening dialogue on the console (server or client,
// then waiting for the client or asking for the server's address), sets up
// the connection and starts the receiving and sending threads. Destruction
// closes the connection, joins those threads and frees everything.
//
// Locks are taken one at a time, except that errorLock may be taken while
// outgoingLock is held (never the other way round).
#pragma once

#include "net/Socket.h"
#include "session/List.h"

#include <SDL_mutex.h>
#include <SDL_thread.h>

#include <atomic>
#include <string>

// What the session keeps of the key agreement so far: whether it failed.
// Written by one thread and read by the entry point without a lock.
struct KeyAgreementState {
  std::atomic<bool> failed{false};
};

class ChatSession {
public:
  // Runs the opening dialogue. Never raises for the failures it reports
  // itself; isConnected() then tells whether the session goes on.
  ChatSession();

  // Server side over an already accepted connection, without the console
  // dialogue: creates the locks and starts the transport threads. Takes
  // ownership of connection. For tests.
  explicit ChatSession(Socket* acceptedConnection);

  ~ChatSession();

  ChatSession(const ChatSession&) = delete;
  ChatSession& operator=(const ChatSession&) = delete;

  // "Trinity" for the server's user, "Neo" for the client's.
  std::string ownNick() const;
  std::string peerNick() const;

  bool isConnected() const { return connected; }
  bool isSecured();
  bool isOver();
  bool keyAgreementFailed() const { return keyAgreement.failed; }
  int lastSocketError();

  // Queues one message (type digit, space, payload) for the sending thread.
  // Waits for a drain in progress to finish first. Once the session is
  // over the message is dropped instead. Callable from any thread.
  void sendMessage(int type, std::string payload);

  // Thread bodies; each returns the thread status 0.
  int sendLoop(Socket* socket);
  int receiveLoop(Socket* socket, void (ChatSession::*handler)(std::string));

  // Reactions to one received line (its 0x0A still attached).
  void handleServerMessage(std::string line);
  void handleClientMessage(std::string line);

private:
  void createLocks();
  void startServer();
  void startClient();
  void startThreads(int (*receiveEntry)(void*), int (*sendEntry)(void*));
  void appendOutgoing(const std::string& text);
  void recordSocketError(int code);
  void endSession();

  static int serverReceiveEntry(void* session);
  static int serverSendEntry(void* session);
  static int clientReceiveEntry(void* session);
  static int clientSendEntry(void* session);

  bool secured = false;                 // guarded by securedLock
  int socketError = 0;                  // guarded by errorLock; the first nonzero code stays
  std::atomic<bool> chatOver{false};    // written under chatOverLock; also read under outgoingLock
  bool connected = false;
  SDL_mutex* securedLock = nullptr;
  SDL_mutex* errorLock = nullptr;
  SDL_mutex* chatOverLock = nullptr;
  KeyAgreementState keyAgreement;
  bool isServer = false;
  SocketServer* server = nullptr;       // server mode only
  SocketClient* client = nullptr;       // client mode only; null after a failed connection
  Socket* connection = nullptr;         // server mode only
  SDL_Thread* receiveThread = nullptr;
  SDL_Thread* sendThread = nullptr;
  List<std::string> outgoing;           // guarded by outgoingLock
  SDL_mutex* outgoingLock = nullptr;
  SDL_cond* outgoingDrained = nullptr;  // the sending thread has emptied outgoing
  SDL_cond* outgoingReady = nullptr;    // outgoing gained a message, or the session ends
};
