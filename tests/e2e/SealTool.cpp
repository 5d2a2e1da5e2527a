// Seals and opens messages for the end-to-end tests' scripted peer, which
// plays the protocol itself but has no AES of its own.
//
//   seal_tool seal SECRET   reads a text on standard input and writes the
//                           protocol lines that carry it sealed under the
//                           key of the shared-secret text SECRET
//   seal_tool open SECRET   reads the protocol lines of one sealed message
//                           (SealedBegin to SealedEnd) and writes the text
//                           opened under that key, after the line
//                           "Integrity check failed on last message" when
//                           the digest does not match
#include "channel/Message.h"
#include "crypto/Sealing.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

namespace {

std::string readAll() {
  return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }

int seal(const std::string& secret) {
  for (const std::string& message : composeSealedMessages(sealMessage(readAll(), deriveSessionKey(secret))))
    writeBytes(message + "\n");
  return 0;
}

int open(const std::string& secret) {
  std::string lines = readAll();
  std::string sealed;
  for (std::size_t start = 0; start < lines.size();) {
    std::size_t end = lines.find('\n', start);
    end = end == std::string::npos ? lines.size() : end + 1;
    appendSealedPiece(sealed, parseMessage(lines.substr(start, end - start)));
    start = end;
  }
  writeBytes(openMessage(sealed, deriveSessionKey(secret)));
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "seal") != 0 && std::strcmp(argv[1], "open") != 0)) {
    std::fprintf(stderr, "usage: seal_tool seal|open SECRET\n");
    return 2;
  }
  return std::strcmp(argv[1], "seal") == 0 ? seal(argv[2]) : open(argv[2]);
}
