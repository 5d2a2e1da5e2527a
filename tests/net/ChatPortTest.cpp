// Tests that use the chat port itself (run one at a time: RESOURCE_LOCK).
#include "net/Socket.h"
#include "tests/net/Raised.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

TEST(ChatPort, ClientsReachTheServerByNameAndByAddress) {
  SocketServer server;
  for (const char* host : {"localhost", "127.0.0.1"}) {
    SocketClient client(host);
    std::unique_ptr<Socket> accepted(server.acceptConnection());
    ASSERT_NE(accepted, nullptr) << host;
    const char line[] = "6 \n";
    ASSERT_EQ(platform::send(client.handle, line, 3, 0), 3);
    EXPECT_EQ(accepted->readLine(), line) << host;
  }
  EXPECT_EQ(liveSockets, 1);
}

TEST(ChatPort, ASecondServerBesideALiveOneFailsInBind) {
  SocketServer first;
  EXPECT_EQ(raised([] { SocketServer second; }), "INVALID_SOCKET");
  EXPECT_EQ(liveSockets, 1); // the failed one released its count
}

TEST(ChatPort, AServerStartedRightAfterASessionBindsAtOnce) {
  {
    SocketServer server;
    SocketClient client("localhost");
    std::unique_ptr<Socket> accepted(server.acceptConnection());
    ASSERT_NE(accepted, nullptr);
    ASSERT_EQ(platform::send(accepted->handle, "1 \n", 3, 0), 3);
    EXPECT_EQ(client.readLine(), "1 \n");
  } // the server side closes first, so its end lingers in TIME_WAIT
  EXPECT_EQ(raised([] { SocketServer again; }), "");
}

TEST(ChatPort, AClientWithoutServerRaisesAString) {
  EXPECT_EQ(raised([] { SocketClient client("127.0.0.1"); }), "string");
  EXPECT_EQ(liveSockets, 0);
}

TEST(ChatPort, AClientWithAnUnknownHostRaisesAString) {
  SocketServer server; // a host cut short at a NUL byte would reach it
  for (const std::string& host : {std::string(""), std::string("localhost\0x", 11)}) {
    EXPECT_EQ(raised([&] { SocketClient client(host); }), "string") << host.size() << " bytes";
  }
}

} // namespace
