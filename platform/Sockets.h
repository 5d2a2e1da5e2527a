// Stand-ins for the Windows Sockets calls the network code is written
// against: the same names, argument shapes, results and error codes, over
// Linux sockets underneath.
//
// Every call sets the calling thread's last error (WSAGetLastError): 0 when
// it succeeds, otherwise the Windows Sockets code for what went wrong.
//
// Handles are never reused. A SOCKET is a number handed out by this layer,
// not the kernel's descriptor, and a closed number stays dead for the life
// of the process. A descriptor freed by one close can be handed to the very
// next socket the kernel opens, so a thread still holding the old number
// (a receiving thread racing a close) could otherwise read another
// connection's data. Here a call on a closed number fails with
// WSAENOTSOCK, and the descriptor itself is only released once no call on
// it is still running.
//
// Include this header before any system socket header in a platform source:
// AF_INET, AF_INET6, AF_UNSPEC, SOCK_STREAM and INADDR_ANY are macros there
// and are declared here only when those macros do not exist yet.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

using SOCKET = std::uintptr_t;
constexpr SOCKET INVALID_SOCKET = ~SOCKET(0);
constexpr int SOCKET_ERROR = -1;

#ifndef AF_INET
constexpr int AF_INET = 2;
#endif
#ifndef AF_INET6
constexpr int AF_INET6 = 23; // the target's value
#endif
#ifndef AF_UNSPEC
constexpr int AF_UNSPEC = 0;
#endif
#ifndef SOCK_STREAM
constexpr int SOCK_STREAM = 1;
#endif
#ifndef INADDR_ANY
constexpr std::uint32_t INADDR_ANY = 0;
#endif

// Windows Sockets error codes reported by WSAGetLastError.
constexpr int WSAEINTR = 10004;            // a blocking call was cancelled by closesocket
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;         // not a socket, or a socket already closed
constexpr int WSAEDESTADDRREQ = 10039;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEPROTOTYPE = 10041;
constexpr int WSAENOPROTOOPT = 10042;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAESOCKTNOSUPPORT = 10044;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEPFNOSUPPORT = 10046;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENETRESET = 10052;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTDOWN = 10064;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSASYSCALLFAILURE = 10107;   // any failure without a closer code
constexpr int WSAHOST_NOT_FOUND = 11001;

struct WSADATA {
  unsigned short wVersion;
  unsigned short wHighVersion;
  char szDescription[257];
  char szSystemStatus[129];
};

// s_addr is in network byte order.
struct in_addr {
  std::uint32_t s_addr;
};

struct sockaddr {
  unsigned short sa_family;
  char sa_data[14];
};

// 16 bytes, as on the target; sin_port and sin_addr in network byte order.
struct sockaddr_in {
  short sin_family;
  unsigned short sin_port;
  in_addr sin_addr;
  char sin_zero[8];
};

// 16 bytes in network order. (The target names the field through a macro,
// s6_addr, which would clash with the system header's.)
struct in6_addr {
  unsigned char Byte[16];
};

// 28 bytes, as on the target; sin6_port in network byte order.
struct sockaddr_in6 {
  short sin6_family;
  unsigned short sin6_port;
  std::uint32_t sin6_flowinfo;
  in6_addr sin6_addr;
  std::uint32_t sin6_scope_id;
};

// Room for either address form, as the target's SOCKADDR_STORAGE.
struct sockaddr_storage {
  short ss_family;
  char ss_pad[126];
};

// One resolved address of getaddrinfo; ai_addr points at a sockaddr_in or a
// sockaddr_in6 in the target's form, ai_addrlen bytes long.
struct addrinfo {
  int ai_flags;
  int ai_family;
  int ai_socktype;
  int ai_protocol;
  std::size_t ai_addrlen;
  char* ai_canonname;
  sockaddr* ai_addr;
  addrinfo* ai_next;
};

// Starts the layer. Returns 0 and fills data (when not null). Calls are
// counted: the layer stays started until as many WSACleanup calls follow.
int WSAStartup(unsigned short versionRequested, WSADATA* data);
// Returns 0, or SOCKET_ERROR with WSANOTINITIALISED when not started.
int WSACleanup();

// The calling thread's last error: 0 after a call that succeeded.
int WSAGetLastError();
void WSASetLastError(int code);

// AF_INET or AF_INET6 with SOCK_STREAM (TCP). Fails with WSANOTINITIALISED
// while the layer is not started, and with WSAEAFNOSUPPORT for AF_INET6 on
// a machine without IPv6.
SOCKET socket(int family, int type, int protocol);

// Lets an AF_INET6 socket bound to the unspecified address (::) take IPv4
// connections too, whatever the system's default; on the target,
// setsockopt(IPPROTO_IPV6, IPV6_V6ONLY, 0). Call it before bind.
int acceptBothFamilies(SOCKET s);

// bind, connect, accept and getsockname take and give addresses in the
// target's form, sockaddr_in for AF_INET and sockaddr_in6 for AF_INET6; the
// length must hold the whole form.
//
// Sets SO_REUSEADDR before binding: a server started again right after a
// session binds at once although the old connection lingers in TIME_WAIT,
// while a second server beside a live listener still fails with
// WSAEADDRINUSE.
int bind(SOCKET s, const sockaddr* address, int length);
int listen(SOCKET s, int backlog);
// address and length may both be null.
SOCKET accept(SOCKET s, sockaddr* address, int* length);
int connect(SOCKET s, const sockaddr* address, int length);
int getsockname(SOCKET s, sockaddr* address, int* length);

// Blocking; returns the byte count or SOCKET_ERROR. send writes all bytes
// unless the connection fails and never raises SIGPIPE; recv returns 0 when
// the peer has closed the connection.
int send(SOCKET s, const char* bytes, int length, int flags);
int recv(SOCKET s, char* bytes, int length, int flags);

// Shuts the connection down and invalidates the handle. A recv, send or
// accept blocked on the same handle in another thread returns at once with
// SOCKET_ERROR and WSAEINTR. Closing an unknown or already closed handle
// fails with WSAENOTSOCK and has no other effect.
int closesocket(SOCKET s);

// Resolves a host name or a numeric address of either family for a TCP
// connection, as the target's getaddrinfo: hints may ask for AF_INET,
// AF_INET6 or AF_UNSPEC (both; the system's order of preference is kept);
// service must be null (the caller sets the port). Returns 0 and a list to
// be released with freeaddrinfo, or a Windows Sockets code
// (WSAHOST_NOT_FOUND when the name has no address) with *result null.
int getaddrinfo(const char* name, const char* service, const addrinfo* hints, addrinfo** result);
void freeaddrinfo(addrinfo* list);

// Byte order conversion for 16-bit values (the parentheses keep the system
// headers' macros of the same names from expanding here).
unsigned short(htons)(unsigned short value);
unsigned short(ntohs)(unsigned short value);

// The Windows Sockets code for an errno value: 0 for 0, the matching code
// where one exists, WSASYSCALLFAILURE otherwise.
int winsockErrorFromErrno(int errnoValue);

} // namespace platform
