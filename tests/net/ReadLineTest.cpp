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

// Lines longer than what one recv takes, several lines in one block, and
// the length limit met inside a block or across blocks. The peer writes
// from a thread of its own, so a stream bigger than the socket's buffers
// cannot hold up the test.
TEST(ReadLine, LinesAndTheLimitAcrossReadBlocks) {
  const std::string longLine = std::string(100000, 'x') + "\n";
  struct Case {
    const char* name;
    std::string sent;
    std::size_t limit;
    std::vector<std::string> lines; // successive readLine results
    int lastError;                  // after the last one
  };
  const Case cases[] = {
      {"long line, then short ones", longLine + "1 \n2 y\n", 200000, {longLine, "1 \n", "2 y\n", ""}, 0},
      {"many short lines in one block", std::string(3000, '\n'), 10, std::vector<std::string>(3000, "\n"), 0},
      {"long line exactly at the limit", longLine + "z", longLine.size(), {longLine, "z", ""}, 0},
      {"long line one byte over the limit", longLine, longLine.size() - 1, {""}, platform::WSAEMSGSIZE},
      {"limit met after lines in the same block", "ab\ncd\nefgh\n", 4, {"ab\n", "cd\n", ""},
       platform::WSAEMSGSIZE},
  };
  for (const Case& c : cases) {
    Connection connection;
    std::thread peer([&] {
      loopback::sendAll(connection.peer, c.sent);
      connection.closePeer();
    });
    std::vector<std::string> read;
    for (std::size_t i = 0; i < c.lines.size(); ++i) read.push_back(connection.reader->readLine(c.limit));
    const int error = platform::WSAGetLastError();
    peer.join();
    EXPECT_EQ(read, c.lines) << c.name;
    EXPECT_EQ(error, c.lastError) << c.name;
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
