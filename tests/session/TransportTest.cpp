#include "channel/DiffieHellman.h"
#include "channel/Message.h"
#include "crypto/Sealing.h"
#include "platform/CRuntime.h"
#include "session/ChatSession.h"
#include "tests/platform/Loopback.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// A session over one end of a loopback connection (the server side, without
// the console dialogue); the test plays the peer on the other end.
class Transport : public ::testing::Test {
protected:
  void SetUp() override {
    startNetworking(); // held while the pair is made; released in TearDown
    loopback::Pair pair = loopback::connectedPair();
    sessionEnd = new Socket(pair.near);
    peer = std::make_unique<Socket>(pair.far);
    session = std::make_unique<ChatSession>(sessionEnd, true);
  }
  void TearDown() override {
    session.reset();
    peer.reset();
    if (--liveSockets == 0) platform::WSACleanup();
  }
  void waitUntilOver() {
    while (!session->isOver()) platform::Sleep(1);
  }

  Socket* sessionEnd = nullptr; // owned by the session
  std::unique_ptr<Socket> peer;
  std::unique_ptr<ChatSession> session;
};

TEST_F(Transport, EveryProducersMessagesArriveInOrderAsLines) {
  const int producers = 3;
  const int perProducer = 40;
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p)
    threads.emplace_back([&, p] {
      for (int i = 0; i < perProducer; ++i)
        session->sendMessage(PublicValue, std::to_string(p) + ":" + std::to_string(i));
    });

  std::map<int, int> nextFrom; // producer -> next index expected
  for (int received = 0; received < producers * perProducer; ++received) {
    std::string line = peer->readLine();
    ASSERT_GE(line.size(), 3u);
    ASSERT_EQ(line.substr(0, 2), "3 ");
    ASSERT_EQ(line.back(), '\n');
    std::string payload = line.substr(2, line.size() - 3);
    int p = std::stoi(payload.substr(0, payload.find(':')));
    int i = std::stoi(payload.substr(payload.find(':') + 1));
    EXPECT_EQ(i, nextFrom[p]) << "producer " << p;
    nextFrom[p] = i + 1;
  }
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(session->isOver());
}

TEST_F(Transport, AChatLineTravelsSealedInPiecesThatReassembleToIt) {
  const std::string text = "secret";
  session->sendMessage(ChatLine, text);
  std::string sealed;
  std::string line = peer->readLine();
  EXPECT_EQ(line, "6 \n");
  for (line = peer->readLine(); line != "7 \n"; line = peer->readLine()) {
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.find(text), std::string::npos) << "sent in the clear";
    appendSealedPiece(sealed, parseMessage(line));
  }
  // No key agreed in this session: the key of the empty secret text.
  EXPECT_EQ(openMessage(sealed, deriveSessionKey("")), text);
}

TEST_F(Transport, ThePeersCloseEndsTheSession) {
  platform::closesocket(peer->handle);
  waitUntilOver();
  EXPECT_EQ(session->lastSocketError(), 0);
  // Producers no longer wait for a sending thread that has stopped.
  session->sendMessage(Hello, "");
  session->sendMessage(Hello, "");
}

TEST_F(Transport, ClosingOwnSocketEndsTheSessionWithAnError) {
  // What the input thread does on "quit".
  platform::closesocket(sessionEnd->handle);
  waitUntilOver();
  EXPECT_NE(session->lastSocketError(), 0);
  char byte;
  EXPECT_EQ(platform::recv(peer->handle, &byte, 1, 0), 0); // the peer sees the close
}

TEST_F(Transport, ProducersQueuedBehindABlockedSendAreReleasedWhenThePeerLeaves) {
  // Fill the connection until the sending thread blocks in send while the
  // peer reads nothing, with producers queued behind it; then end the
  // session from the peer's side. Every producer must return.
  std::vector<std::thread> threads;
  const std::string bulk(64 * 1024, 'x');
  for (int p = 0; p < 4; ++p)
    threads.emplace_back([&] {
      for (int i = 0; i < 16; ++i) session->sendMessage(SealedChunk, bulk);
    });
  platform::Sleep(50);
  platform::closesocket(peer->handle);
  waitUntilOver();
  for (std::thread& t : threads) t.join();
}

TEST_F(Transport, APeerThatResetsWhileRepliesAreQueuedEndsTheSession) {
  // The peer's PublicValue makes the receiving thread queue a sealed reply
  // of several messages while another thread keeps sealing lines, as the
  // input thread does. The peer reads only the first line and closes with
  // the rest unread, which resets the connection: the sending thread's next
  // send fails, and no producer may wait for a drain that never comes.
  // Later public values are ignored: one per session.
  std::string flood = "2 " + std::string(defaultPrimeText) + "\n";
  for (int i = 0; i < 300; ++i) flood += "3 12345\n";
  loopback::sendAll(peer->handle, flood);
  std::thread producer([&] {
    for (int i = 0; i < 100000 && !session->isOver(); ++i) session->sendSealed(std::string(1000, 'x'));
  });
  EXPECT_FALSE(peer->readLine().empty());
  platform::Sleep(100); // let replies pile up unread
  platform::closesocket(peer->handle);
  waitUntilOver();
  producer.join(); // the producer is released, whichever thread saw the reset first
  session.reset(); // joins both threads
}

} // namespace
