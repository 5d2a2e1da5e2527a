// Reading the wire lines of one sealed message of 15 MiB (some 60,000
// lines: sealed bytes are cut at every 0x0A) over a loopback connection.
// ReadLine_Blocks is the program's reader; ReadLine_OneBytePerRecv, beside
// it in the same run, reads one byte per recv, as a reader that knows
// nothing of the bytes after the line must. A thread of the benchmark
// writes the message; the time is until the reader has its last line.
#include "channel/Message.h"
#include "crypto/Sealing.h"
#include "net/Socket.h"
#include "tests/platform/LoopbackAddress.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace {

const std::string& wireLines() {
  static const std::string lines = [] {
    std::string all;
    const std::string key = deriveSessionKey("12345678901234567890");
    for (const std::string& message : composeSealedMessages(sealMessage(std::string(15u << 20, 'q'), key)))
      all += message + "\n";
    return all;
  }();
  return lines;
}

// Both ends of a loopback connection, for the whole run.
struct Connection {
  Connection() {
    startNetworking();
    platform::SOCKET listening = platform::socket(platform::AF_INET, platform::SOCK_STREAM, 0);
    platform::sockaddr_in at = loopback::address(0);
    platform::bind(listening, reinterpret_cast<const platform::sockaddr*>(&at), sizeof at);
    platform::listen(listening, 1);
    int length = sizeof at;
    platform::getsockname(listening, reinterpret_cast<platform::sockaddr*>(&at), &length);
    writer = platform::socket(platform::AF_INET, platform::SOCK_STREAM, 0);
    if (platform::connect(writer, reinterpret_cast<const platform::sockaddr*>(&at), sizeof at) != 0) std::abort();
    reader = new Socket(platform::accept(listening, nullptr, nullptr));
    platform::closesocket(listening);
  }
  platform::SOCKET writer;
  Socket* reader;
};

Connection& connection() {
  static Connection pair;
  return pair;
}

std::string readOneBytePerRecv(platform::SOCKET handle) {
  std::string line;
  char byte;
  while (platform::recv(handle, &byte, 1, 0) == 1) {
    line.push_back(byte);
    if (byte == '\n') break;
  }
  return line;
}

template <typename ReadLine>
void readMessage(benchmark::State& state, ReadLine readLine) {
  const std::string& lines = wireLines();
  Connection& pair = connection();
  for (auto _ : state) {
    std::thread writer([&] { platform::send(pair.writer, lines.data(), static_cast<int>(lines.size()), 0); });
    std::size_t bytes = 0;
    for (std::string line = readLine(pair); !line.empty(); line = readLine(pair)) {
      bytes += line.size();
      if (line == "7 \n") break; // SealedEnd
    }
    writer.join();
    if (bytes != lines.size()) state.SkipWithError("lines lost");
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations() * lines.size()));
}

void ReadLine_Blocks(benchmark::State& state) {
  readMessage(state, [](Connection& pair) { return pair.reader->readLine(); });
}

void ReadLine_OneBytePerRecv(benchmark::State& state) {
  readMessage(state, [](Connection& pair) { return readOneBytePerRecv(pair.reader->handle); });
}

} // namespace

BENCHMARK(ReadLine_Blocks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadLine_OneBytePerRecv)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

BENCHMARK_MAIN();
