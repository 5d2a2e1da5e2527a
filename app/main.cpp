// sealchat: a two-party chat for the terminal that secures its own channel.
// Takes no arguments; everything is typed at the console.

#include "platform/CRuntime.h"
#include "platform/Console.h"
#include "session/ChatSession.h"

#include <cstdio>

namespace {

constexpr platform::WORD greenOnBlack = 2;
constexpr unsigned securingPollMilliseconds = 100;
constexpr unsigned chattingPollMilliseconds = 10;
const char spinnerCycle[] = {'-', '\\', '|', '/'};

// Shows a spinner until the channel is secured, the key agreement fails or
// the session ends (the peer left). True when the channel is secured.
bool waitWhileSecuring(ChatSession& session) {
  std::printf("-");
  std::printf(" Securing channel...");
  bool secured = session.isSecured();
  for (int step = 0; !secured; ++step) {
    if (session.keyAgreementFailed() || session.isOver()) break;
    std::printf("\r%c", spinnerCycle[step % 4]);
    platform::Sleep(securingPollMilliseconds);
    secured = session.isSecured();
  }
  std::printf("\r");
  return secured && !session.keyAgreementFailed();
}

void run() {
  ChatSession session;
  if (!session.isConnected()) return;
  if (!waitWhileSecuring(session)) {
    if (session.isOver() && !session.keyAgreementFailed())
      std::printf("\n"); // keep the securing line when the peer has left
    return;
  }
  std::printf("* Securing channel...\n* Channel secure...\n\n");
  while (!session.isOver()) platform::Sleep(chattingPollMilliseconds);
  platform::Sleep(securingPollMilliseconds);
  std::printf("\n");
}

} // namespace

int main() {
  platform::SetConsoleTextAttribute(platform::GetStdHandle(platform::STD_OUTPUT_HANDLE),
                                    greenOnBlack);
  platform::srand(static_cast<unsigned>(platform::time64(nullptr)) +
                  static_cast<unsigned>(platform::clock()));
  run();
  return 0;
}
