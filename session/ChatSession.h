// The one chat session of the process: the connection to the peer, the
// transport threads, the outgoing queue, the key agreement and the
// conversation, with the flags and locks they share.
//
// Construction runs the opening dialogue on the console (server or client,
// then waiting for the client or asking for the server's address), sets up
// the connection, starts the receiving and sending threads and, on the
// client, opens the key agreement. Destruction closes the connection, joins
// every thread it started and frees everything.
//
// One file per concern: ChatSession.cpp start-up and teardown,
// Transport.cpp the queue and the transport threads, Protocol.cpp the
// reactions to the peer's messages, Conversation.cpp the console chat.
//
// Locks are taken one at a time, except that errorLock may be taken while
// outgoingLock is held, and consoleWriteLock while conversationLock is
// (never the other way round).
#pragma once

#include "channel/DiffieHellman.h"
#include "net/Socket.h"
#include "session/ChatScreen.h"
#include "session/ConversationLine.h"
#include "session/List.h"
#include "session/SessionStart.h"

#include <SDL_mutex.h>
#include <SDL_thread.h>

#include <atomic>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct OpenedMessage;
struct ReceivedMessage;
enum class Reaction;

class Locked;

class ChatSession {
public:
  // Runs the opening dialogue, skipping the questions `start` answers. Never
  // raises for the failures it reports itself; isConnected() then tells
  // whether the session goes on.
  explicit ChatSession(const SessionStart& start = SessionStart());

  // Either side over an already made connection, without the console
  // dialogue: creates the locks and starts the transport threads; the client
  // side also sends Hello. Takes ownership of connection. For tests.
  ChatSession(Socket* connection, bool serverSide);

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

  // Waits up to `milliseconds` for the channel to become secure, the key
  // agreement to fail or the session to end; returns at once when one of
  // them already holds.
  void waitWhileSecuring(unsigned milliseconds);

  // Client: the key agreement after Hello, with the prime menu's choice
  // (the key minus '0'): choose the modulus, then send it and the public
  // value; on a prime search that ran out of time, report the failure to
  // the user and the server and end the session. Runs on the main thread.
  void openKeyAgreement(int choice);

  // Queues one message (type digit, space, payload) for the sending thread;
  // a ChatLine is sealed and queued as the messages that carry it. Waits for
  // a drain in progress to finish first. Once the session is over the
  // message is dropped instead. Callable from any thread.
  void sendMessage(int type, std::string payload);
  // sendMessage(ChatLine, text).
  void sendSealed(std::string text);

  // Thread bodies; each returns the thread status 0.
  int sendLoop(Socket* socket);
  int receiveLoop(Socket* socket, void (ChatSession::*handler)(std::string));
  int inputLoop();

  // Reactions to one received line (its 0x0A still attached). Nothing
  // escapes them: a failure no reaction foresees ends the session.
  void handleServerMessage(std::string line);
  void handleClientMessage(std::string line);

  // The peer's sealed word matched: chat lines are accepted from now on,
  // the conversation begins with the channel's fingerprint, and the entry
  // point stops waiting.
  void markChannelSecure();

  // This side has sent its sealed word and the peer's has not matched
  // within verificationLimitMilliseconds. Called by the entry point while
  // it waits.
  bool verificationOverdue();
  // Fails the key agreement with this side's failure line; the client also
  // tells the server. The session ends.
  void failKeyAgreement();

  // The conversation on the console.
  void addConversationLine(const std::string& speaker, const std::string& text);
  // Draws the whole screen anew: the conversation, and the prompt if shown.
  void redrawConversation();
  // While chatting, called now and then by the entry point: once the
  // terminal has a new size, the screen is drawn anew for it.
  void keepScreenFitted();
  // 10000 random printable characters, then a cleared console.
  void playIntro();
  // Starts the input thread; the user chats from then on.
  void startConversation();
  // Ends the chat's console output: nothing the session's threads draw
  // afterwards reaches the screen, so the entry point's last line stays last.
  void closeConversation();
  // A copy of the conversation so far, oldest line first.
  std::vector<ConversationLine> conversationSoFar();

private:
  void createLocks();
  void startServer(unsigned short port);
  void startClient(const SessionStart& start);
  std::string readAddress(bool& inputEnded);
  void startThreads(int (*receiveEntry)(void*), int (*sendEntry)(void*));
  void closeConnection();
  Socket* connectionSocket() const;

