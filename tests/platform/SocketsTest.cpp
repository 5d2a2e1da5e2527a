/*
 * Tests the platform's Windows-Sockets-style layer on loopback connections. Each errno must map to
 * the target's code. The last error is kept per thread. A close must wake a `recv` blocked in
 * another thread. A closed handle must never reach a socket made later. Sending to a closed peer
 * must fail without SIGPIPE. Also covered are address reuse after TIME_WAIT, name resolution for
 * both families, counted start-up and cleanup, and byte order. Most tests use the
 * `LoopbackSockets` fixture, which starts the layer before each test and cleans it up afterwards.
 */
#include "platform/Sockets.h"
#include "tests/platform/Loopback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

namespace {

using namespace platform;

// Several errno values can share one code: EWOULDBLOCK and EAGAIN both give 10035, and ENOTSOCK
// and EBADF both give 10038.
TEST(WinsockErrorFromErrno, MapsToTheTargetCodes) {
  struct Case {
    int errnoValue;
    int code;
  };
  // Codes as the target's Windows Sockets reports them.
  const Case cases[] = {
      {0, 0},
      {EWOULDBLOCK, 10035}, {EAGAIN, 10035},
      {ECONNRESET, 10054},
      {ECONNABORTED, 10053},
      {ENOTSOCK, 10038}, {EBADF, 10038},
      {EPIPE, 10058},
      {EINTR, 10004},
      {ECONNREFUSED, 10061},
      {EADDRINUSE, 10048},
      {ENOTCONN, 10057},
      {ETIMEDOUT, 10060},
      {EHOSTUNREACH, 10065},
      {ENETUNREACH, 10051},
      {EINVAL, 10022},
      {EDOM, WSASYSCALLFAILURE}, // no socket meaning: still a failure, never "would block"
  };
  for (const Case& c : cases)
    EXPECT_EQ(winsockErrorFromErrno(c.errnoValue), c.code) << "errno " << c.errnoValue;
}

// Starts the layer once per test and cleans it up once. If start-up fails, the ASSERT in SetUp
// stops the test before any socket call runs.
class LoopbackSockets : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(WSAStartup(2, &data), 0); }
  void TearDown() override { WSACleanup(); }
  WSADATA data;
};

// The error set by a failed call stays with its own thread: a new thread reads 0. A successful
// call resets the calling thread's error to 0.
TEST_F(LoopbackSockets, EveryCallSetsTheLastErrorOfItsOwnThread) {
  loopback::Pair pair = loopback::connectedPair();
  char byte;
  EXPECT_EQ(recv(INVALID_SOCKET, &byte, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);

  int otherThreadError = -1;
  std::thread other([&] { otherThreadError = WSAGetLastError(); });
  other.join();
  EXPECT_EQ(otherThreadError, 0);

  // Checks that this success clears the WSAENOTSOCK left behind by the failed `recv` above.
  EXPECT_EQ(send(pair.far, "x", 1, 0), 1);
  EXPECT_EQ(WSAGetLastError(), 0);
  EXPECT_EQ(recv(pair.near, &byte, 1, 0), 1);
  EXPECT_EQ(WSAGetLastError(), 0);
  closesocket(pair.near);
  closesocket(pair.far);
}

TEST_F(LoopbackSockets, CloseWakesARecvBlockedInAnotherThread) {
  loopback::Pair pair = loopback::connectedPair();
  std::atomic<bool> started{false};
  int result = 0;
  int error = 0;
  std::thread reader([&] {
    char byte;
    // The flag only shows that the thread is running, not that `recv` has started; the sleep that
    // follows gives it time to block.
    started = true;
    result = recv(pair.near, &byte, 1, 0);
    error = WSAGetLastError();
  });
  while (!started) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20)); // let it block
  // The close must return without waiting for the blocked reader, and the reader must then come
  // back with SOCKET_ERROR.
  EXPECT_EQ(closesocket(pair.near), 0);
  reader.join();
  EXPECT_EQ(result, SOCKET_ERROR);
  // Cancelled while blocked, or refused because the close came first.
  EXPECT_TRUE(error == WSAEINTR || error == WSAENOTSOCK) << error;
  closesocket(pair.far);
}

