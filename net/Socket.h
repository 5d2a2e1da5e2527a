// TCP stream sockets for the chat connection, over IPv4 and IPv6: Socket
// owns one handle, SocketServer listens on a port (chatPort unless told
// otherwise) and accepts clients, SocketClient resolves a host and connects
// to it.
//
// Set-up failures are raised as exceptions of two kinds: a C string with a
// constant text ("Could not start WSA", "INVALID_SOCKET", "Invalid Socket")
// when the socket itself cannot be set up, and a std::string when the host
// cannot be reached.
//
// Objects are created and destroyed on one thread only (liveSockets has no
// lock); once built, a socket may be used by one reading and one writing
// thread at a time.
#pragma once

#include "platform/Sockets.h"

#include <string>

constexpr unsigned short chatPort = 54321;

// Number of Socket objects whose construction has passed startNetworking.
// The networking layer is started when it goes from 0 to 1 and cleaned up
// when it falls back to 0.
extern int liveSockets;

// Starts the networking layer if no socket is alive, then counts one more
// live socket. Raises "Could not start WSA" (liveSockets unchanged).
void startNetworking();

class Socket {
public:
  // Creates a TCP/IPv4 socket. Raises "Could not start WSA" or
  // "INVALID_SOCKET".
  Socket();
  // Adopts an open handle, such as an accepted connection.
  explicit Socket(platform::SOCKET handle);
  // Closes the handle when the last holder goes, then stops the networking
  // layer when this was the last live socket.
  virtual ~Socket();

  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // Reads one line. Returns the line with its trailing 0x0A; the bytes so
  // far without 0x0A when the peer closed in mid-line; an empty string
  // after an error or when the peer closed before sending anything (the
  // error code is left in WSAGetLastError). No byte but 0x0A
  // is special and there is no time-out. A line that reaches maxLength bytes
  // without its 0x0A is an error too: an empty string, with WSAEMSGSIZE.
  // The socket is read by blocks of what has arrived; bytes past the line
  // wait in the socket object for the next call, so a line costs one recv
  // per block rather than one per byte.
  std::string readLine(std::size_t maxLength = static_cast<std::size_t>(-1));

  // 0 until a constructor has created or adopted one.
  platform::SOCKET handle = 0;

protected:
  // Counts one more live socket, without a handle yet (0): for a derived
  // class that learns the family to use only later. Raises "Could not
  // start WSA".
  struct NoHandleYet {};
  explicit Socket(NoHandleYet);

  // Closes the handle held, if any, and creates a TCP socket of the family
  // (platform::AF_INET or AF_INET6) in its place. False when it cannot be
  // created, the reason left in WSAGetLastError.
  bool openHandle(int family);

private:
  int* refCount = nullptr;
  // Bytes received but not yet returned: those from receivedStart on.
  std::string received;
  std::size_t receivedStart = 0;
};

class SocketServer : public Socket {
public:
  // Binds to the port on every local address and listens with backlog 1:
  // one IPv6 socket that takes IPv4 clients too, or an IPv4 socket alone on
  // a machine without IPv6. Raises "Could not start WSA" or
  // "INVALID_SOCKET" (also when the port is taken by a live server of
  // either family, or when listening fails).
  explicit SocketServer(unsigned short port = chatPort);

  // Waits for one client. Returns the connection, which the caller owns;
  // null when the layer reports WSAEWOULDBLOCK. Raises "Invalid Socket" on
  // any other failure. The listening socket stays open.
  Socket* acceptConnection();

private:
  // A fresh socket of the family for listening; an IPv6 one takes IPv4
  // clients as well. False when it cannot be made.
  bool openListeningHandle(int family);
  // Binds the handle to every local address of the family on the port and
  // listens. Returns 0, or the error code of a failed bind (the handle is
  // then closed). Raises "INVALID_SOCKET" when listening fails every time.
  int bindAndListen(int family, unsigned short port);
};

class SocketClient : public Socket {
public:
  // Resolves host (a name, a dotted IPv4 address, or an IPv6 address bare
  // or in brackets, as "::1" or "[::1]") to its IPv6 and IPv4 addresses and
  // connects to the port at each in turn, in the resolver's order, until
  // one answers. Raises "Could not start WSA" or "INVALID_SOCKET" when a
  // socket cannot be made, and a std::string when the host cannot be
  // resolved or no address of it can be reached.
  explicit SocketClient(const std::string& host, unsigned short port = chatPort);
};
