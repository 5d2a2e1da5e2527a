// Securing the channel: the time from the client's prime choice (the
// default modulus) to the channel being secure on both sides, with two
// sessions over a loopback connection and no console. Beside it, in the same
// run, the Diffie-Hellman arithmetic alone, done by our library and by GMP,
// and the sealing of the proof, so the total can be split into arithmetic
// and the rest (threads, sockets, sealing).
//
// Each session runs in a process of its own, as the program does: the
// big-number library is process-wide and unlocked, and both sides'
// receiving threads compute the shared secret at about the same moment, so
// two sessions in one process would be inside it at once, which it does
// not allow. The benchmark starts
// this same executable again as a server process and a client process
// (a fresh image: no big-number table or scratch block is inherited) and
// drives each over a loopback connection of its own (commands one way,
// reports the other), all through the platform socket calls. Both stamp their moments on the monotonic clock,
// which all processes share. Their standard output (the server's greeting,
// the client's view of it) goes to /dev/null.
//
// Securing_FreshProcesses starts both processes anew for every agreement,
// as two users starting the program do; Securing_ReusedProcesses keeps them
// for all agreements, so the difference is the cost of a process's first
// big-number work. Before the prime key the client idles 200 ms, as a user
// reading the menu does, so the connection behaves as the program's: after
// an idle the receiving side may hold back its acknowledgement (up to 40 ms
// on Linux), and a small message sent while an earlier one is still
// unacknowledged waits for it. Without the idle that wait hardly shows.
#include "channel/DiffieHellman.h"
#include "channel/Verification.h"
#include "crypto/Sealing.h"
#include "net/Socket.h"
#include "platform/CRuntime.h"
#include "session/ChatSession.h"

#include <benchmark/benchmark.h>
#include <gmp.h>

#include "tests/platform/LoopbackAddress.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// How long the benchmark waits for one report from a session process
// before it gives the measurement up.
constexpr int reportDeadlineMilliseconds = 20000;
// The spinner's own step: the program waits on the session this way.
constexpr unsigned securingWaitMilliseconds = 100;
// The client's idle at the prime menu before the key.
constexpr unsigned menuIdleMilliseconds = 200;
constexpr int securingSamples = 60;
// How long a session process may take to end once told to.
constexpr int endGraceMilliseconds = 5000;

const char serverRole[] = "--session-process=server";
const char clientRole[] = "--session-process=client";

std::int64_t nowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One message from a session process to the benchmark.
struct Report {
  enum Kind : std::int32_t { Accepted, Secured, Connected } kind;
  std::int32_t ok;        // Secured: the channel is secure, no failure, not over
  std::int64_t startedAt; // client: just before openKeyAgreement(2)
  std::int64_t securedAt; // the session's isSecured() turned true
  // Secured: how the wait ended when it did not end secure.
  std::int32_t over = 0, failed = 0, socketError = 0;
};

// Says which side stopped short of a secure channel, and how.
std::string describe(const char* side, const Report& report) {
  return std::string(side) + (report.ok ? " secure" : " not secure") + " (over " + std::to_string(report.over) +
         ", failed " + std::to_string(report.failed) + ", socket error " + std::to_string(report.socketError) +
         ")";
}

// Sends every byte; a process whose other end has gone ends at once.
void writeAll(platform::SOCKET s, const void* data, std::size_t size) {
  if (platform::send(s, static_cast<const char*>(data), static_cast<int>(size), 0) != static_cast<int>(size))
    std::_Exit(1);
}

// Calls `blocking` (which waits on s) and closes s if it has not returned
// within `milliseconds`, which makes the wait return with an error.
template <typename Call> auto withDeadline(platform::SOCKET s, int milliseconds, Call blocking) {
  std::mutex lock;
  std::condition_variable returned;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> hold(lock);
    if (!returned.wait_for(hold, std::chrono::milliseconds(milliseconds), [&] { return done; }))
      platform::closesocket(s);
  });
  auto result = blocking();
  {
    std::lock_guard<std::mutex> hold(lock);
    done = true;
  }
  returned.notify_one();
  watchdog.join();
  return result;
}

