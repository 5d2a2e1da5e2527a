// The server on both families and the client's resolution, on ports the
// system picks (never the chat port, so these run beside other tests).
#include "net/Socket.h"
#include "tests/net/Raised.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

unsigned short portOf(platform::SOCKET s) {
  platform::sockaddr_storage own;
  int length = sizeof own;
  EXPECT_EQ(platform::getsockname(s, reinterpret_cast<platform::sockaddr*>(&own), &length), 0);
  platform::sockaddr_in in; // sin_port and sin6_port share their offset
  std::memcpy(&in, &own, sizeof in);
  return platform::ntohs(in.sin_port);
}

// The networking layer started for the test's platform calls.
class Networking : public ::testing::Test {
protected:
  void SetUp() override { startNetworking(); }
  void TearDown() override {
    if (--liveSockets == 0) platform::WSACleanup();
  }

  static bool hasIPv6Loopback() {
    platform::SOCKET probe = listenerOn("::1", 0);
    if (probe == platform::INVALID_SOCKET) return false;
    platform::closesocket(probe);
    return true;
  }

  // A plain listening socket of another program on the numeric address.
  static platform::SOCKET listenerOn(const char* address, unsigned short port) {
    platform::addrinfo* found = nullptr;
    if (platform::getaddrinfo(address, nullptr, nullptr, &found) != 0) return platform::INVALID_SOCKET;
    platform::SOCKET s = platform::socket(found->ai_family, platform::SOCK_STREAM, 0);
    platform::sockaddr_storage at{};
    std::memcpy(&at, found->ai_addr, found->ai_addrlen);
    unsigned short networkOrder = platform::htons(port);
    std::memcpy(reinterpret_cast<char*>(&at) + 2, &networkOrder, 2);
    int length = static_cast<int>(found->ai_addrlen);
    platform::freeaddrinfo(found);
    if (s == platform::INVALID_SOCKET ||
        platform::bind(s, reinterpret_cast<platform::sockaddr*>(&at), length) != 0 ||
        platform::listen(s, 1) != 0) {
      platform::closesocket(s);
      return platform::INVALID_SOCKET;
    }
    return s;
  }
};

TEST_F(Networking, OneServerTakesClientsOfEitherFamily) {
  SocketServer server(0); // port 0: the system picks one
  unsigned short port = portOf(server.handle);
  std::vector<std::string> hosts = {"127.0.0.1", "localhost"};
  if (hasIPv6Loopback()) hosts.insert(hosts.end(), {"::1", "[::1]"});
  for (const std::string& host : hosts) {
    SocketClient client(host, port);
    std::unique_ptr<Socket> accepted(server.acceptConnection());
    ASSERT_NE(accepted, nullptr) << host;
    ASSERT_EQ(platform::send(client.handle, "6 \n", 3, 0), 3);
    EXPECT_EQ(accepted->readLine(), "6 \n") << host;
  }
}

TEST_F(Networking, APortHeldOnEitherFamilyCannotBeTaken) {
  std::vector<const char*> holders = {"0.0.0.0", "127.0.0.1"};
  if (hasIPv6Loopback()) holders.insert(holders.end(), {"::", "::1"});
  for (const char* address : holders) {
    platform::SOCKET holder = listenerOn(address, 0);
    ASSERT_NE(holder, platform::INVALID_SOCKET) << address;
    unsigned short port = portOf(holder);
    EXPECT_EQ(raised([port] { SocketServer server(port); }), "INVALID_SOCKET") << address;
    platform::closesocket(holder);
  }
}

TEST_F(Networking, TheClientTriesEachAddressOfTheName) {
  // The resolver's first address may be one nobody listens on: a name with
  // addresses of both families reaches an IPv4-only server all the same.
  platform::addrinfo* found = nullptr;
  ASSERT_EQ(platform::getaddrinfo("localhost", nullptr, nullptr, &found), 0);
  bool bothFamilies = false;
  for (platform::addrinfo* at = found; at != nullptr; at = at->ai_next)
    bothFamilies |= at->ai_family != found->ai_family;
  platform::freeaddrinfo(found);
  if (!bothFamilies) GTEST_SKIP() << "localhost resolves to one family only here";
  for (const char* address : {"127.0.0.1", "::1"}) {
    platform::SOCKET listener = listenerOn(address, 0);
    ASSERT_NE(listener, platform::INVALID_SOCKET) << address;
    EXPECT_EQ(raised([&] { SocketClient client("localhost", portOf(listener)); }), "") << address;
    platform::closesocket(listener);
  }
}

TEST_F(Networking, AClientNobodyAnswersRaisesAString) {
  platform::SOCKET held = listenerOn("127.0.0.1", 0); // a port that is surely not listened on
  unsigned short port = portOf(held);
  platform::closesocket(held);
  std::vector<std::string> hosts = {"127.0.0.1", "[127.0.0.1", "no-such-host.invalid", "[]"};
  if (hasIPv6Loopback()) hosts.push_back("[::1]");
  for (const std::string& host : hosts)
    EXPECT_EQ(raised([&] { SocketClient client(host, port); }), "string") << host;
}

} // namespace