  void appendOutgoing(const std::vector<std::string>& texts);
  // Waits until the sending thread has written what is queued, the session
  // is over, or about `milliseconds` have passed.
  void waitForOutgoingDrain(unsigned milliseconds);
  void recordSocketError(int code);
  void endSession();

  void react(const std::string& line);
  void carryOut(Reaction reaction, const ReceivedMessage& message);
  void takePrime(const std::string& payload);
  void takePeerValue(const std::string& payload);
  void showSealedLine();
  void checkVerification();
  OpenedMessage openSealed();
  bool rememberIv(const std::string& iv);
  std::string sessionKey();

  std::string readTypedLine(bool& inputEnded);
  void editLine(int key);
  void showSentLine(const std::string& line);
  void showPeerLine(const std::string& text);
  void showNotice(const std::string& text);
  void showGreeting();
  void showEntry(ConversationLine entry, bool withPrompt, bool ring);
  void keepEntry(ConversationLine entry);
  ChatScreen& chatScreen();
  std::string redrawText(bool withPrompt);
  void writeInTurn(Locked& held, const std::string& text);

  static int serverReceiveEntry(void* session);
  static int serverSendEntry(void* session);
  static int clientReceiveEntry(void* session);
  static int clientSendEntry(void* session);
  static int inputEntry(void* session);

  // The newest entries of the conversation, oldest first, and the bytes
  // their texts hold; guarded by conversationLock.
  std::deque<ConversationLine> conversation;
  std::size_t conversationBytes = 0;
  std::optional<ChatScreen> screen;     // guarded by conversationLock; made at first use
  bool secured = false;                 // guarded by securedLock
  int socketError = 0;                  // guarded by errorLock; the first nonzero code stays
  std::atomic<bool> chatOver{false};    // written under chatOverLock; also read under outgoingLock
  bool connected = false;
  bool readsConsole = false;            // built by the console dialogue, not over a given connection
  std::string inputLine;                // guarded by conversationLock
  bool conversationClosed = false;      // guarded by consoleWriteLock
  SDL_mutex* securedLock = nullptr;
  SDL_mutex* errorLock = nullptr;
  SDL_mutex* chatOverLock = nullptr;
  // Guards conversation, inputLine and screen: the texts that change the
  // screen are made under it, in the order they are written.
  SDL_mutex* conversationLock = nullptr;
  // Serialises the chat's writes to the console, so each text goes out
  // whole and in turn; taken while conversationLock is held, never the
  // other way round, and held alone while writing.
  SDL_mutex* consoleWriteLock = nullptr;
  ScreenSize sizeSeen;                  // main thread only: the terminal's size
  long sizeSeenSince = 0;               // and since when it has held
  bool secureSent = false;              // receiving thread only
  // When secureSent was set, on platform::clock (-1 before); read by the
  // entry point.
  std::atomic<long> secureSentAt{-1};
  std::atomic<bool> failureReported{false}; // failKeyAgreement has run
  bool channelSecure = false;           // receiving thread only
  std::string sealedBuffer;             // receiving thread only
  DiffieHellman keyAgreement;
  // The peer's public value may be worked on: this side has its modulus and
  // its own public value. Set by the main thread (client) or the receiving
  // thread (server) once that big-number work is done.
  std::atomic<bool> readyForPeerValue{false};
  // Guards keyAgreement.secretText while the input thread seals a chat line
  // with it.
  SDL_mutex* secretLock = nullptr;
  // The IV of every sealed message this side has sent or accepted: one that
  // comes again is a replay or this side's own message reflected.
  std::set<std::string> sealedIvs;      // guarded by ivLock
  SDL_mutex* ivLock = nullptr;
  bool isServer = false;
  SocketServer* server = nullptr;       // server mode only
  SocketClient* client = nullptr;       // client mode only; null after a failed connection
  Socket* connection = nullptr;         // server mode only (and test sessions)
  SDL_Thread* receiveThread = nullptr;
  SDL_Thread* sendThread = nullptr;
  SDL_Thread* inputThread = nullptr;
  List<std::string> outgoing;           // guarded by outgoingLock
  SDL_mutex* outgoingLock = nullptr;
  SDL_cond* outgoingDrained = nullptr;  // the sending thread has emptied outgoing
  SDL_cond* outgoingReady = nullptr;    // outgoing gained a message, or the session ends
  // Signalled with securedLock held when secured is set, the key agreement
  // fails or the session ends: the entry point's spinner waits on it.
  SDL_cond* securingChanged = nullptr;
};
