// The program as shipped, except that the prime search's clock moves on by
// 1000 seconds at every reading: the search's 900-second limit has passed
// before the first candidate, so the time-out path can be seen in a test.
// Built for the tests only.
#include "app/Program.h"
#include "channel/DiffieHellman.h"

namespace {

long jumpingClock() {
  static long now = 0;
  return now += 1000L * 1000;
}

} // namespace

int main(int argc, char** argv) {
  primeSearchClock = jumpingClock;
  return runSealchat(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
