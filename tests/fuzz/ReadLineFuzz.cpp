// The line reader on arbitrary byte streams: the peer sends the input and
// closes. The lines read must be the stream cut after each 0x0A, the last
// piece without one, then nothing; a line that reaches the length limit
// without its 0x0A is an error (WSAEMSGSIZE) after which reading stops.
#include "net/Socket.h"
#include "tests/fuzz/LoopbackPair.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

fuzzing::Loopback* connections;

// The line the reader must return from `stream` at `at` under `limit`, and
// whether that is the length error.
std::string expectedLine(const std::string& stream, std::size_t at, std::size_t limit, bool& tooLong) {
  const std::size_t end = stream.find('\n', at);
  const std::size_t length = end == std::string::npos ? stream.size() - at : end - at + 1;
  const bool hasLineEnd = end != std::string::npos;
  // Without a line end the peer's close ends the line, unless the limit is
  // reached first: it is checked before each byte is read.
  tooLong = hasLineEnd ? length > limit : length >= limit;
  return tooLong ? std::string() : stream.substr(at, length);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  connections = new fuzzing::Loopback(); // lives as long as the run
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // Two bytes of length limit (0: none), then the stream.
  const std::size_t given = std::size_t(data[0]) << 8 | data[1];
  const std::size_t limit = given == 0 ? static_cast<std::size_t>(-1) : given;
  const std::string stream(reinterpret_cast<const char*>(data) + 2, size - 2);

  fuzzing::LoopbackPair pair = connections->connectedPair();
  if (!stream.empty())
    FUZZ_CHECK(platform::send(pair.far, stream.data(), static_cast<int>(stream.size()), 0) ==
               static_cast<int>(stream.size()));
  platform::closesocket(pair.far);

  Socket reader(pair.near);
  std::size_t at = 0;
  for (;;) {
    bool tooLong = false;
    const std::string expected = expectedLine(stream, at, limit, tooLong);
    const std::string line = reader.readLine(limit);
    if (line != expected)
      std::fprintf(stderr, "read %zu bytes at %zu, expected %zu; error %d\n", line.size(), at, expected.size(),
                   platform::WSAGetLastError());
    FUZZ_CHECK(line == expected);
    if (tooLong) {
      FUZZ_CHECK(platform::WSAGetLastError() == platform::WSAEMSGSIZE);
      break;
    }
    if (line.empty()) break; // the peer's close, with nothing more to read
    at += line.size();
  }
  FUZZ_CHECK(at <= stream.size());
  return 0;
}
