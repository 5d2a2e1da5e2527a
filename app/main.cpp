// sealchat: a two-party chat for the terminal that secures its own channel.
// Started bare, everything is typed at the console; the options answer the
// opening questions in advance (sealchat --help).

#include "app/Program.h"

int main(int argc, char** argv) {
  return runSealchat(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
