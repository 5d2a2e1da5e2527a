#include "app/Program.h"

#include "app/CommandLine.h"
#include "platform/CRuntime.h"
#include "platform/Console.h"
#include "session/ChatSession.h"

#include <cstdio>

namespace {

constexpr platform::WORD greenOnBlack = 2;
constexpr unsigned spinnerStepMilliseconds = 100;
constexpr unsigned chattingPollMilliseconds = 10;
constexpr unsigned endingPauseMilliseconds = 100;
const char spinnerCycle[] = {'-', '\\', '|', '/'};

// Shows a spinner until the channel is secured, the key agreement fails or
// the session ends (the peer left). The spinner turns every 100 ms, but the
// wait ends as soon as the channel is secure. A peer whose sealed word does
// not match in time fails the key agreement. True when it is secure.
bool waitWhileSecuring(ChatSession& session) {
  std::printf("-");
  std::printf(" Securing channel...");
  bool secured = session.isSecured();
  for (int step = 0; !secured; ++step) {
    if (session.verificationOverdue()) session.failKeyAgreement();
    if (session.keyAgreementFailed() || session.isOver()) break;
    std::printf("\r%c", spinnerCycle[step % 4]);
    session.waitWhileSecuring(spinnerStepMilliseconds);
    secured = session.isSecured();
  }
  std::printf("\r");
  return secured && !session.keyAgreementFailed();
}

constexpr int refusedStatus = 2;

void run(const SessionStart& start) {
  ChatSession session(start);
  // Over already: the user left at the prime menu, or the peer left while
  // it was shown.
  if (!session.isConnected() || (session.isOver() && !session.keyAgreementFailed())) return;
  if (!waitWhileSecuring(session)) {
    if (session.isOver() && !session.keyAgreementFailed())
      std::printf("\n"); // keep the securing line when the peer has left
    return;
  }
  std::printf("* Securing channel...\n* Channel secure...\n\n");
  session.playIntro();
  session.startConversation();
  while (!session.isOver()) {
    session.keepScreenFitted();
    platform::Sleep(chattingPollMilliseconds);
  }
  platform::Sleep(endingPauseMilliseconds);
  session.closeConversation();
  std::printf("\n");
}

void chat(const SessionStart& start) {
  platform::SetConsoleTextAttribute(platform::GetStdHandle(platform::STD_OUTPUT_HANDLE),
                                    greenOnBlack);
  platform::srand(static_cast<unsigned>(platform::time64(nullptr)) +
                  static_cast<unsigned>(platform::clock()));
  run(start);
}

} // namespace

int runSealchat(const std::vector<std::string>& arguments) {
  CommandLine line = parseCommandLine(arguments);
  switch (line.action) {
  case CommandLine::Action::Help: std::fputs(usageText().c_str(), stdout); return 0;
  case CommandLine::Action::Version: std::fputs(versionText().c_str(), stdout); return 0;
  case CommandLine::Action::Refuse:
    std::fputs(refusalText(line.problem).c_str(), stderr);
    return refusedStatus;
  case CommandLine::Action::Chat: break;
  }
  chat(line.start);
  return 0;
}
