#include "net/Socket.h"

#include "platform/CRuntime.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

int liveSockets = 0;

namespace {

constexpr unsigned short socketsVersion = 2; // version 2.0
constexpr int listenBacklog = 1;
constexpr int listenAttempts = 10;
constexpr unsigned maxRetryPauseMilliseconds = 20;
constexpr char lineFeed = 0x0A;
// What one recv may take: many short lines, or a good piece of a long one.
constexpr std::size_t readBlockBytes = 16 * 1024;

// An address to bind or connect to, in the platform's form.
struct Endpoint {
  platform::sockaddr_storage storage;
  int length;

  const platform::sockaddr* address() const {
    return reinterpret_cast<const platform::sockaddr*>(&storage);
  }
};

// Every local address of the family (0.0.0.0 or ::) on the port.
Endpoint anyAddress(int family, unsigned short port) {
  Endpoint at{};
  if (family == platform::AF_INET6) {
    platform::sockaddr_in6 address{};
    address.sin6_family = static_cast<short>(platform::AF_INET6);
    address.sin6_port = platform::htons(port);
    std::memcpy(&at.storage, &address, sizeof address);
    at.length = sizeof address;
  } else {
    platform::sockaddr_in address{};
    address.sin_family = static_cast<short>(platform::AF_INET);
    address.sin_port = platform::htons(port);
    address.sin_addr.s_addr = platform::INADDR_ANY;
    std::memcpy(&at.storage, &address, sizeof address);
    at.length = sizeof address;
  }
  return at;
}

// A resolved address with the port set.
Endpoint resolvedAddress(const platform::addrinfo& entry, unsigned short port) {
  Endpoint at{};
  at.length = static_cast<int>(std::min(entry.ai_addrlen, sizeof at.storage));
  std::memcpy(&at.storage, entry.ai_addr, static_cast<std::size_t>(at.length));
  unsigned short networkOrderPort = platform::htons(port);
  // sin_port and sin6_port both follow the 2-byte family.
  static_assert(offsetof(platform::sockaddr_in, sin_port) == offsetof(platform::sockaddr_in6, sin6_port));
  std::memcpy(reinterpret_cast<char*>(&at.storage) + offsetof(platform::sockaddr_in, sin_port),
              &networkOrderPort, sizeof networkOrderPort);
  return at;
}

// Bind errors that say this machine has no IPv6, rather than that the port
// is taken: the server then listens on IPv4 alone.
bool meansNoIPv6(int code) {
  return code == platform::WSAEAFNOSUPPORT || code == platform::WSAEADDRNOTAVAIL;
}

// "host" for "[host]": an IPv6 address is often written in brackets.
std::string withoutBrackets(const std::string& host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    return host.substr(1, host.size() - 2);
  return host;
}

// Releases a getaddrinfo list however the constructor leaves.
class ResolvedList {
public:
  ~ResolvedList() { platform::freeaddrinfo(first); }
  platform::addrinfo* first = nullptr;
};

// Counts one live socket in the networking layer for its scope unless
// handed over, so a constructor that raises leaves the count as it found it.
class NetworkingClaim {
public:
  NetworkingClaim() { startNetworking(); }
  ~NetworkingClaim() {
    if (held && --liveSockets == 0) platform::WSACleanup();
  }
  void handOver() { held = false; }

private:
  bool held = true;
};

} // namespace

void startNetworking() {
  if (liveSockets == 0) {
    platform::WSADATA data;
    if (platform::WSAStartup(socketsVersion, &data) != 0) throw "Could not start WSA";
  }
  ++liveSockets;
}

Socket::Socket() {
  NetworkingClaim claim;
  handle = platform::socket(platform::AF_INET, platform::SOCK_STREAM, 0);
  if (handle == platform::INVALID_SOCKET) throw "INVALID_SOCKET";
  refCount = new int(1);
  claim.handOver(); // the object now holds the count
}

Socket::Socket(NoHandleYet) {
  startNetworking();
  refCount = new int(1);
}

bool Socket::openHandle(int family) {
  if (handle != 0) platform::closesocket(handle);
  handle = platform::socket(family, platform::SOCK_STREAM, 0);
  if (handle != platform::INVALID_SOCKET) return true;
  handle = 0;
  return false;
}

Socket::Socket(platform::SOCKET adopted) : handle(adopted) {
  startNetworking();
  refCount = new int(1);
}

Socket::~Socket() {
  if (--*refCount == 0) {
    platform::closesocket(handle);
    delete refCount;
  }
  if (--liveSockets == 0) platform::WSACleanup();
}

