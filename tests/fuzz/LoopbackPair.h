// Connections over 127.0.0.1 for the fuzz targets, made with the platform
// socket calls. One listener serves the whole run, so that thousands of
// short connections a second never run the system out of ports to bind.
#pragma once

#include "net/Socket.h"
#include "platform/CRuntime.h"
#include "platform/Sockets.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/platform/LoopbackAddress.h"

namespace fuzzing {

struct LoopbackPair {
  platform::SOCKET near; // the side under test
  platform::SOCKET far;  // the side the fuzz input plays
};

class Loopback {
public:
  // Starts the networking layer for the whole run (the count it takes is
  // never given back) and listens on a free port.
  Loopback() {
    startNetworking();
    listening = platform::socket(platform::AF_INET, platform::SOCK_STREAM, 0);
    FUZZ_CHECK(listening != platform::INVALID_SOCKET);
    platform::sockaddr_in at = loopback::address(0);
    FUZZ_CHECK(platform::bind(listening, reinterpret_cast<const platform::sockaddr*>(&at), sizeof at) == 0);
    FUZZ_CHECK(platform::listen(listening, 1) == 0);
    int length = sizeof at;
    FUZZ_CHECK(platform::getsockname(listening, reinterpret_cast<platform::sockaddr*>(&at), &length) == 0);
    port = at.sin_port;
  }

  // Every connection leaves a port in TIME_WAIT for a while; at ten
  // thousand connections a second a connect can find none free for a
  // moment, so a failed one is tried again from a fresh socket.
  LoopbackPair connectedPair() {
    const platform::sockaddr_in at = loopback::address(port);
    for (int attempt = 1;; ++attempt) {
      platform::SOCKET far = platform::socket(platform::AF_INET, platform::SOCK_STREAM, 0);
      FUZZ_CHECK(far != platform::INVALID_SOCKET);
      if (platform::connect(far, reinterpret_cast<const platform::sockaddr*>(&at), sizeof at) == 0) {
        platform::SOCKET near = platform::accept(listening, nullptr, nullptr);
        FUZZ_CHECK(near != platform::INVALID_SOCKET);
        return LoopbackPair{near, far};
      }
      std::fprintf(stderr, "connect failed: %d\n", platform::WSAGetLastError());
      platform::closesocket(far);
      FUZZ_CHECK(attempt < 1000); // ten seconds without a free port
      platform::Sleep(10);
    }
  }

private:
  platform::SOCKET listening;
  unsigned short port;
};

} // namespace fuzzing
