// Test helper: TCP connections over 127.0.0.1 on ports the system picks,
// made with the platform socket calls (so tests never need port 54321).
#pragma once

#include "platform/Sockets.h"
#include "tests/platform/LoopbackAddress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace loopback {

// Binds s to 127.0.0.1 on the given port (0: any free port); returns the
// platform's bind result.
inline int bindTo(platform::SOCKET s, unsigned short networkOrderPort) {
  platform::sockaddr_in at = address(networkOrderPort);
  return platform::bind(s, reinterpret_cast<const platform::sockaddr*>(&at), sizeof at);
}

inline unsigned short portOf(platform::SOCKET s) {
  platform::sockaddr_in at;
  int length = sizeof at;
  EXPECT_EQ(platform::getsockname(s, reinterpret_cast<platform::sockaddr*>(&at), &length), 0);
  return at.sin_port;
}

inline platform::SOCKET newSocket() {
  platform::SOCKET s = platform::socket(platform::AF_INET, platform::SOCK_STREAM, 0);
  EXPECT_NE(s, platform::INVALID_SOCKET);
  return s;
}

// A listening socket on a free port.
inline platform::SOCKET listener() {
  platform::SOCKET s = newSocket();
  EXPECT_EQ(bindTo(s, 0), 0);
  EXPECT_EQ(platform::listen(s, 1), 0);
  return s;
}

inline platform::SOCKET connectTo(unsigned short networkOrderPort) {
  platform::SOCKET s = newSocket();
  platform::sockaddr_in at = address(networkOrderPort);
  EXPECT_EQ(platform::connect(s, reinterpret_cast<const platform::sockaddr*>(&at), sizeof at), 0);
  return s;
}

// Both ends of one connection. The networking layer must be started.
struct Pair {
  platform::SOCKET near;
  platform::SOCKET far;
};

inline Pair connectedPair() {
  platform::SOCKET listening = listener();
  platform::SOCKET far = connectTo(portOf(listening));
  platform::SOCKET near = platform::accept(listening, nullptr, nullptr);
  EXPECT_NE(near, platform::INVALID_SOCKET);
  platform::closesocket(listening);
  return Pair{near, far};
}

inline void sendAll(platform::SOCKET s, const std::string& bytes) {
  ASSERT_EQ(platform::send(s, bytes.data(), static_cast<int>(bytes.size()), 0),
            static_cast<int>(bytes.size()));
}

} // namespace loopback
