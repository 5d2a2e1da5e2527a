#include "net/Socket.h"
#include "tests/platform/Loopback.h"

#include <gtest/gtest.h>

#include <memory>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// A Socket reading one end of a loopback connection on a free port; the
// test writes to and closes the other end through the platform calls.
class Connection {
public:
  Connection() {
    startNetworking(); // held for the pair's life, released in the destructor
    loopback::Pair pair = loopback::connectedPair();
    reader = std::make_unique<Socket>(pair.near);
    peer = pair.far;
  }
  ~Connection() {
    closePeer();
    reader.reset();
    if (--liveSockets == 0) platform::WSACleanup();
  }
  void closePeer() {
    if (peer != platform::INVALID_SOCKET) platform::closesocket(peer);
    peer = platform::INVALID_SOCKET;
  }

  std::unique_ptr<Socket> reader;
  platform::SOCKET peer = platform::INVALID_SOCKET;
};

TEST(ReadLine, ReturnsWhatThePeerSentUpToTheLineEnd) {
  struct Case {
    const char* name;
    std::string sent;
    bool peerCloses;
    std::vector<std::string> lines; // successive readLine results
  };
  const Case cases[] = {
      {"whole line keeps its line end", "5 abc\n", false, {"5 abc\n"}},
      {"peer closes in mid-line", "abc", true, {"abc", ""}},
      {"peer closes at once", "", true, {""}},
      {"lines one after another", "1 \n2 x\n", true, {"1 \n", "2 x\n", ""}},
      {"empty line", "\n", false, {"\n"}},
      {"only 0x0A is special", std::string("a\r\0\xff\x7f\n", 6), false,
       {std::string("a\r\0\xff\x7f\n", 6)}},
  };
  for (const Case& c : cases) {
    Connection connection;
    if (!c.sent.empty()) loopback::sendAll(connection.peer, c.sent);
    if (c.peerCloses) connection.closePeer();
    for (const std::string& expected : c.lines) {
      EXPECT_EQ(connection.reader->readLine(), expected) << c.name;
      EXPECT_EQ(platform::WSAGetLastError(), 0) << c.name;
    }
  }
}

TEST(ReadLine, AnErrorDropsTheBytesGathered) {
  Connection connection;
  loopback::sendAll(connection.peer, "partial");
  std::string line = "unset";
  int error = 0;
  std::thread reader([&] {
    line = connection.reader->readLine();
    error = platform::WSAGetLastError();
  });
  // Give the reader time to gather "partial" and block; the result is the
  // same if the close comes first.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  platform::closesocket(connection.reader->handle);
  reader.join();
  EXPECT_EQ(line, "");
  EXPECT_TRUE(error == platform::WSAEINTR || error == platform::WSAENOTSOCK) << error;
}

TEST(LiveSockets, NetworkingStopsWithTheLastSocketAndStartsAgain) {
  ASSERT_EQ(liveSockets, 0);
  {
    Socket first;
    {
      Socket second;
      EXPECT_EQ(liveSockets, 2);
    }
    EXPECT_EQ(liveSockets, 1);
    // Still started: the platform makes sockets.
    platform::SOCKET probe = platform::socket(platform::AF_INET, platform::SOCK_STREAM, 0);
    EXPECT_NE(probe, platform::INVALID_SOCKET);
    platform::closesocket(probe);
  }
  EXPECT_EQ(liveSockets, 0);
  EXPECT_EQ(platform::socket(platform::AF_INET, platform::SOCK_STREAM, 0),
            platform::INVALID_SOCKET);
  EXPECT_EQ(platform::WSAGetLastError(), platform::WSANOTINITIALISED);
  {
    Socket again;
    EXPECT_NE(again.handle, platform::INVALID_SOCKET);
    EXPECT_EQ(liveSockets, 1);
  }
  EXPECT_EQ(liveSockets, 0);
}

} // namespace