// True when `size` bytes arrived within the deadline; otherwise the
// connection is closed.
bool readWithin(platform::SOCKET s, void* data, std::size_t size) {
  return withDeadline(s, reportDeadlineMilliseconds, [&] {
    char* bytes = static_cast<char*>(data);
    for (std::size_t got = 0; got < size;) {
      const int n = platform::recv(s, bytes + got, static_cast<int>(size - got), 0);
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return true;
  });
}

bool readReport(platform::SOCKET s, Report& report) { return readWithin(s, &report, sizeof report); }

// Waits as the program's spinner does, for the channel to be secure, the key
// agreement to fail or the session to end; true when it is secure.
bool waitForSecure(ChatSession& session) {
  while (!session.isSecured() && !session.keyAgreementFailed() && !session.isOver())
    session.waitWhileSecuring(securingWaitMilliseconds);
  return session.isSecured() && !session.keyAgreementFailed();
}

// Fills in the end of a wait for the channel.
void settle(Report& report, ChatSession& session, bool secure) {
  report.ok = secure;
  report.securedAt = nowNanoseconds();
  report.over = session.isOver();
  report.failed = session.keyAgreementFailed();
  report.socketError = session.lastSocketError();
}

// The next command byte; 0 once the benchmark has closed the connection.
char nextCommand(platform::SOCKET control) {
  char command;
  return platform::recv(control, &command, 1, 0) == 1 ? command : 0;
}

using loopback::address;

platform::SOCKET connectTo(unsigned short networkOrderPort) {
  platform::SOCKET s = platform::socket(platform::AF_INET, platform::SOCK_STREAM, 0);
  platform::sockaddr_in at = address(networkOrderPort);
  if (s == platform::INVALID_SOCKET) return s;
  if (platform::connect(s, reinterpret_cast<const platform::sockaddr*>(&at), sizeof at) != 0) {
    platform::closesocket(s);
    return platform::INVALID_SOCKET;
  }
  return s;
}

// A listening socket on a free loopback port, with that port; INVALID_SOCKET
// when it cannot be made.
platform::SOCKET listenOnFreePort(unsigned short& networkOrderPort) {
  platform::SOCKET listening = platform::socket(platform::AF_INET, platform::SOCK_STREAM, 0);
  platform::sockaddr_in at = address(0);
  int length = sizeof at;
  if (listening == platform::INVALID_SOCKET ||
      platform::bind(listening, reinterpret_cast<const platform::sockaddr*>(&at), sizeof at) != 0 ||
      platform::listen(listening, 1) != 0 ||
      platform::getsockname(listening, reinterpret_cast<platform::sockaddr*>(&at), &length) != 0) {
    platform::closesocket(listening);
    return platform::INVALID_SOCKET;
  }
  networkOrderPort = at.sin_port;
  return listening;
}

// A session that is secure on its own side may still have its sealed word
// for the peer in its queue, so each process ends its session only once the
// benchmark has heard from both sides ('e'): neither side's close overtakes
// the proof.

// The server process: listens on a free loopback port (sent up first); on
// each 'n' accepts one connection and runs one server session until it is
// secure, reporting Accepted and Secured; on 'e' ends it (which takes the
// server's pause before its greeting). Ends on any other command or when
// the benchmark's connection closes.
int serveSessions(unsigned short controlPort) {
  startNetworking();
  const platform::SOCKET control = connectTo(controlPort);
  unsigned short port = 0;
  const platform::SOCKET listening = listenOnFreePort(port);
  if (control == platform::INVALID_SOCKET || listening == platform::INVALID_SOCKET) return 1;
  writeAll(control, &port, sizeof port);
  while (nextCommand(control) == 'n') {
    platform::SOCKET accepted = platform::accept(listening, nullptr, nullptr);
    if (accepted == platform::INVALID_SOCKET) return 1;
    ChatSession session(new Socket(accepted), true);
    Report ready{Report::Accepted, 1, 0, 0};
    writeAll(control, &ready, sizeof ready);
    Report done{Report::Secured, 0, 0, 0};
    settle(done, session, waitForSecure(session));
    writeAll(control, &done, sizeof done);
    if (nextCommand(control) != 'e') break;
  }
  return 0;
}

// The client process: on 'c' connects and starts a client session (which
// sends Hello), reporting Connected; on 'g' opens the key agreement with
// the default modulus, waits until it is secure and reports; on 'e' ends
// the session. Ends on any other command or when the benchmark's
// connection closes.
int runClients(unsigned short controlPort, unsigned short networkOrderPort) {
  startNetworking();
  const platform::SOCKET control = connectTo(controlPort);
  if (control == platform::INVALID_SOCKET) return 1;
  while (nextCommand(control) == 'c') {
    platform::SOCKET s = connectTo(networkOrderPort);
    if (s == platform::INVALID_SOCKET) return 1;
    ChatSession session(new Socket(s), false);
    Report connected{Report::Connected, 1, 0, 0};
    writeAll(control, &connected, sizeof connected);
    if (nextCommand(control) != 'g') break;
    Report done{Report::Secured, 0, 0, 0};
    done.startedAt = nowNanoseconds();
    session.openKeyAgreement(2);
    settle(done, session, waitForSecure(session));
    writeAll(control, &done, sizeof done);
    if (nextCommand(control) != 'e') break;
  }
  return 0;
}

// This executable's path, from the command line: the session processes
// are started from it.
std::string selfPath;

// Where session processes connect to be driven; made on first use, and
// again after a deadline closed it.
platform::SOCKET controlListener = platform::INVALID_SOCKET;
unsigned short controlPort = 0; // network order

// A session process, known by its control connection.
struct Child {
  platform::SOCKET control = platform::INVALID_SOCKET;
  bool started() const { return control != platform::INVALID_SOCKET; }
};

// Starts this executable again in `role`, in the background with its
// standard output sent to /dev/null, and takes its control connection
// (the port follows the role on its command line, then `extra`). Not
// started when the process does not connect within the deadline.
Child spawn(const char* role, const std::string& extra = "") {
  Child child;
  if (controlListener == platform::INVALID_SOCKET) controlListener = listenOnFreePort(controlPort);
  if (controlListener == platform::INVALID_SOCKET) return child;
  const std::string command = "'" + selfPath + "' " + role + " " + std::to_string(platform::ntohs(controlPort)) +
                              (extra.empty() ? "" : " " + extra) + " >/dev/null &";
  std::fflush(nullptr);
  if (std::system(command.c_str()) != 0) return child;
  child.control = withDeadline(controlListener, reportDeadlineMilliseconds,
                               [] { return platform::accept(controlListener, nullptr, nullptr); });
  if (!child.started()) controlListener = platform::INVALID_SOCKET; // closed by the deadline
  return child;
}

// Tells the child to end (any command it does not expect), waits for its
// end of the connection to close (it closes as the process exits), up to
// the grace period, and closes this end.
void finish(Child& child) {
  if (!child.started()) return;
  platform::send(child.control, "q", 1, 0);
  withDeadline(child.control, endGraceMilliseconds, [&] {
    char rest[64];
    while (platform::recv(child.control, rest, sizeof rest, 0) > 0) {
    }
    return 0;
  });
  platform::closesocket(child.control);
  child = Child();
}

struct SessionProcesses {
  Child server, client;

  bool start() {
    server = spawn(serverRole);
    unsigned short port = 0;
    if (!server.started() || !readWithin(server.control, &port, sizeof port)) {
      stop();
      return false;
    }
    client = spawn(clientRole, std::to_string(port));
    if (!client.started()) {
      stop();
      return false;
    }
    return true;
  }

  void stop() {
    finish(client);
    finish(server);
  }

  // One agreement: connect, the menu's idle, the prime key, both reports,
  // both sessions ended. Empty on success, otherwise what went wrong.
  std::string agree(Report& client, Report& server) {
    Report connected, accepted;
    writeAll(this->server.control, "n", 1);
    writeAll(this->client.control, "c", 1);
    if (!readReport(this->client.control, connected) || !readReport(this->server.control, accepted) ||
        accepted.kind != Report::Accepted)
      return "no connection between the sessions";
    platform::Sleep(menuIdleMilliseconds);
    writeAll(this->client.control, "g", 1);
    if (!readReport(this->client.control, client) || !readReport(this->server.control, server))
      return "no report of the key agreement in time";
    writeAll(this->client.control, "e", 1);
    writeAll(this->server.control, "e", 1);
    if (!client.ok || !server.ok)
      return "the channel was not secured: " + describe("client", client) + ", " + describe("server", server);
    return "";
  }
};

// One key agreement per repetition: each sample is one agreement, so the
// aggregates are its median and spread. Each side's own moment, from the
// prime key, goes in the counters.
void recordAgreement(benchmark::State& state, const Report& client, const Report& server) {
  const std::int64_t both = std::max(client.securedAt, server.securedAt);
  state.SetIterationTime(static_cast<double>(both - client.startedAt) / 1e9);
  state.counters["client_ms"] = static_cast<double>(client.securedAt - client.startedAt) / 1e6;
  state.counters["server_ms"] = static_cast<double>(server.securedAt - client.startedAt) / 1e6;
}

void Securing_FreshProcesses(benchmark::State& state) {
  for (auto _ : state) {
    SessionProcesses processes;
    if (!processes.start()) {
      state.SkipWithError("the session processes did not start");
      break;
    }
    Report client, server;
    const std::string failure = processes.agree(client, server);
    processes.stop();
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      break;
    }
    recordAgreement(state, client, server);
  }
}

