#include "platform/Sockets.h"

namespace {
// Captured before the system headers turn these names into macros.
constexpr int windowsFamilyInet = platform::AF_INET;
constexpr int windowsFamilyInet6 = platform::AF_INET6;
constexpr int windowsTypeStream = platform::SOCK_STREAM;
} // namespace

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace platform {
namespace {

thread_local int lastError = 0;

std::atomic<int> startCount{0};

// One open socket. `users` counts the calls running on its descriptor;
// `closed` is set by closesocket. The descriptor is closed by whichever
// comes last, closesocket or the last running call, so a number handed to a
// new socket by the kernel is never reached through a stale handle.
struct OpenSocket {
  int descriptor;
  int users;
  bool closed;
};

std::mutex tableLock;
std::unordered_map<SOCKET, OpenSocket> openSockets;
SOCKET nextHandle = 1; // 0 means "no socket yet" to the callers

int fail(int code) {
  lastError = code;
  return SOCKET_ERROR;
}

int succeed(int result) {
  lastError = 0;
  return result;
}

SOCKET registerDescriptor(int descriptor) {
  std::lock_guard<std::mutex> guard(tableLock);
  SOCKET handle = nextHandle++;
  openSockets[handle] = OpenSocket{descriptor, 0, false};
  return handle;
}

// Marks a call as running on the handle's descriptor. False when the handle
// is unknown or closed (the last error is then WSAENOTSOCK).
bool beginCall(SOCKET handle, int& descriptor) {
  std::lock_guard<std::mutex> guard(tableLock);
  auto found = openSockets.find(handle);
  if (found == openSockets.end() || found->second.closed) {
    lastError = WSAENOTSOCK;
    return false;
  }
  ++found->second.users;
  descriptor = found->second.descriptor;
  return true;
}

// Ends a call begun with beginCall. Returns true when the handle was closed
// while the call ran, so the call reports WSAEINTR as on the target.
bool endCall(SOCKET handle) {
  std::lock_guard<std::mutex> guard(tableLock);
  auto found = openSockets.find(handle);
  OpenSocket& open = found->second;
  --open.users;
  bool closedMeanwhile = open.closed;
  if (open.closed && open.users == 0) {
    ::close(open.descriptor);
    openSockets.erase(found);
  }
  return closedMeanwhile;
}

// Runs one system call on the handle's descriptor with the bookkeeping
// above. `call` returns the system result (-1 with errno on failure).
template <typename Call>
long runCall(SOCKET handle, Call call) {
  int descriptor = -1;
  if (!beginCall(handle, descriptor)) return SOCKET_ERROR;
  long result = call(descriptor);
  int savedErrno = errno;
  if (endCall(handle)) {
    if (result > 0) return succeed(static_cast<int>(result)); // finished before the close
    return fail(WSAEINTR);
  }
  if (result < 0) return fail(winsockErrorFromErrno(savedErrno));
  lastError = 0;
  return result;
}

// An address in the callers' form converted to the system's; false when its
// family is neither IPv4 nor IPv6 or `length` cannot hold its whole form.
bool toSystemAddress(const sockaddr* address, int length, ::sockaddr_storage& out,
                     socklen_t& outLength) {
  short family = 0;
  if (address == nullptr || length < static_cast<int>(sizeof family)) return false;
  std::memcpy(&family, address, sizeof family);
  std::memset(&out, 0, sizeof out);
  if (family == windowsFamilyInet && length >= static_cast<int>(sizeof(sockaddr_in))) {
    sockaddr_in in;
    std::memcpy(&in, address, sizeof in);
    ::sockaddr_in system{};
    system.sin_family = AF_INET;
    system.sin_port = in.sin_port;
    system.sin_addr.s_addr = in.sin_addr.s_addr;
    std::memcpy(&out, &system, sizeof system);
    outLength = sizeof system;
    return true;
  }
  if (family == windowsFamilyInet6 && length >= static_cast<int>(sizeof(sockaddr_in6))) {
    sockaddr_in6 in;
    std::memcpy(&in, address, sizeof in);
    ::sockaddr_in6 system{};
    system.sin6_family = AF_INET6;
    system.sin6_port = in.sin6_port;
    system.sin6_flowinfo = in.sin6_flowinfo;
    std::memcpy(system.sin6_addr.s6_addr, in.sin6_addr.Byte, sizeof in.sin6_addr.Byte);
    system.sin6_scope_id = in.sin6_scope_id;
    std::memcpy(&out, &system, sizeof system);
    outLength = sizeof system;
    return true;
  }
  return false;
}

// Writes a system address in the callers' form when `*length` has room for
// it and sets `*length` to its size; false, with nothing written, otherwise.
bool toCallerAddress(const ::sockaddr_storage& system, sockaddr* address, int* length) {
  if (system.ss_family == AF_INET6) {
    if (*length < static_cast<int>(sizeof(sockaddr_in6))) return false;
    ::sockaddr_in6 in;
    std::memcpy(&in, &system, sizeof in);
    sockaddr_in6 out{};
    out.sin6_family = static_cast<short>(windowsFamilyInet6);
    out.sin6_port = in.sin6_port;
    out.sin6_flowinfo = in.sin6_flowinfo;
    std::memcpy(out.sin6_addr.Byte, in.sin6_addr.s6_addr, sizeof out.sin6_addr.Byte);
    out.sin6_scope_id = in.sin6_scope_id;
    std::memcpy(address, &out, sizeof out);
    *length = sizeof out;
    return true;
  }
  if (*length < static_cast<int>(sizeof(sockaddr_in))) return false;
  ::sockaddr_in in;
  std::memcpy(&in, &system, sizeof in);
  sockaddr_in out{};
  out.sin_family = static_cast<short>(windowsFamilyInet);
  out.sin_port = in.sin_port;
  out.sin_addr.s_addr = in.sin_addr.s_addr;
  std::memcpy(address, &out, sizeof out);
  *length = sizeof out;
  return true;
}

} // namespace

int winsockErrorFromErrno(int errnoValue) {
  switch (errnoValue) {
  case 0: return 0;
  case EINTR: return WSAEINTR;
  case EACCES: case EPERM: return WSAEACCES;
  case EFAULT: return WSAEFAULT;
  case EINVAL: return WSAEINVAL;
  case EMFILE: case ENFILE: return WSAEMFILE;
  case EAGAIN: return WSAEWOULDBLOCK; // EWOULDBLOCK has the same value on Linux
  case EINPROGRESS: return WSAEINPROGRESS;
  case EALREADY: return WSAEALREADY;
  case ENOTSOCK: case EBADF: return WSAENOTSOCK;
  case EDESTADDRREQ: return WSAEDESTADDRREQ;
  case EMSGSIZE: return WSAEMSGSIZE;
  case EPROTOTYPE: return WSAEPROTOTYPE;
  case ENOPROTOOPT: return WSAENOPROTOOPT;
  case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
  case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
  case EOPNOTSUPP: return WSAEOPNOTSUPP;
  case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
  case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
  case EADDRINUSE: return WSAEADDRINUSE;
  case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
  case ENETDOWN: return WSAENETDOWN;
  case ENETUNREACH: return WSAENETUNREACH;
  case ENETRESET: return WSAENETRESET;
  case ECONNABORTED: return WSAECONNABORTED;
  case ECONNRESET: return WSAECONNRESET;
  case ENOBUFS: case ENOMEM: return WSAENOBUFS;
  case EISCONN: return WSAEISCONN;
  case ENOTCONN: return WSAENOTCONN;
  case EPIPE: case ESHUTDOWN: return WSAESHUTDOWN; // writing after the connection was shut down
  case ETIMEDOUT: return WSAETIMEDOUT;
  case ECONNREFUSED: return WSAECONNREFUSED;
  case EHOSTDOWN: return WSAEHOSTDOWN;
  case EHOSTUNREACH: return WSAEHOSTUNREACH;
  default: return WSASYSCALLFAILURE;
  }
}

int WSAStartup(unsigned short versionRequested, WSADATA* data) {
  if (data != nullptr) {
    std::memset(data, 0, sizeof *data);
    data->wVersion = versionRequested;
    data->wHighVersion = 0x0202;
    std::strcpy(data->szDescription, "sockets");
    std::strcpy(data->szSystemStatus, "Running");
  }
  startCount.fetch_add(1);
  return succeed(0);
}

int WSACleanup() {
  int count = startCount.load();
  while (count > 0 && !startCount.compare_exchange_weak(count, count - 1)) {
  }
  if (count <= 0) return fail(WSANOTINITIALISED);
  return succeed(0);
}

int WSAGetLastError() { return lastError; }

void WSASetLastError(int code) { lastError = code; }

// Every write goes out at once. The chat writes each message on its own, a
// sealed line as several short writes in a row; with Nagle's algorithm the
// second of them would wait for the peer's acknowledgement of the first,
// which the peer delays by some 40 ms when it has nothing to send back.
static void sendPromptly(int descriptor) {
  int on = 1;
  ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

SOCKET socket(int family, int type, int protocol) {
  if (startCount.load() <= 0) {
    lastError = WSANOTINITIALISED;
    return INVALID_SOCKET;
  }
  if (family != windowsFamilyInet && family != windowsFamilyInet6) {
    lastError = WSAEAFNOSUPPORT;
    return INVALID_SOCKET;
  }
  if (type != windowsTypeStream) {
    lastError = WSAESOCKTNOSUPPORT;
    return INVALID_SOCKET;
  }
  int systemFamily = family == windowsFamilyInet6 ? AF_INET6 : AF_INET;
  int descriptor = ::socket(systemFamily, ::SOCK_STREAM | ::SOCK_CLOEXEC, protocol);
  if (descriptor < 0) {
    lastError = winsockErrorFromErrno(errno);
    return INVALID_SOCKET;
  }
  sendPromptly(descriptor);
  lastError = 0;
  return registerDescriptor(descriptor);
}

int acceptBothFamilies(SOCKET s) {
  return static_cast<int>(runCall(s, [&](int descriptor) -> long {
    int off = 0;
    return ::setsockopt(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  }));
}

int bind(SOCKET s, const sockaddr* address, int length) {
  ::sockaddr_storage systemAddress;
  socklen_t systemLength = 0;
  if (!toSystemAddress(address, length, systemAddress, systemLength)) return fail(WSAEFAULT);
  return static_cast<int>(runCall(s, [&](int descriptor) -> long {
    int on = 1;
    ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    return ::bind(descriptor, reinterpret_cast<const ::sockaddr*>(&systemAddress), systemLength);
  }));
}

int listen(SOCKET s, int backlog) {
  return static_cast<int>(
      runCall(s, [&](int descriptor) -> long { return ::listen(descriptor, backlog); }));
}

SOCKET accept(SOCKET s, sockaddr* address, int* length) {
  ::sockaddr_storage peer{};
  socklen_t peerLength = sizeof peer;
  long accepted = runCall(s, [&](int descriptor) -> long {
    long result;
    do {
      result = ::accept4(descriptor, reinterpret_cast<::sockaddr*>(&peer), &peerLength,
                         SOCK_CLOEXEC);
    } while (result < 0 && errno == EINTR);
    return result;
  });
  if (accepted == SOCKET_ERROR) return INVALID_SOCKET;
  if (address != nullptr && length != nullptr) toCallerAddress(peer, address, length);
  sendPromptly(static_cast<int>(accepted));
  lastError = 0;
  return registerDescriptor(static_cast<int>(accepted));
}

// A blocking connect that a signal interrupts goes on in the background;
// calling connect again would fail (EALREADY) while the peer may already
// hold the connection. Waits for the outcome instead, as a blocking connect
// on the target does.
static long awaitConnection(int descriptor) {
  ::pollfd writable{descriptor, POLLOUT, 0};
  while (::poll(&writable, 1, -1) < 0)
    if (errno != EINTR) return -1;
  int error = 0;
  socklen_t errorLength = sizeof error;
  if (::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &errorLength) != 0) return -1;
  if (error == 0) return 0;
  errno = error;
  return -1;
}

int connect(SOCKET s, const sockaddr* address, int length) {
  ::sockaddr_storage systemAddress;
  socklen_t systemLength = 0;
  if (!toSystemAddress(address, length, systemAddress, systemLength)) return fail(WSAEFAULT);
  return static_cast<int>(runCall(s, [&](int descriptor) -> long {
    long result = ::connect(descriptor, reinterpret_cast<const ::sockaddr*>(&systemAddress),
                            systemLength);
    if (result < 0 && errno == EINTR) result = awaitConnection(descriptor);
    return result;
  }));
}

int getsockname(SOCKET s, sockaddr* address, int* length) {
  if (address == nullptr || length == nullptr) return fail(WSAEFAULT);
  ::sockaddr_storage own{};
  socklen_t ownLength = sizeof own;
  long result = runCall(s, [&](int descriptor) -> long {
    return ::getsockname(descriptor, reinterpret_cast<::sockaddr*>(&own), &ownLength);
  });
  if (result == SOCKET_ERROR) return SOCKET_ERROR;
  if (!toCallerAddress(own, address, length)) return fail(WSAEFAULT);
  return succeed(0);
}

int send(SOCKET s, const char* bytes, int length, int flags) {
  if (length < 0) return fail(WSAEINVAL);
  return static_cast<int>(runCall(s, [&](int descriptor) -> long {
    // A blocking send on the target returns only once everything is
    // queued; keep writing across partial writes and interruptions.
    long sent = 0;
    while (sent < length) {
      ssize_t part = ::send(descriptor, bytes + sent, static_cast<size_t>(length - sent),
                            flags | MSG_NOSIGNAL);
      if (part < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      sent += part;
    }
    return sent;
  }));
}

int recv(SOCKET s, char* bytes, int length, int flags) {
  if (length < 0) return fail(WSAEINVAL);
  return static_cast<int>(runCall(s, [&](int descriptor) -> long {
    ssize_t got;
    do {
      got = ::recv(descriptor, bytes, static_cast<size_t>(length), flags);
    } while (got < 0 && errno == EINTR);
    return got;
  }));
}

int closesocket(SOCKET s) {
  std::lock_guard<std::mutex> guard(tableLock);
  auto found = openSockets.find(s);
  if (found == openSockets.end() || found->second.closed) return fail(WSAENOTSOCK);
  OpenSocket& open = found->second;
  open.closed = true;
  // A plain close does not wake a thread blocked on the descriptor; a
  // shutdown does (recv and send return, accept fails).
  ::shutdown(open.descriptor, SHUT_RDWR);
  if (open.users == 0) {
    ::close(open.descriptor);
    openSockets.erase(found);
  }
  return succeed(0);
}

namespace {

// One entry of a getaddrinfo list with the address it points at; the list's
// entries are these, so freeaddrinfo can release them by their first member.
struct ResolvedAddress {
  addrinfo info;
  sockaddr_storage address;
};

// getaddrinfo returns its error code rather than SOCKET_ERROR.
int failResolving(int code) {
  lastError = code;
  return code;
}

int systemFamily(const addrinfo* hints) {
  if (hints == nullptr) return AF_UNSPEC;
  if (hints->ai_family == windowsFamilyInet) return AF_INET;
  if (hints->ai_family == windowsFamilyInet6) return AF_INET6;
  return AF_UNSPEC;
}

// The system's entries in the callers' form, in the same order; IPv4 and
// IPv6 entries only.
addrinfo* copyResolved(const ::addrinfo* found) {
  addrinfo* first = nullptr;
  addrinfo** link = &first;
  for (const ::addrinfo* at = found; at != nullptr; at = at->ai_next) {
    if (at->ai_family != AF_INET && at->ai_family != AF_INET6) continue;
    ::sockaddr_storage system{};
    std::memcpy(&system, at->ai_addr, std::min<std::size_t>(at->ai_addrlen, sizeof system));
    ResolvedAddress* entry = new ResolvedAddress{};
    int length = sizeof entry->address;
    toCallerAddress(system, reinterpret_cast<sockaddr*>(&entry->address), &length);
    entry->info.ai_family = at->ai_family == AF_INET6 ? windowsFamilyInet6 : windowsFamilyInet;
    entry->info.ai_socktype = windowsTypeStream;
    entry->info.ai_protocol = IPPROTO_TCP;
    entry->info.ai_addrlen = static_cast<std::size_t>(length);
    entry->info.ai_addr = reinterpret_cast<sockaddr*>(&entry->address);
    *link = &entry->info;
    link = &entry->info.ai_next;
  }
  return first;
}

} // namespace

int getaddrinfo(const char* name, const char* service, const addrinfo* hints, addrinfo** result) {
  if (result == nullptr) return failResolving(WSAEFAULT);
  *result = nullptr;
  if (startCount.load() <= 0) return failResolving(WSANOTINITIALISED);
  if (name == nullptr || service != nullptr) return failResolving(WSAEINVAL);
  ::addrinfo systemHints{};
  systemHints.ai_family = systemFamily(hints);
  systemHints.ai_socktype = ::SOCK_STREAM;
  ::addrinfo* found = nullptr;
  int status = ::getaddrinfo(name, nullptr, &systemHints, &found);
  if (status == 0) {
    *result = copyResolved(found);
    ::freeaddrinfo(found);
  }
  if (status == EAI_MEMORY) return failResolving(WSAENOBUFS);
  if (*result == nullptr) return failResolving(WSAHOST_NOT_FOUND);
  return succeed(0);
}

void freeaddrinfo(addrinfo* list) {
  while (list != nullptr) {
    addrinfo* next = list->ai_next;
    delete reinterpret_cast<ResolvedAddress*>(list);
    list = next;
  }
}

unsigned short(htons)(unsigned short value) {
  unsigned char bytes[2] = {static_cast<unsigned char>(value >> 8),
                            static_cast<unsigned char>(value & 0xFF)};
  unsigned short out;
  std::memcpy(&out, bytes, sizeof out);
  return out;
}

unsigned short(ntohs)(unsigned short value) {
  unsigned char bytes[2];
  std::memcpy(bytes, &value, sizeof bytes);
  return static_cast<unsigned short>((bytes[0] << 8) | bytes[1]);
}

} // namespace platform