std::string Socket::readLine(std::size_t maxLength) {
  std::size_t scanned = receivedStart; // no 0x0A before this
  for (;;) {
    const std::size_t lineFeedAt = received.find(lineFeed, scanned);
    const std::size_t available = received.size() - receivedStart;
    if (lineFeedAt != std::string::npos && lineFeedAt - receivedStart < maxLength) {
      std::string line = received.substr(receivedStart, lineFeedAt + 1 - receivedStart);
      receivedStart = lineFeedAt + 1;
      platform::WSASetLastError(0); // a line from the block already read
      return line;
    }
    if (available >= maxLength) {
      received.clear();
      receivedStart = 0;
      platform::WSASetLastError(platform::WSAEMSGSIZE);
      return std::string();
    }
    // What is left is the start of a line: move it to the front before the
    // next block, so the buffer never holds more than one line and a block.
    received.erase(0, receivedStart);
    receivedStart = 0;
    scanned = received.size();
    char block[readBlockBytes];
    const int got = platform::recv(handle, block, static_cast<int>(sizeof block), 0);
    if (got == platform::SOCKET_ERROR) {
      received.clear();
      return std::string();
    }
    if (got == 0) {
      std::string line;
      line.swap(received); // the peer closed in mid-line, or with nothing left
      return line;
    }
    received.append(block, static_cast<std::size_t>(got));
  }
}

// One IPv6 socket serves both families, so there is still one listening
// handle and exactly one client is accepted. Where the machine has no IPv6
// the IPv4 socket alone listens; a port taken by a live listener of either
// family fails at once.
SocketServer::SocketServer(unsigned short port) : Socket(NoHandleYet{}) {
  if (openListeningHandle(platform::AF_INET6)) {
    int failure = bindAndListen(platform::AF_INET6, port);
    if (failure == 0) return;
    if (!meansNoIPv6(failure)) throw "INVALID_SOCKET";
  }
  if (!openListeningHandle(platform::AF_INET) || bindAndListen(platform::AF_INET, port) != 0)
    throw "INVALID_SOCKET";
}

bool SocketServer::openListeningHandle(int family) {
  if (!openHandle(family)) return false;
  return family != platform::AF_INET6 || platform::acceptBothFamilies(handle) == 0;
}

// Two servers started at the same instant can both bind (neither listens
// yet), and then neither may listen. Each gives the port up and tries again
// after a short random pause, from a fresh socket: the first to get through
// bind and listen keeps the port, and the other then fails at bind, as a
// server started later would.
int SocketServer::bindAndListen(int family, unsigned short port) {
  const Endpoint any = anyAddress(family, port);
  for (int attempt = 1;; ++attempt) {
    if (platform::bind(handle, any.address(), any.length) == platform::SOCKET_ERROR) {
      int failure = platform::WSAGetLastError();
      platform::closesocket(handle);
      return failure;
    }
    if (platform::listen(handle, listenBacklog) == 0) return 0;
    platform::closesocket(handle);
    if (attempt == listenAttempts) throw "INVALID_SOCKET";
    platform::Sleep(1 + static_cast<unsigned>(platform::rand()) % maxRetryPauseMilliseconds);
    if (!openListeningHandle(family)) throw "INVALID_SOCKET";
  }
}

Socket* SocketServer::acceptConnection() {
  platform::SOCKET accepted = platform::accept(handle, nullptr, nullptr);
  if (accepted == platform::INVALID_SOCKET) {
    if (platform::WSAGetLastError() == platform::WSAEWOULDBLOCK) return nullptr;
    throw "Invalid Socket";
  }
  return new Socket(accepted);
}

// Each address gets a fresh socket of its family; a refused or unreachable
// address passes the turn to the next.
SocketClient::SocketClient(const std::string& host, unsigned short port) : Socket(NoHandleYet{}) {
  // A name with a NUL byte in it (a key typed at the address prompt) names
  // no host; passed on, it would be cut short at the NUL and could name
  // another host than the one shown.
  if (host.find('\0') != std::string::npos) throw std::string(std::strerror(EHOSTUNREACH));
  platform::addrinfo hints{};
  hints.ai_family = platform::AF_UNSPEC;
  hints.ai_socktype = platform::SOCK_STREAM;
  ResolvedList found;
  if (platform::getaddrinfo(withoutBrackets(host).c_str(), nullptr, &hints, &found.first) != 0)
    throw std::string(std::strerror(EHOSTUNREACH));
  int failure = 0;
  for (const platform::addrinfo* entry = found.first; entry != nullptr; entry = entry->ai_next) {
    if (!openHandle(entry->ai_family)) {
      failure = platform::WSAGetLastError();
      if (failure == platform::WSAEAFNOSUPPORT) continue; // no IPv6 here: the next address
      throw "INVALID_SOCKET";
    }
    Endpoint at = resolvedAddress(*entry, port);
    if (platform::connect(handle, at.address(), at.length) == 0) return;
    failure = platform::WSAGetLastError();
  }
  throw std::string(std::strerror(failure));
}