SessionProcesses reused;
bool reusedStarted = false;

void Securing_ReusedProcesses(benchmark::State& state) {
  if (!reusedStarted) reusedStarted = reused.start();
  for (auto _ : state) {
    Report client, server;
    const std::string failure = reusedStarted ? reused.agree(client, server) : "the session processes did not start";
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      reused.stop(); // its reports may be out of step from here on
      reusedStarted = false;
      break;
    }
    recordAgreement(state, client, server);
  }
}

std::string text(const BigNumber& n) {
  TextBuffer buffer;
  return n.toDecimal(buffer);
}

std::string text(const mpz_t v) {
  std::string out(mpz_sizeinbase(v, 10) + 2, '\0');
  mpz_get_str(&out[0], 10, v);
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

// Both sides' exponents (100 random decimal digits each, as DiffieHellman
// draws them) and the default modulus, in both representations.
struct Sides {
  DiffieHellman client, server;
  mpz_t modulus, clientExponent, serverExponent;

  Sides() {
    platform::seedRandomForTests(20261213);
    client = DiffieHellman();
    server = DiffieHellman();
    client.choosePrime(2);
    server.choosePrime(2);
    mpz_init_set_str(modulus, defaultPrimeText, 10);
    mpz_init_set_str(clientExponent, text(client.exponent).c_str(), 10);
    mpz_init_set_str(serverExponent, text(server.exponent).c_str(), 10);
  }
};

Sides& sides() {
  static Sides values;
  return values;
}

// What both sides compute: each public value (5^x mod p) and each side's
// secret from the other's value, through the decimal text that crosses the
// wire. Four exponentiations; in the session the client's and the server's
// public values come one after the other, and the two secrets at about the
// same time in the two processes, so three lie on the path.
void DhArithmetic_BigNumber(benchmark::State& state) {
  Sides& s = sides();
  std::string clientSecret, serverSecret;
  for (auto _ : state) {
    DiffieHellman client(s.client), server(s.server);
    const std::string clientValue = client.publicValue();
    const std::string serverValue = server.publicValue();
    clientSecret = client.computeSecret(serverValue);
    serverSecret = server.computeSecret(clientValue);
  }
  if (clientSecret != serverSecret) state.SkipWithError("the two secrets differ");
  state.counters["powmods"] = 4;
}

void DhArithmetic_Gmp(benchmark::State& state) {
  Sides& s = sides();
  mpz_t five, clientValue, serverValue, peer, clientSecret, serverSecret;
  mpz_inits(five, clientValue, serverValue, peer, clientSecret, serverSecret, nullptr);
  mpz_set_ui(five, 5);
  std::string clientText, serverText;
  for (auto _ : state) {
    mpz_powm(clientValue, five, s.clientExponent, s.modulus);
    const std::string clientValueText = text(clientValue);
    mpz_powm(serverValue, five, s.serverExponent, s.modulus);
    const std::string serverValueText = text(serverValue);
    mpz_set_str(peer, serverValueText.c_str(), 10);
    mpz_powm(clientSecret, peer, s.clientExponent, s.modulus);
    clientText = text(clientSecret);
    mpz_set_str(peer, clientValueText.c_str(), 10);
    mpz_powm(serverSecret, peer, s.serverExponent, s.modulus);
    serverText = text(serverSecret);
  }
  if (clientText != serverText) state.SkipWithError("the two secrets differ");
  // The same secret as our library's: the two are checked against each other.
  DiffieHellman client(s.client), server(s.server);
  if (client.computeSecret(server.publicValue()) != clientText)
    state.SkipWithError("GMP's secret differs from ours");
  mpz_clears(five, clientValue, serverValue, peer, clientSecret, serverSecret, nullptr);
  state.counters["powmods"] = 4;
}

// One exponentiation with a full-size base: a secret (peer^x mod p).
void OnePowMod_BigNumber(benchmark::State& state) {
  Sides& s = sides();
  DiffieHellman server(s.server);
  const std::string serverValue = server.publicValue();
  for (auto _ : state) {
    DiffieHellman client(s.client);
    benchmark::DoNotOptimize(client.computeSecret(serverValue));
  }
}

void OnePowMod_Gmp(benchmark::State& state) {
  Sides& s = sides();
  DiffieHellman server(s.server);
  const std::string serverValue = server.publicValue();
  mpz_t peer, secret;
  mpz_inits(peer, secret, nullptr);
  for (auto _ : state) {
    mpz_set_str(peer, serverValue.c_str(), 10);
    mpz_powm(secret, peer, s.clientExponent, s.modulus);
    benchmark::DoNotOptimize(text(secret));
  }
  mpz_clears(peer, secret, nullptr);
}

// The proof on top of the arithmetic, both sides: each derives the key
// from the secret, seals the verification word and opens the peer's.
void Proof_Sealing(benchmark::State& state) {
  Sides& s = sides();
  DiffieHellman client(s.client), server(s.server);
  const std::string secret = client.computeSecret(server.publicValue());
  for (auto _ : state) {
    const std::string clientKey = deriveSessionKey(secret);
    const std::string serverKey = deriveSessionKey(secret);
    const std::string fromClient = sealMessage(verificationWord, clientKey);
    const std::string fromServer = sealMessage(verificationWord, serverKey);
    if (!isVerificationWord(openMessage(fromClient, serverKey)) ||
        !isVerificationWord(openMessage(fromServer, clientKey)))
      state.SkipWithError("verification word did not open");
  }
}

double smallest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double largest(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }
double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}
double p10(const std::vector<double>& v) { return quantile(v, 0.10); }
double p90(const std::vector<double>& v) { return quantile(v, 0.90); }

