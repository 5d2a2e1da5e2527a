// Seals and opens messages for the end-to-end tests' scripted peer, which
// plays the protocol itself but has no AES of its own.
//
//   seal_tool seal SECRET   reads a text on standard input and writes the
//                           protocol lines that carry it sealed under the
//                           key of the shared-secret text SECRET
//   seal_tool lines SECRET  reads lines on standard input and writes, for
//                           each, the protocol lines that carry its text
//                           (without the line end) sealed on its own
//   seal_tool open SECRET   reads the protocol lines of one sealed message
//                           (SealedBegin to SealedEnd) and writes the text
//                           opened under that key, after the line
//                           "Integrity check failed on last message" when
//                           the digest does not match
#include "channel/Message.h"
#include "crypto/Sealing.h"

#include <cstdio>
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

int sealEachLine(const std::string& secret) {
  const std::string key = deriveSessionKey(secret);
  std::string text;
  while (std::getline(std::cin, text))
    for (const std::string& message : composeSealedMessages(sealMessage(text, key))) writeBytes(message + "\n");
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
  const std::string mode = argc == 3 ? argv[1] : "";
  if (mode == "seal") return seal(argv[2]);
  if (mode == "lines") return sealEachLine(argv[2]);
  if (mode == "open") return open(argv[2]);
  std::fprintf(stderr, "usage: seal_tool seal|lines|open SECRET\n");
  return 2;
}