// A closed handle stays invalid even if the kernel gives its descriptor number to the next
// connection.
TEST_F(LoopbackSockets, AClosedHandleNeverReachesALaterSocket) {
  loopback::Pair first = loopback::connectedPair();
  ASSERT_EQ(closesocket(first.near), 0);
  // Closing the same handle a second time fails rather than closing something else.
  EXPECT_EQ(closesocket(first.near), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);

  // The kernel is free to give the new connection the old descriptor.
  loopback::Pair second = loopback::connectedPair();
  loopback::sendAll(second.far, "z");
  char byte = 0;
  // The old handle must fail with WSAENOTSOCK, not read the 'z' sent on the second connection.
  EXPECT_EQ(recv(first.near, &byte, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  // Sending on the old handle must also fail, so nothing leaks into the second connection.
  EXPECT_EQ(send(first.near, "y", 1, 0), SOCKET_ERROR);
  EXPECT_EQ(recv(second.near, &byte, 1, 0), 1);
  EXPECT_EQ(byte, 'z');
  for (SOCKET s : {first.far, second.near, second.far}) closesocket(s);
}

TEST_F(LoopbackSockets, SendingToAClosedPeerFailsWithoutSigpipe) {
  loopback::Pair pair = loopback::connectedPair();
  closesocket(pair.far);
  // The first writes may still be accepted; once the peer's reset has come
  // back, send fails (a SIGPIPE would have ended the test process).
  int result = 0;
  while (result != SOCKET_ERROR) result = send(pair.near, "data", 4, 0);
  // Either error is accepted, depending on how the platform reports the peer's reset.
  int error = WSAGetLastError();
  EXPECT_TRUE(error == WSAECONNRESET || error == WSAESHUTDOWN) << error;
  closesocket(pair.near);
}

TEST_F(LoopbackSockets, PeerCloseReadsAsZero) {
  loopback::Pair pair = loopback::connectedPair();
  closesocket(pair.far);
  char byte;
  // A return of 0 with last error 0 marks an orderly close by the peer, as distinct from a
  // failure.
  EXPECT_EQ(recv(pair.near, &byte, 1, 0), 0);
  EXPECT_EQ(WSAGetLastError(), 0);
  closesocket(pair.near);
}

TEST_F(LoopbackSockets, ARestartedServerBindsAtOnceButNotBesideALiveOne) {
  SOCKET first = loopback::listener();
  unsigned short port = loopback::portOf(first);

  SOCKET beside = loopback::newSocket();
  // Binding to a port that a live listener holds fails with WSAEADDRINUSE.
  EXPECT_EQ(loopback::bindTo(beside, port), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEADDRINUSE);
  closesocket(beside);

  // A session whose server side closes first leaves the port in TIME_WAIT.
  SOCKET far = loopback::connectTo(port);
  SOCKET near = accept(first, nullptr, nullptr);
  ASSERT_NE(near, INVALID_SOCKET);
  loopback::sendAll(near, "bye\n");
  closesocket(near);
  closesocket(first);
  char buffer[8];
  // Reads until `recv` returns 0 or fails, so the server's close has reached the client before the
  // client closes. The server side therefore closes first, and its end stays in TIME_WAIT.
  while (recv(far, buffer, sizeof buffer, 0) > 0) {
  }
  closesocket(far);

  SOCKET restarted = loopback::newSocket();
  // Binding must still succeed while the old session's end is in TIME_WAIT.
  EXPECT_EQ(loopback::bindTo(restarted, port), 0) << WSAGetLastError();
  closesocket(restarted);
}

TEST_F(LoopbackSockets, ResolvesNamesAndNumericAddressesOfBothFamilies) {
  struct Case {
    const char* name;
    int hintFamily;
    // A family of 0 marks cases that must fail with WSAHOST_NOT_FOUND.
    int family; // 0: nothing found
    std::size_t length;
    unsigned char bytes[16];
  };
  // The target's address forms: sockaddr_in (16 bytes, address at offset 4)
  // and sockaddr_in6 (28 bytes, address at offset 8).
  const Case cases[] = {
      {"127.0.0.1", AF_UNSPEC, AF_INET, 16, {127, 0, 0, 1}},
      {"localhost", AF_INET, AF_INET, 16, {127, 0, 0, 1}},
      {"::1", AF_UNSPEC, AF_INET6, 28, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"::1", AF_INET6, AF_INET6, 28, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"::1", AF_INET, 0, 0, {}},
      {"127.0.0.1", AF_INET6, 0, 0, {}},
      {"", AF_UNSPEC, 0, 0, {}},
      {"[::1]", AF_UNSPEC, 0, 0, {}}, // brackets are the caller's to remove
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " hint " + std::to_string(c.hintFamily));
    addrinfo hints{};
    hints.ai_family = c.hintFamily;
    // Starts `found` as a non-null value so the failing cases can show that `getaddrinfo` sets it
    // to nullptr.
    addrinfo* found = reinterpret_cast<addrinfo*>(1);
    int status = getaddrinfo(c.name, nullptr, &hints, &found);
    if (c.family == 0) {
      EXPECT_EQ(status, WSAHOST_NOT_FOUND);
      EXPECT_EQ(found, nullptr);
      continue;
    }
    ASSERT_EQ(status, 0);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->ai_family, c.family);
    EXPECT_EQ(found->ai_addrlen, c.length);
    short family;
    // The address family is the first field of both address forms; it is read as a short through
    // memcpy so that no alignment is assumed.
    std::memcpy(&family, found->ai_addr, sizeof family);
    EXPECT_EQ(family, c.family);
    std::size_t offset = c.family == AF_INET ? 4 : 8;
    EXPECT_EQ(std::memcmp(reinterpret_cast<char*>(found->ai_addr) + offset, c.bytes,
                          c.family == AF_INET ? 4 : 16), 0);
    freeaddrinfo(found);
  }
  addrinfo* found = nullptr;
  // Passing any service name is refused with WSAEINVAL, and nothing is returned.
  EXPECT_EQ(getaddrinfo("localhost", "54321", nullptr, &found), WSAEINVAL); // no services
  EXPECT_EQ(found, nullptr);
}

// Start-up is counted: after two starts, one cleanup still leaves sockets available. After the
// last cleanup, `socket` fails with WSANOTINITIALISED, and a further cleanup returns SOCKET_ERROR.
TEST(SocketsStartUp, NoSocketBeforeStartOrAfterTheLastCleanup) {
  EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  WSADATA data;
  ASSERT_EQ(WSAStartup(2, &data), 0);
  ASSERT_EQ(WSAStartup(2, &data), 0);
  EXPECT_EQ(WSACleanup(), 0);
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_NE(s, INVALID_SOCKET);
  closesocket(s);
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
}

TEST(ByteOrder, PortsTravelMostSignificantByteFirst) {
  unsigned short network = htons(54321); // 0xD431
  unsigned char bytes[2];
  // Copying the bytes out shows the in-memory order whatever the host's own byte order.
  std::memcpy(bytes, &network, 2);
  EXPECT_EQ(bytes[0], 0xD4);
  EXPECT_EQ(bytes[1], 0x31);
  EXPECT_EQ(ntohs(network), 54321);
}

} // namespace