benchmark::internal::Benchmark* withSpread(benchmark::internal::Benchmark* b) {
  return b->ComputeStatistics("min", smallest)
      ->ComputeStatistics("p10", p10)
      ->ComputeStatistics("p90", p90)
      ->ComputeStatistics("max", largest)
      ->ReportAggregatesOnly(true)
      ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv) {
  // This executable, started again as one side's session process.
  // The control port comes in host order, the server's port as reported.
  if (argc >= 3 && std::strcmp(argv[1], serverRole) == 0)
    return serveSessions(platform::htons(static_cast<unsigned short>(std::atoi(argv[2]))));
  if (argc >= 4 && std::strcmp(argv[1], clientRole) == 0)
    return runClients(platform::htons(static_cast<unsigned short>(std::atoi(argv[2]))),
                      static_cast<unsigned short>(std::atoi(argv[3])));
  selfPath = argv[0];
  startNetworking(); // for the control connections, held for the whole run

  withSpread(benchmark::RegisterBenchmark("Securing_FreshProcesses", Securing_FreshProcesses))
      ->UseManualTime()
      ->Iterations(1)
      ->Repetitions(securingSamples);
  withSpread(benchmark::RegisterBenchmark("Securing_ReusedProcesses", Securing_ReusedProcesses))
      ->UseManualTime()
      ->Iterations(1)
      ->Repetitions(securingSamples);
  withSpread(benchmark::RegisterBenchmark("DhArithmetic_BigNumber", DhArithmetic_BigNumber))->Repetitions(10);
  withSpread(benchmark::RegisterBenchmark("DhArithmetic_Gmp", DhArithmetic_Gmp))->Repetitions(10);
  withSpread(benchmark::RegisterBenchmark("OnePowMod_BigNumber", OnePowMod_BigNumber))->Repetitions(10);
  withSpread(benchmark::RegisterBenchmark("OnePowMod_Gmp", OnePowMod_Gmp))->Repetitions(10);
  withSpread(benchmark::RegisterBenchmark("Proof_Sealing", Proof_Sealing))->Repetitions(10);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  reused.stop();
  return 0;
}
