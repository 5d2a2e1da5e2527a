#include "net/Socket.h"

#include "platform/CRuntime.h"

#include <cerrno>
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

platform::sockaddr_in chatAddress(std::uint32_t networkOrderAddress) {
  platform::sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = platform::AF_INET;
  address.sin_port = platform::htons(chatPort);
  address.sin_addr.s_addr = networkOrderAddress;
  return address;
}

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

// Two servers started at the same instant can both bind (neither listens
// yet), and then neither may listen. Each gives the port up and tries again
// after a short random pause, from a fresh socket: the first to get through
// bind and listen keeps the port, and the other then fails at bind, as a
// server started later would.
SocketServer::SocketServer() {
  platform::sockaddr_in address = chatAddress(platform::INADDR_ANY);
  for (int attempt = 1;; ++attempt) {
    if (platform::bind(handle, reinterpret_cast<const platform::sockaddr*>(&address),
                       sizeof address) == platform::SOCKET_ERROR) {
      platform::closesocket(handle);
      throw "INVALID_SOCKET";
    }
    if (platform::listen(handle, listenBacklog) == 0) return;
    platform::closesocket(handle);
    if (attempt == listenAttempts) throw "INVALID_SOCKET";
    platform::Sleep(1 + static_cast<unsigned>(platform::rand()) % maxRetryPauseMilliseconds);
    handle = platform::socket(platform::AF_INET, platform::SOCK_STREAM, 0);
    if (handle == platform::INVALID_SOCKET) throw "INVALID_SOCKET";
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

SocketClient::SocketClient(const std::string& host) {
  // A name with a NUL byte in it (a key typed at the address prompt) names
  // no host; passed on, it would be cut short at the NUL and could name
  // another host than the one shown.
  if (host.find('\0') != std::string::npos) throw std::string(std::strerror(EHOSTUNREACH));
  platform::hostent* entry = platform::gethostbyname(host.c_str());
  if (entry == nullptr) throw std::string(std::strerror(errno));
  std::uint32_t hostAddress;
  std::memcpy(&hostAddress, entry->h_addr_list[0], sizeof hostAddress);
  platform::sockaddr_in address = chatAddress(hostAddress);
  if (platform::connect(handle, reinterpret_cast<const platform::sockaddr*>(&address),
                        sizeof address) != 0)
    throw std::string(std::strerror(platform::WSAGetLastError()));
}
