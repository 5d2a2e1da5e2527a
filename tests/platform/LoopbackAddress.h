// The address 127.0.0.1 on a port, for tests and benchmarks that make
// loopback connections with the platform socket calls.
#pragma once

#include "platform/Sockets.h"

#include <cstring>

namespace loopback {

inline platform::sockaddr_in address(unsigned short networkOrderPort) {
  platform::sockaddr_in at;
  std::memset(&at, 0, sizeof at);
  at.sin_family = platform::AF_INET;
  at.sin_port = networkOrderPort;
  const unsigned char localhost[4] = {127, 0, 0, 1};
  std::memcpy(&at.sin_addr.s_addr, localhost, 4);
  return at;
}

} // namespace loopback
