// Holds an SDL mutex for its scope, or until released.
#pragma once

#include <SDL_mutex.h>

class Locked {
public:
  explicit Locked(SDL_mutex* mutex) : mutex(mutex) { SDL_mutexP(mutex); }
  ~Locked() {
    if (held) SDL_mutexV(mutex);
  }
  // Lets the mutex go before the end of the scope.
  void release() {
    if (held) SDL_mutexV(mutex);
    held = false;
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

private:
  SDL_mutex* mutex;
  bool held = true;
};
