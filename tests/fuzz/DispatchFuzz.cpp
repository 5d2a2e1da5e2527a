// The reactions to the peer's messages, fed arbitrary sequences of lines,
// in either role, by a session over a loopback connection whose far end is
// drained. The input can also play a real peer's key agreement and seal
// lines under the agreed key, so the fuzzer reaches the verification and
// the chat, not only the opening. Whatever the lines, no reaction crashes,
// leaks, hangs or lets an exception out; the session is always torn down.
//
// Input: one byte of set-up (bit 0: the session is the client; bit 1: the
// client opens the key agreement with the default modulus), then lines cut
// after each 0x0A (the last one may lack it). A line starting 0xFF 'K'
// plays the peer's side of a key agreement; 0xFF 'S' followed by text sends
// that text (without the line end) sealed under the key agreed so far.
// Every other line goes to the session as received.
#include "channel/DiffieHellman.h"
#include "channel/Message.h"
#include "crypto/Sealing.h"
#include "session/ChatSession.h"
#include "tests/fuzz/LoopbackPair.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

fuzzing::Loopback* connections;

constexpr unsigned char directive = 0xFF;
// The modulus the input's key agreement offers when it plays the client.
const char smallPrime[] = "2147483647";

// Everything the session sends, read off the far end by a thread of its own.
class Drain {
public:
  explicit Drain(platform::SOCKET far) : far(far), reader([this] { run(); }) {}
  // Closing the far end also ends the session's connection.
  ~Drain() {
    platform::closesocket(far);
    reader.join();
  }

  // How many PublicValue lines the session has sent so far.
  std::size_t publicValueCount() {
    std::lock_guard<std::mutex> hold(lock);
    return publicValues().size();
  }

  // The payload of the last PublicValue line, once the session has sent
  // more than `count` of them; empty when `gone` says the session has ended
  // first. A session that does neither within the wait hangs: the check
  // fails.
  template <typename Gone> std::string publicValueAfter(std::size_t count, Gone gone) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
      const std::vector<std::string> values = publicValues();
      if (values.size() > count) return values.back();
      if (gone()) return std::string();
      FUZZ_CHECK(std::chrono::steady_clock::now() < deadline);
      arrived.wait_for(hold, std::chrono::milliseconds(5));
    }
  }

private:
  void run() {
    char buffer[4096];
    for (;;) {
      const int got = platform::recv(far, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      std::lock_guard<std::mutex> hold(lock);
      // Only the start matters for the key agreement: keep memory bounded.
      if (received.size() < (1u << 20)) received.append(buffer, static_cast<std::size_t>(got));
      arrived.notify_all();
    }
  }

  // The payloads of the whole lines received that start "3 " (sealed pieces
  // never hold a line end, so such a line is always a PublicValue).
  std::vector<std::string> publicValues() const {
    std::vector<std::string> values;
    for (std::size_t at = 0;;) {
      const std::size_t end = received.find('\n', at);
      if (end == std::string::npos) return values;
      if (received.compare(at, 2, "3 ") == 0) values.push_back(received.substr(at + 2, end - at - 2));
      at = end + 1;
    }
  }

  platform::SOCKET far;
  std::mutex lock;
  std::condition_variable arrived;
  std::string received;
  std::thread reader;
};

class Peer {
public:
  Peer(ChatSession& session, Drain& drain, bool sessionIsClient, bool sessionOpened)
      : session(session), drain(drain), sessionIsClient(sessionIsClient), sessionOpened(sessionOpened) {}

  void deliver(const std::string& line) {
    if (sessionIsClient) session.handleClientMessage(line);
    else session.handleServerMessage(line);
  }

  void line(const std::string& text) {
    if (text.size() < 2 || static_cast<unsigned char>(text[0]) != directive) return deliver(text);
    // A directive's text is the rest of its line, without the line end.
    const std::string rest = text.substr(2, text.size() - 2 - (text.back() == '\n' ? 1 : 0));
    if (text[1] == 'K') agreeKey();
    else if (text[1] == 'S') sendSealed(rest);
    else deliver(text);
  }

private:
  // Plays the other side of the key agreement: the server's (the session
  // chose the default modulus and sent its value) or the client's (offers a
  // small prime with its own value, and waits for the session's, which a
  // server sends only once it has the client's), and keeps the secret both
  // now hold. The peer's side is the program's own key agreement over the
  // same modulus (this thread is the only one doing big-number work).
  // A side takes one modulus and one public value per session: a second
  // agreement is only offered (the session must ignore it), never awaited.
  void agreeKey() {
    DiffieHellman peerSide;
    std::size_t count = 0;
    std::string ownValue;
    if (agreed) {
      if (!sessionIsClient) deliver(std::string("2 ") + smallPrime + "\n");
      deliver("3 " + peerSide.acceptPrime(smallPrime) + "\n");
      return;
    }
    agreed = true;
    if (sessionIsClient) {
      if (!sessionOpened) return; // its value never comes
      ownValue = peerSide.acceptPrime(defaultPrimeText);
    } else {
      ownValue = peerSide.acceptPrime(smallPrime);
      count = drain.publicValueCount();
      deliver(std::string("2 ") + smallPrime + "\n");
      deliver("3 " + ownValue + "\n");
    }
    const std::string sessionValue = drain.publicValueAfter(count, [this] { return session.isOver(); });
    if (sessionValue.empty()) return;
    secretText = peerSide.computeSecret(sessionValue);
    if (sessionIsClient) deliver("3 " + ownValue + "\n");
  }

  void sendSealed(const std::string& text) {
    for (const std::string& message : composeSealedMessages(sealMessage(text, deriveSessionKey(secretText))))
      deliver(message + "\n");
  }

  ChatSession& session;
  Drain& drain;
  bool sessionIsClient;
  bool sessionOpened; // a client that has sent its modulus and value
  std::string secretText; // what a session without a key agreement seals under too
  bool agreed = false;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silenceStandardOutput();
  connections = new fuzzing::Loopback(); // lives as long as the run
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool sessionIsClient = (data[0] & 1) != 0;
  const bool opensKeyAgreement = (data[0] & 2) != 0;
  const std::string lines(reinterpret_cast<const char*>(data) + 1, size - 1);

  fuzzing::LoopbackPair pair = connections->connectedPair();
  {
    Drain drain(pair.far);
    ChatSession session(new Socket(pair.near), !sessionIsClient);
    if (sessionIsClient && opensKeyAgreement) session.openKeyAgreement(2);
    Peer peer(session, drain, sessionIsClient, sessionIsClient && opensKeyAgreement);
    for (std::size_t at = 0; at < lines.size();) {
      const std::size_t end = lines.find('\n', at);
      const std::size_t length = end == std::string::npos ? lines.size() - at : end - at + 1;
      peer.line(lines.substr(at, length));
      at += length;
    }
    // The session goes first: its destructor closes the connection, ends
    // its threads and joins them; then the drain's end is closed.
  }
  return 0;
}
